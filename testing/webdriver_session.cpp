/*
 * Runs a WebKitWebDriver child process on a loopback port and speaks JSON over HTTP with it.
 * startDriver forks the process and polls it until it answers; startSession or attachSession then
 * stores the session id that the later calls put into their paths. Those calls go through request,
 * which turns transport failures and driver errors alike into an error text. A port_ of 0 means
 * that no driver can be reached, and request then answers with error_. stopDriver ends the session
 * first, then the process and its children.
 */
#include "testing/webdriver_session.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "testing/test_env.h"

namespace kavrin::testing {
namespace {

// Binding to port 0 lets the kernel choose a port, and getsockname reads which one; 0 stands for
// failure.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// libcurl may deliver one answer in several pieces, so each is appended. Returning less than the
// size given would make curl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Finds children by the parent id in /proc/<pid>/stat. Zombies are left out, so a program that has
// ended but is not yet reaped counts as gone.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are read after the last one: "812 (a) b) S 640" gives state S and parent 640.
    auto close = line.rfind(')');
    // A process that ended since the listing leaves an empty line and is passed over here.
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == parent && state != 'Z') out.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

}  // namespace

WebDriver::WebDriver() : WebDriver(std::string()) {}

// A failed start does not throw; callers learn of it from ok() and error().
WebDriver::WebDriver(const std::string& target) : target_(target) { startDriver(); }

WebDriver::~WebDriver() { stopDriver(); }

std::expected<void, std::string> WebDriver::restart() {
  stopDriver();
  error_.clear();
  startDriver();
  if (!ok()) return std::unexpected(error_);
  return {};
}

// On failure error_ says why and port_ is 0. A child that was forked but never answered stays in
// driverPid_, so stopDriver still ends it.
void WebDriver::startDriver() {
  int port = freePort();
  if (port == 0) {
    error_ = "no free port";
    return;
  }
  std::string portArg = "--port=" + std::to_string(port);
  std::string targetArg = "--target=" + target_;
  // The array only points into portArg and targetArg, so both must live until the exec.
  std::vector<char*> argv{const_cast<char*>("WebKitWebDriver"), portArg.data()};
  if (!target_.empty()) argv.push_back(targetArg.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  driverPid_ = ::fork();
  if (driverPid_ == 0) {
    // The driver (and with it the program it runs) ends with the test even
    // when the test is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the test ended between fork and prctl, its death signal will never come; the changed
    // parent id shows this.
    if (::getppid() != parent) ::_exit(127);
    // Only input and output are silenced; the driver's error messages still reach the test's
    // stderr.
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::execvp("WebKitWebDriver", argv.data());
    ::_exit(127);
  }
  if (driverPid_ < 0) {
    error_ = "WebKitWebDriver could not be started";
    return;
  }
  // Must be set before polling, since request refuses to run while port_ is 0.
  port_ = port;
  // With connections refused at once, 100 tries with pauses of 100 ms give the driver about 10
  // seconds.
  for (int i = 0; i < 100; ++i) {
    auto status = request("GET", "/status", nullptr, 2);
    if (status) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  error_ = "WebKitWebDriver did not answer";
  port_ = 0;
}

void WebDriver::stopDriver() {
  // Needs port_ and a live driver, so it comes before both are given up.
  if (!session_.empty()) endSession();
  port_ = 0;
  if (driverPid_ > 0) {
    // Collected before the kill: once the driver is gone its children get another parent and could
    // not be found this way.
    std::vector<pid_t> left = childrenOf(driverPid_);
    ::kill(driverPid_, SIGTERM);
    int status = 0;
    while (::waitpid(driverPid_, &status, 0) < 0 && errno == EINTR) {
    }
    // A program the driver left behind is ours to end.
    for (pid_t pid : left) ::kill(pid, SIGKILL);
    driverPid_ = -1;
  }
}

// Returns the "value" member of the driver's answer. A null body sends none, as for GET and
// DELETE.
std::expected<Json, std::string> WebDriver::request(const std::string& method, const std::string& path,
                                                    const Json* body, long timeoutSeconds) {
  if (port_ == 0) return std::unexpected(error_);
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::unexpected("curl_easy_init failed");
  std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  std::string payload = body != nullptr ? dumpJson(*body) : std::string();
  std::string response;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds);
  // Keeps libcurl from using signals for its timeouts, which matters in a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (body != nullptr) {
    // curl keeps only the pointer, so payload must outlive curl_easy_perform.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
  Json answer = parseJsonText(response);
  if (!answer.is_object() || !answer.contains("value")) {
    return std::unexpected("bad driver answer: " + response.substr(0, 300));
  }
  const Json& value = answer["value"];
  // {"error": "no such window", "message": "gone"} becomes the text "no such window: gone".
  if (status >= 400 || (value.is_object() && value.contains("error"))) {
    std::string text =
        value.is_object() ? value.value("error", "") + ": " + value.value("message", "") : response.substr(0, 300);
    return std::unexpected(text);
  }
  return value;
}

std::expected<void, std::string> WebDriver::startSession(const std::string& binary,
                                                         const std::vector<std::string>& args) {
  Json options = Json::object();
  options["binary"] = binary;
  options["args"] = args;
  Json body = Json::object();
  body["capabilities"]["alwaysMatch"]["webkitgtk:browserOptions"] = options;
  auto answer = request("POST", "/session", &body);
  if (!answer) return std::unexpected(answer.error());
  session_ = answer->value("sessionId", "");
  if (session_.empty()) return std::unexpected("no session id");
  return {};
}

// Asks for no particular browser, because the program already runs and the driver was told its
// address by --target.
std::expected<void, std::string> WebDriver::attachSession() {
  Json body = Json::object();
  body["capabilities"]["alwaysMatch"] = Json::object();
  auto answer = request("POST", "/session", &body);
  if (!answer) return std::unexpected(answer.error());
  session_ = answer->value("sessionId", "");
  if (session_.empty()) return std::unexpected("no session id");
  return {};
}

// The id is dropped even when the DELETE fails, for instance because the page has already gone, so
// a second call does nothing.
void WebDriver::endSession() {
  if (session_.empty()) return;
  (void)request("DELETE", "/session/" + session_, nullptr, 30);
  session_.clear();
}

std::expected<Json, std::string> WebDriver::execute(const std::string& script) {
  Json body = Json::object();
  body["script"] = script;
  // The protocol demands an argument list even when it is empty.
  body["args"] = Json::array();
  return request("POST", "/session/" + session_ + "/execute/sync", &body);
}

std::expected<Json, std::string> WebDriver::executeAsync(const std::string& script) {
  Json body = Json::object();
  body["script"] = script;
  body["args"] = Json::array();
  return request("POST", "/session/" + session_ + "/execute/async", &body);
}

// The expression runs at least once, even with a limit of zero. A failed call is retried like a
// falsy value, and the last result of either kind is returned when time is up.
std::expected<Json, std::string> WebDriver::waitFor(const std::string& expression, std::chrono::milliseconds limit) {
  // A page under the sanitizers, or on a busy machine, settles later.
  auto deadline = std::chrono::steady_clock::now() + scaledLimit(limit);
  std::expected<Json, std::string> last = std::unexpected("not run");
  do {
    last = execute("return (" + expression + ");");
    // Empty arrays and objects pass, as they are truthy in JavaScript too.
    if (last && !last->is_null() && *last != false && *last != "" && *last != 0) return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return last;
}

std::expected<std::string, std::string> WebDriver::screenshotPng() {
  auto answer = request("GET", "/session/" + session_ + "/screenshot", nullptr);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->is_string()) return std::unexpected("screenshot is not text");
  const std::string encoded = answer->get<std::string>();
  // Four Base64 characters give three bytes; the spare three cover the rounding down of the
  // division.
  std::string png(encoded.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                          reinterpret_cast<const unsigned char*>(encoded.data()), static_cast<int>(encoded.size()));
  if (n < 0) return std::unexpected("screenshot is not Base64");
  // EVP_DecodeBlock counts the padding as data.
  std::size_t size = static_cast<std::size_t>(n);
  // "TQ==" decodes to a count of 3, and its two padding signs bring that down to the single byte
  // "M".
  for (auto it = encoded.rbegin(); it != encoded.rend() && *it == '=' && size > 0; ++it) --size;
  png.resize(size);
  return png;
}

// Takes the first living child found; -1 also when no driver runs.
pid_t WebDriver::programPid() const {
  if (driverPid_ <= 0) return -1;
  auto children = childrenOf(driverPid_);
  return children.empty() ? -1 : children.front();
}

bool WebDriver::waitForProgramExit(std::chrono::milliseconds limit) const {
  // A program under the sanitizers, or on a busy machine, ends later.
  auto deadline = std::chrono::steady_clock::now() + scaledLimit(limit);
  while (std::chrono::steady_clock::now() < deadline) {
    if (programPid() < 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Asks once more, so that an exit during the last sleep still counts.
  return programPid() < 0;
}

}  // namespace kavrin::testing
