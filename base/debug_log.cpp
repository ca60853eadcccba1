#include "base/debug_log.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/file_io.h"
#include "base/state_folders.h"
#include "base/unique_fd.h"
#include "base/user_dirs.h"
#include "text/rfc3339.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

using LogClock = std::chrono::system_clock;
using Result = std::expected<void, Error>;

// Serialises every append, its preparation and rotation, and guards the
// scrub memory.
std::mutex& debugLogMu() {
  static std::mutex mu;
  return mu;
}

// Log paths whose content from earlier runs has been scrubbed of links.
std::map<std::string, bool>& scrubbedLogs() {
  static std::map<std::string, bool>& scrubbed = *new std::map<std::string, bool>();
  return scrubbed;
}

// Latin-1 so that every byte, valid UTF-8 or not, is matched on its own: the
// delimiters are all ASCII.
const RE2& urlPattern() {
  static const RE2& re = *new RE2("https?://[^\\s\"'<>]+", [] {
    RE2::Options o;
    o.set_case_sensitive(false);
    o.set_encoding(RE2::Options::EncodingLatin1);
    return o;
  }());
  return re;
}

Error errnoError(std::string_view what, const std::filesystem::path& path, int err) {
  return Error::fromErrno(std::string(what) + " " + path.string(), err);
}

Error notRegularError() { return Error("debug log is not a regular file"); }

// Opens a log file without ever following a symbolic link, and refuses
// anything that turns out not to be a regular file (a FIFO would block).
std::expected<int, Error> openLogFile(const std::filesystem::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return std::unexpected(errnoError("open", path, errno));
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(notRegularError());
  }
  return fd;
}

Result writeLogBytes(int fd, std::string_view data, const std::filesystem::path& path) {
  if (int err = writeAllToFd(fd, data); err != 0) return std::unexpected(errnoError("write", path, err));
  return {};
}

// Replaces the whole content of an existing or new log file.
Result rewriteLogFile(const std::filesystem::path& path, std::string_view content) {
  auto fd = openLogFile(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!fd) return std::unexpected(fd.error());
  UniqueFd file(*fd);
  if (auto w = writeLogBytes(file.get(), content, path); !w) return w;
  if (int err = file.close(); err != 0) return std::unexpected(errnoError("close", path, err));
  return {};
}

std::expected<std::string, Error> readAll(int fd, const std::filesystem::path& path) {
  std::string content;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errnoError("read", path, errno));
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  return content;
}

// Rewrites an earlier run's log with its links redacted and makes it
// private, all through one handle opened without following a link.
Result scrubLogFile(const std::filesystem::path& path) {
  auto fd = openLogFile(path, O_RDWR);
  if (!fd) return std::unexpected(fd.error());
  UniqueFd file(*fd);
  auto content = readAll(file.get(), path);
  if (!content) return std::unexpected(content.error());
  std::string clean = redactURLsInText(*content);
  if (clean != *content) {
    if (::ftruncate(file.get(), 0) != 0 || ::lseek(file.get(), 0, SEEK_SET) != 0) {
      return std::unexpected(errnoError("truncate", path, errno));
    }
    if (auto w = writeLogBytes(file.get(), clean, path); !w) return w;
  }
  if (::fchmod(file.get(), 0600) != 0) return std::unexpected(errnoError("chmod", path, errno));
  if (int err = file.close(); err != 0) return std::unexpected(errnoError("close", path, err));
  return {};
}

std::string formatLogTime(LogClock::time_point t) { return formatRfc3339(t, TimeFraction::none); }

// One entry's text: links redacted, line breaks escaped so a text cannot
// start an entry of its own, and bounded without cutting a character.
std::string entryText(std::string_view line) {
  std::string redacted = redactURLsInText(line);
  std::string text;
  text.reserve(redacted.size());
  for (char c : redacted) {
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else {
      text.push_back(c);
    }
  }
  if (text.size() > kDebugLogMaxLineBytes) {
    text = dropInvalidUTF8(std::string_view(text).substr(0, kDebugLogMaxLineBytes));
    text += " [truncated]";
  }
  return text;
}

// Hex digit value, or -1.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port.front() != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool validUserinfo(std::string_view info) {
  for (char c : info) {
    if (isAlnum(c)) continue;
    if (std::string_view("-._:~!$&'()*+,;=%@").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// The characters a host may hold literally.
bool hostCharAllowed(char c) {
  return isAlnum(c) || std::string_view("-._~!$&'()*+,;=:[]<>\"").find(c) != std::string_view::npos;
}

// Decodes the host's percent escapes (only "%25" and bytes of non-ASCII
// characters may be escaped) and answers it with every byte outside the
// allowed set escaped again, so nothing odd reaches the log.
std::optional<std::string> canonicalHost(std::string_view host) {
  std::string decoded;
  for (std::size_t i = 0; i < host.size(); ++i) {
    char c = host[i];
    if (c == '%') {
      if (i + 2 >= host.size()) return std::nullopt;
      int hi = hexValue(host[i + 1]);
      int lo = hexValue(host[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      if (hi < 8 && host.substr(i, 3) != "%25") return std::nullopt;
      decoded.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80 && !hostCharAllowed(c)) return std::nullopt;
    decoded.push_back(c);
  }
  std::string out;
  for (char c : decoded) {
    if (static_cast<unsigned char>(c) < 0x80 && hostCharAllowed(c)) {
      out.push_back(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      auto b = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

bool validPercentEscapes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size()) return false;
    if (hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return false;
    i += 2;
  }
  return true;
}

Result prepareLocked(const std::filesystem::path& path, LogClock::time_point now) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(errnoError("stat", path, errno));
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(notRegularError());
  const auto modified = LogClock::from_time_t(st.st_mtim.tv_sec) +
                        std::chrono::duration_cast<LogClock::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  if (static_cast<std::uintmax_t>(st.st_size) > kDebugLogMaxBytes || now - modified > kDebugLogMaxAge) {
    return rewriteLogFile(path, {});
  }
  auto& scrubbed = scrubbedLogs();
  if (scrubbed.contains(path.string())) return {};
  if (auto r = scrubLogFile(path); !r) return r;
  scrubbed[path.string()] = true;
  return {};
}

Result appendBoundedLocked(const std::filesystem::path& path, LogClock::time_point now,
                           std::span<const std::string_view> lines) {
  if (debugLogDisabled()) return {};
  const std::filesystem::path backup = path.string() + ".1";
  if (auto r = prepareLocked(path, now); !r) return r;
  if (auto r = prepareLocked(backup, now); !r) return r;
  const std::string stamp = formatLogTime(now);
  for (std::string_view line : lines) {
    std::string entry = stamp + " " + entryText(line) + "\n";
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) + entry.size() > kDebugLogMaxBytes) {
      if (::unlink(backup.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(errnoError("remove", backup, errno));
      }
      if (::rename(path.c_str(), backup.c_str()) != 0) {
        return std::unexpected(errnoError("rename", path, errno));
      }
      scrubbedLogs().erase(path.string());
      scrubbedLogs()[backup.string()] = true;
    }
    auto fd = openLogFile(path, O_WRONLY | O_CREAT | O_APPEND);
    if (!fd) return std::unexpected(fd.error());
    UniqueFd file(*fd);
    if (auto w = writeLogBytes(file.get(), entry, path); !w) return w;
    if (int err = file.close(); err != 0) return std::unexpected(errnoError("close", path, err));
  }
  return {};
}

void appendLines(std::span<const std::string_view> lines) {
  // Checked before anything is created, so a switched-off log leaves no
  // folder behind either.
  if (debugLogDisabled()) return;
  std::lock_guard lock(debugLogMu());
  auto path = debugAnalysisLogPath();
  if (!path) return;
  const auto dir = path->parent_path();
  if (!makePrivateDirs(dir)) return;
  (void)appendBoundedLocked(*path, LogClock::now(), lines);
}

}  // namespace

bool debugLogDisabled() {
  const char* v = std::getenv("KAVRIN_DISABLE_DEBUG_LOG");
  return v != nullptr && std::string_view(v) == "1";
}

void appendDebugAnalysisLog(std::string_view line) { appendLines(std::span<const std::string_view>(&line, 1)); }

void appendDebugAnalysisLog(std::initializer_list<std::string_view> lines) {
  appendLines(std::span<const std::string_view>(lines.begin(), lines.size()));
}

void appendDebugAnalysisLog(std::span<const std::string> lines) {
  std::vector<std::string_view> views(lines.begin(), lines.end());
  appendLines(views);
}

std::expected<std::filesystem::path, Error> debugAnalysisLogPath() {
  if (auto [redirected, ok] = smokeStateFilePath(kDebugLogFileName); ok) return redirected;
  auto config = userConfigDir();
  if (!config) return std::unexpected(Error("user configuration folder unknown"));
  return appStateDirIn(*config) / kDebugLogFileName;
}

std::expected<void, Error> appendBoundedDebugLog(const std::filesystem::path& path, LogClock::time_point now,
                                                 std::span<const std::string_view> lines) {
  std::lock_guard lock(debugLogMu());
  return appendBoundedLocked(path, now, lines);
}

std::string redactURLForLog(std::string_view url) {
  static constexpr std::string_view kRedacted = "[redacted-url]";
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::string(kRedacted);
  }
  // Scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  std::string scheme;
  std::string_view rest = url;
  if (auto colon = url.find(':'); colon != std::string_view::npos && colon > 0) {
    std::string_view candidate = url.substr(0, colon);
    bool ok = (candidate[0] >= 'a' && candidate[0] <= 'z') || (candidate[0] >= 'A' && candidate[0] <= 'Z');
    for (char c : candidate) {
      ok = ok && (isAlnum(c) || c == '+' || c == '-' || c == '.');
    }
    if (ok) {
      for (char c : candidate) {
        scheme.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
      }
      rest = url.substr(colon + 1);
    }
  }
  if (!rest.starts_with("//")) return std::string(kRedacted);
  std::string_view authority = rest.substr(2);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  std::string_view host = authority;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view info = authority.substr(0, at);
    if (!validUserinfo(info) || !validPercentEscapes(info)) return std::string(kRedacted);
    host = authority.substr(at + 1);
  }
  if (host.starts_with('[')) {
    auto close = host.rfind(']');
    if (close == std::string_view::npos || !validOptionalPort(host.substr(close + 1))) {
      return std::string(kRedacted);
    }
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!validOptionalPort(host.substr(colon))) return std::string(kRedacted);
  }
  auto canonical = canonicalHost(host);
  if (!canonical || canonical->empty()) return std::string(kRedacted);
  std::string out = scheme.empty() ? std::string() : scheme + ":";
  out += "//";
  out += *canonical;
  return out;
}

std::string redactURLsInText(std::string_view text) {
  std::string out;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece match;
  std::size_t pos = 0;
  while (pos <= text.size() && urlPattern().Match(input, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    const auto start = static_cast<std::size_t>(match.data() - text.data());
    out.append(text.substr(pos, start - pos));
    out += redactURLForLog(std::string_view(match.data(), match.size()));
    pos = start + match.size();
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

}  // namespace kavrin
