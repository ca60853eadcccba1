// The saved queue as a process sees it: the harness under a temporary HOME
// opens the store in the user's configuration folder, writes the file in its
// exact bytes, leaves refused files as they were, and a second process is
// kept away by the lock without waiting long.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "base/json.h"
#include "testing/test_env.h"

// Its own namespace: the folder's tests are built as one unit.
namespace kavrin::saved_queue_harness {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* kDamaged =
    "Die gespeicherte Warteschleife ist beschädigt oder gehört zu einer neueren Version. Die Datei bleibt unverändert.";
const char* kLocked =
    "Warteschleife nicht verfügbar. Bitte eine eventuell zweite KAVRIN-Instanz schließen und erneut versuchen.";

unsigned modeOf(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

fs::path queueFolder(const testing::ScopedTestEnv& env) {
  return env.root() / "config" / "Tarnwick" / "KAVRIN" / "queue";
}

// The answers of a session by their id.
std::map<std::string, Json> answers(const std::string& out) {
  std::map<std::string, Json> byId;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    Json j = parseJsonText(line);
    if (j.is_object() && j.contains("id")) byId[dumpJson(j["id"])] = j;
  }
  return byId;
}

std::string call(const Json& id, const std::string& method, Json args, int after = 0) {
  Json c = {{"id", id}, {"method", method}, {"args", std::move(args)}};
  if (after > 0) c["after"] = after;
  return dumpJson(c) + "\n";
}

// One `kavrin-call --session` that gets each call (a line of `call`) once
// the one before has answered; answers everything it printed ("" when it
// could not be run or did not end well).
std::string callsInTurn(const std::vector<std::string>& calls) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return "";
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return "";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string exe = testing::kavrinCallPath().string();
  std::string session = "--session";
  char* argv[] = {exe.data(), session.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  std::string printed;
  std::size_t answered = 0;
  auto readLine = [&] {
    char c;
    while (::read(out[0], &c, 1) == 1) {
      printed += c;
      if (c == '\n') return true;
    }
    return false;
  };
  bool ok = spawned == 0;
  for (const std::string& line : calls) {
    if (!ok) break;
    ok = ::write(in[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    const std::string id = dumpJson(parseJsonText(line)["id"]);
    while (ok && answers(printed).count(id) == 0) ok = readLine();
    answered += ok ? 1 : 0;
  }
  ::close(in[1]);
  while (ok && readLine()) {
  }
  ::close(out[0]);
  int status = 0;
  if (spawned == 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return ok && answered == calls.size() && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? printed : "";
}

TEST(SavedQueueHarness, FreshProfileOpensTheStoreAndSwitchingWritesTheExactFile) {
  testing::ScopedTestEnv env;
  // The switch comes once the store has answered: a switch while the store
  // is still being opened is refused as busy.
  const std::string printed =
      callsInTurn({call(1, "GetSavedQueue", Json::array()), call(2, "SetQueuePersistence", Json::array({true}))});
  ASSERT_FALSE(printed.empty());
  auto a = answers(printed);
  EXPECT_EQ(dumpJson(a["1"]["result"]), R"({"enabled":false,"entries":[]})") << printed;
  EXPECT_TRUE(a["2"].contains("result") && !a["2"].contains("error")) << printed;
  const fs::path q = queueFolder(env);
  EXPECT_EQ(modeOf(q), 0700u);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(q / "session.lock")));
  EXPECT_EQ(testing::readFile(q / "state.json"), R"({"schema":1,"enabled":true})");
  EXPECT_EQ(modeOf(q / "state.json"), 0600u);

  // Asking alone opens the store and writes nothing.
  testing::ScopedTestEnv fresh;
  auto asked = testing::runCommand({testing::kavrinCallPath().string(), "GetSavedQueue"});
  ASSERT_EQ(asked.exitCode, 0) << asked.err;
  EXPECT_EQ(asked.out, "{\"enabled\":false,\"entries\":[]}\n");
  EXPECT_EQ(testing::namesIn(queueFolder(fresh)), std::set<std::string>{"session.lock"});
}

TEST(SavedQueueHarness, RefusedFilesAreLeftAsTheyWere) {
  struct Case {
    const char* name;
    bool link;
    std::string message;
  };
  for (const Case& c :
       {Case{"newer schema", false, kDamaged}, Case{"symbolic link", true, "Ungültige Warteschleifen-Datei"}}) {
    SCOPED_TRACE(c.name);
    testing::ScopedTestEnv env;
    const fs::path q = queueFolder(env);
    const std::string bytes = R"({"schema":2,"enabled":true})";
    fs::path file = q / "state.json";
    if (c.link) {
      testing::writeFile(env.root() / "elsewhere.json", R"({"schema":1,"enabled":false})");
      fs::create_directories(q);
      fs::create_symlink(env.root() / "elsewhere.json", file);
      file = env.root() / "elsewhere.json";
    } else {
      testing::writeFile(file, bytes);
    }
    const std::string before = testing::readFile(file);
    const auto mtime = fs::last_write_time(file);
    std::this_thread::sleep_for(20ms);  // a rewrite would show in the time
    auto result = testing::runCommand(
        {testing::kavrinCallPath().string(), "--session"},
        call(1, "GetSavedQueue", Json::array()) + call(2, "SetQueuePersistence", Json::array({false}), 300));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto a = answers(result.out);
    EXPECT_EQ(a["1"].value("error", ""), c.message) << result.out;
    EXPECT_EQ(a["2"].value("error", ""), "Die Warteschleife ist gerade beschäftigt") << result.out;
    EXPECT_EQ(testing::readFile(file), before);
    EXPECT_EQ(fs::last_write_time(file), mtime);
    if (c.link) {
      EXPECT_TRUE(fs::is_symlink(q / "state.json"));
    }
  }
}

TEST(SavedQueueHarness, ASecondProcessLearnsOfTheLockWithoutWaitingForItsHolder) {
  testing::ScopedTestEnv env;
  // The first process holds the store for a while.
  auto first = std::async(std::launch::async, [] {
    return testing::runCommand({testing::kavrinCallPath().string(), "--session"},
                               call(1, "GetSavedQueue", Json::array()) + call(2, "Version", Json::array(), 20000));
  });
  const fs::path lock = queueFolder(env) / "session.lock";
  for (int i = 0; i < 3000 && !fs::exists(lock); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);  // the lock is taken right after the file exists
  // The second answers before its own call five seconds later, long before
  // the first lets the lock go: the wait for the lock is measured inside
  // the process, apart from its start-up, and is short (a fraction of a
  // second), but a loaded machine may stretch the call around it.
  auto second = testing::runCommand({testing::kavrinCallPath().string(), "--session"},
                                    call(1, "GetSavedQueue", Json::array()) + call(2, "Version", Json::array(), 5000));
  ASSERT_EQ(second.exitCode, 0) << second.err;
  std::istringstream lines(second.out);
  std::vector<Json> order;
  for (std::string line; std::getline(lines, line);) order.push_back(parseJsonText(line));
  ASSERT_EQ(order.size(), 2u) << second.out;
  EXPECT_EQ(order[0].value("id", 0), 1) << second.out;
  EXPECT_EQ(order[0].value("error", ""), kLocked) << second.out;
  // The page tells the held lock by its kind, not by these words.
  EXPECT_EQ(order[0].value("kind", ""), "locked") << second.out;
  auto held = first.get();
  ASSERT_EQ(held.exitCode, 0) << held.err;
  EXPECT_EQ(dumpJson(answers(held.out)["1"]["result"]), R"({"enabled":false,"entries":[]})");
  // Once the first has ended, the store opens again.
  EXPECT_EQ(testing::runCommand({testing::kavrinCallPath().string(), "GetSavedQueue"}).exitCode, 0);
}

}  // namespace
}  // namespace kavrin::saved_queue_harness
