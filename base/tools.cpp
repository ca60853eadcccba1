#include "base/tools.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cctype>
#include <condition_variable>
#include <memory>
#include <thread>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "base/app_services.h"
#include "base/clean_path.h"
#include "base/run_tool.h"
#include "base/test_seams.h"
#include "text/ascii_text.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

// A version check has 10 s of its own time: a busy machine that makes it
// wait for a processor stretches the check, never fails it. A tool that
// hangs (sleeps, waits for something) is given up after those 10 s.
constexpr auto kHealthcheckLimit = std::chrono::seconds(10);
// Beside that, a bound on the clock for a machine so busy that the check
// cannot finish at all.
constexpr auto kHealthcheckClockLimit = std::chrono::minutes(10);
// A version is on the first visible line; a tool that floods its check
// output is not read beyond this.
constexpr std::size_t kHealthcheckReadLimit = 1 << 20;

std::string executableDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<std::size_t>(n));
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string workingDir() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return {};
  return buf;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  return cleanPath(std::string(dir) + "/" + std::string(name));
}

// The probe cache. A test's own tool folders get a key space of their own, so
// tests with different folders in one process never see each other's tools.
struct ProbeCache {
  std::mutex mu;
  std::unordered_map<std::string, ToolProbeCacheEntry> entries;
};

ProbeCache& probeCache() {
  static ProbeCache* cache = new ProbeCache();
  return *cache;
}

std::string fullKey(const AppTestSeams* seams, std::string_view key) {
  std::string full(key);
  if (seams != nullptr && seams->toolSearchDirs) {
    for (const auto& dir : *seams->toolSearchDirs) {
      full += '\n';
      full += dir.string();
    }
  }
  return full;
}

bool validEntry(const ToolProbeCacheEntry& entry) {
  if (trimSpace(entry.path).empty() || trimSpace(entry.version).empty()) return false;
  auto info = statToolFile(cleanPath(entry.path));
  if (!info || S_ISDIR(info->mode) || (info->mode & 0111) == 0) return false;
  return toolProbeSignatureMatches(entry, *info);
}

// Collects a health check's output through a pipe, keeping the first
// kHealthcheckReadLimit bytes. What follows is read and dropped, so a tool
// that prints more is never blocked by a full pipe. No file is involved, so
// a full or read-only temporary folder cannot make a working tool fail.
class BoundedOutput {
 public:
  StreamTarget target() {
    return StreamTarget::writer([this](std::string_view bytes) -> std::optional<std::string> {
      if (text_.size() < kHealthcheckReadLimit) {
        text_.append(bytes.substr(0, kHealthcheckReadLimit - text_.size()));
      }
      return std::nullopt;
    });
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

bool isLatin1Control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

// Fields at runs of Unicode white space.
std::vector<std::string> splitFields(std::string_view line) {
  std::vector<std::string> fields;
  std::string current;
  for (std::size_t pos = 0; pos < line.size();) {
    DecodedRune r = decodeRuneAt(line, pos);
    if (r.valid && isUnicodeSpace(r.cp)) {
      if (!current.empty()) fields.push_back(std::move(current));
      current.clear();
    } else {
      current.append(line.substr(pos, r.length));
    }
    pos += r.length;
  }
  if (!current.empty()) fields.push_back(std::move(current));
  return fields;
}

}  // namespace

bool allowPathToolFallback() {
  const char* v = std::getenv("KAVRIN_ALLOW_PATH_TOOLS");
  if (v == nullptr) return false;
  std::string value = trimSpace(v);
  return value == "1" || equalFoldText(value, "true") || equalFoldText(value, "yes");
}

std::vector<std::string> localToolSearchDirsForMode(const AppTestSeams* seams, bool allowPath) {
  std::vector<std::string> candidates;
  if (seams != nullptr && seams->toolSearchDirs) {
    for (const auto& dir : *seams->toolSearchDirs) candidates.push_back(dir.string());
  } else if (std::string exe = executableDir(); !exe.empty()) {
    candidates.push_back(exe);
    candidates.push_back(joinPath(exe, "tools"));
  }
  if (allowPath) {
    if (std::string wd = workingDir(); !wd.empty()) {
      candidates.push_back(wd);
      candidates.push_back(joinPath(wd, "tools"));
      candidates.push_back(joinPath(wd, "installer/payload/tools"));
    }
  }
  std::vector<std::string> dirs;
  for (const auto& c : candidates) {
    if (trimSpace(c).empty()) continue;
    std::string clean = cleanPath(c);
    if (clean == ".") continue;
    if (std::find(dirs.begin(), dirs.end(), clean) == dirs.end()) dirs.push_back(std::move(clean));
  }
  return dirs;
}

std::vector<std::string> localToolSearchDirs(const AppTestSeams* seams) {
  return localToolSearchDirsForMode(seams, allowPathToolFallback());
}

std::vector<std::string> toolExecutableNames(std::string_view tool) {
  std::string name = trimSpace(tool);
  if (name.empty()) return {};
  return {name};
}

std::vector<std::string> toolHealthcheckArgs(std::string_view tool) {
  std::string key = asciiLower(trimSpace(tool));
  if (key == "ffmpeg" || key == "ffprobe") return {"-version"};
  return {"--version"};
}

std::string toolCacheKey(std::string_view tool) { return asciiLower(trimSpace(tool)); }

std::optional<std::string> lookPath(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  const char* pathEnv = std::getenv("PATH");
  if (pathEnv == nullptr) return std::nullopt;
  std::string_view rest(pathEnv);
  while (true) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // Relative entries would resolve against whatever the working folder is.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = joinPath(dir, name);
      auto info = statToolFile(candidate);
      if (info && !S_ISDIR(info->mode) && (info->mode & 0111) != 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<ToolFileInfo> statToolFile(std::string_view path) {
  struct stat st{};
  if (::stat(std::string(path).c_str(), &st) != 0) return std::nullopt;
  ToolFileInfo info;
  info.size = st.st_size;
  info.modifiedUnixNano = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  info.mode = st.st_mode;
  return info;
}

bool toolProbeSignatureMatches(const ToolProbeCacheEntry& entry, const ToolFileInfo& info) {
  return entry.size == info.size && entry.modifiedUnixNano == info.modifiedUnixNano && entry.mode == info.mode;
}

std::optional<ToolProbeCacheEntry> getCachedToolProbe(const AppTestSeams* seams, std::string_view tool) {
  std::string key = toolCacheKey(tool);
  if (key.empty()) return std::nullopt;
  key = fullKey(seams, key);
  auto& cache = probeCache();
  std::optional<ToolProbeCacheEntry> entry;
  {
    std::lock_guard lock(cache.mu);
    auto it = cache.entries.find(key);
    if (it == cache.entries.end()) return std::nullopt;
    entry = it->second;
  }
  // The file check runs without the lock; a stale entry is dropped.
  if (!validEntry(*entry)) {
    std::lock_guard lock(cache.mu);
    auto it = cache.entries.find(key);
    if (it != cache.entries.end() && it->second.path == entry->path &&
        it->second.modifiedUnixNano == entry->modifiedUnixNano) {
      cache.entries.erase(it);
    }
    return std::nullopt;
  }
  entry->path = cleanPath(entry->path);
  return entry;
}

namespace {

void dropToolProbe(const AppTestSeams* seams, std::string_view key) {
  auto& cache = probeCache();
  std::lock_guard lock(cache.mu);
  cache.entries.erase(fullKey(seams, key));
}

}  // namespace

namespace {

// The version check of one file, stored in the cache (under its full key)
// when it passes. It takes nothing of the caller's (no seams, no token): it
// may outlive the caller that started it.
ToolProbe runToolProbe(const std::string& tool, const std::string& fullCacheKey, const std::string& clean,
                       std::vector<std::string> env, const CancelToken& token) {
  auto forget = [&] {
    auto& cache = probeCache();
    std::lock_guard lock(cache.mu);
    auto it = cache.entries.find(fullCacheKey);
    if (it != cache.entries.end() && sameCleanPath(it->second.path, clean)) cache.entries.erase(it);
  };
  auto before = statToolFile(clean);
  if (!before || S_ISDIR(before->mode) || (before->mode & 0111) == 0) {
    forget();
    return {};
  }
  BoundedOutput output;
  auto ran = runTool({.program = clean,
                      .args = toolHealthcheckArgs(tool),
                      .token = token,
                      .limit = kHealthcheckClockLimit,
                      .ownTimeLimit = kHealthcheckLimit,
                      .env = std::move(env),
                      .out = output.target(),
                      // The version is read from standard output alone: a
                      // warning the interpreter prints on standard error
                      // before it does not make a working tool broken.
                      .err = StreamTarget::null()});
  const std::string& text = output.text();
  if (!ran) {
    forget();
    return {};
  }
  std::string version = parseToolVersion(tool, text);
  if (!looksLikeToolVersion(tool, version)) {
    forget();
    return {};
  }
  auto after = statToolFile(clean);
  if (!after || after->size != before->size || after->modifiedUnixNano != before->modifiedUnixNano ||
      after->mode != before->mode) {
    forget();
    return {};
  }
  ToolProbeCacheEntry entry{clean, version, after->size, after->modifiedUnixNano, after->mode};
  auto& cache = probeCache();
  std::lock_guard lock(cache.mu);
  cache.entries.insert_or_assign(fullCacheKey, std::move(entry));
  return {true, version};
}

// One version check under way, shared by every caller that asks for the
// same file while it runs: twenty jobs that start at once run one check,
// not twenty. It runs on a thread of its own, so a caller whose call is
// cancelled stops waiting at once while the check goes on for the others;
// once no caller waits any more and no call that started it ahead is still
// on its way to it, the check itself is ended.
struct SharedCheck {
  std::mutex mu;
  std::condition_variable changed;
  std::optional<ToolProbe> answer;  // guarded by mu
  int waiters = 0;                  // guarded by mu
  // Calls that started (or joined) the check ahead and may still ask for
  // it; one that cannot be cancelled stays counted for good.
  int aheadOwners = 0;                           // guarded by mu
  std::vector<CancelRegistration> ownerWatches;  // guarded by mu
  CancelSource stop;

  // Under mu: nobody can take the answer any more.
  bool abandoned() const { return waiters == 0 && aheadOwners == 0 && !answer; }
};

struct ChecksUnderWay {
  std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<SharedCheck>> running;
};

ChecksUnderWay& checksUnderWay() {
  static ChecksUnderWay* checks = new ChecksUnderWay();
  return *checks;
}

// The check of `clean` that a caller waits for (counted as a waiter when
// `wait`): the one under way, or a new one started now. A fresh check
// (`joinRunning` false) always starts anew, and the callers that come while
// it runs take its answer.
std::shared_ptr<SharedCheck> joinOrStartCheck(const AppTestSeams* seams, const std::string& key,
                                              const std::string& clean, bool joinRunning, bool wait) {
  const std::string fullCacheKey = fullKey(seams, key);
  const std::string flight = fullCacheKey + '\0' + clean;
  auto& checks = checksUnderWay();
  std::shared_ptr<SharedCheck> check;
  {
    std::lock_guard lock(checks.mu);
    if (auto it = checks.running.find(flight); it != checks.running.end()) {
      std::lock_guard checkLock(it->second->mu);
      // A check that every waiter left has been ended: it answers nobody.
      if (joinRunning && !it->second->stop.token().done()) {
        if (wait) ++it->second->waiters;
        return it->second;
      }
      // A check the new one replaces can be joined by nobody any more; one
      // that nobody waits for (started ahead, side by side) would otherwise
      // run on to its time limit for no one.
      if (it->second->waiters == 0) it->second->stop.cancel();
    }
    check = std::make_shared<SharedCheck>();
    check->waiters = wait ? 1 : 0;
    checks.running.insert_or_assign(flight, check);
  }
  std::thread([check, flight, fullCacheKey, clean, tool = key, env = kavrinToolEnv()]() mutable {
    const ToolProbe probe = runToolProbe(tool, fullCacheKey, clean, std::move(env), check->stop.token());
    // Out of the list before it answers: a caller that comes after the
    // answer finds the cache (or checks anew), never this answer, which the
    // file may have outgrown meanwhile.
    {
      auto& checks = checksUnderWay();
      std::lock_guard lock(checks.mu);
      if (auto it = checks.running.find(flight); it != checks.running.end() && it->second == check) {
        checks.running.erase(it);
      }
    }
    {
      std::lock_guard lock(check->mu);
      check->answer = probe;
    }
    check->changed.notify_all();
  }).detach();
  return check;
}

// The check's answer, or nothing when `token` ended first.
std::optional<ToolProbe> awaitCheck(SharedCheck& check, const CancelToken& token) {
  const CancelRegistration wake = token.onCancel([&check] {
    std::lock_guard lock(check.mu);
    check.changed.notify_all();
  });
  std::unique_lock lock(check.mu);
  check.changed.wait(lock, [&] { return check.answer.has_value() || token.done(); });
  --check.waiters;
  if (check.answer) return check.answer;
  if (check.abandoned()) check.stop.cancel();
  return std::nullopt;
}

// Counts `owner`'s call as one that will come for the check's answer until
// its token ends. The watch holds the check weakly: a finished check is not
// kept alive by a long-lived token.
void addAheadOwner(const std::shared_ptr<SharedCheck>& check, const CancelToken& owner) {
  if (owner.done()) return;
  {
    std::lock_guard lock(check->mu);
    ++check->aheadOwners;
  }
  if (owner.neverEnds()) return;
  // Registered outside the lock: a token that ended meanwhile runs the
  // callback at once, on this thread.
  auto watch = owner.onCancel([weak = std::weak_ptr<SharedCheck>(check)] {
    auto held = weak.lock();
    if (!held) return;
    std::lock_guard lock(held->mu);
    --held->aheadOwners;
    if (held->abandoned()) held->stop.cancel();
  });
  std::lock_guard lock(check->mu);
  check->ownerWatches.push_back(std::move(watch));
}

}  // namespace

ToolProbe probeToolExecutableWithCache(const AppTestSeams* seams, std::string_view tool, std::string_view path,
                                       bool useCache, const CancelToken& token) {
  const std::string key = toolCacheKey(tool);
  if (key.empty()) return {};
  const std::string clean = cleanPath(path);
  if (useCache) {
    if (auto cached = getCachedToolProbe(seams, tool); cached && sameCleanPath(cached->path, clean)) {
      return {true, cached->version};
    }
  } else {
    dropToolProbe(seams, key);
  }
  if (token.done()) return {};
  const auto check = joinOrStartCheck(seams, key, clean, useCache, true);
  return awaitCheck(*check, token).value_or(ToolProbe{});
}

ToolProbe probeToolExecutable(const AppTestSeams* seams, std::string_view tool, std::string_view path,
                              const CancelToken& token) {
  return probeToolExecutableWithCache(seams, tool, path, true, token);
}

ToolProbe probeToolExecutableFresh(const AppTestSeams* seams, std::string_view tool, std::string_view path) {
  return probeToolExecutableWithCache(seams, tool, path, false);
}

bool canExecuteTool(const AppTestSeams* seams, std::string_view tool, std::string_view path, const CancelToken& token) {
  return probeToolExecutable(seams, tool, path, token).runs;
}

namespace {

// The first file in the search order that may be the tool (it exists and is
// no folder), unchecked; with `check` the candidates whose version check
// fails are passed over and the first that passes is answered (nothing
// once `token` has ended).
std::optional<std::string> firstToolCandidate(const AppTestSeams* seams, std::string_view tool,
                                              const CancelToken& token, bool check) {
  const auto names = toolExecutableNames(tool);
  const bool allowPath = allowPathToolFallback();
  for (const auto& dir : localToolSearchDirsForMode(seams, allowPath)) {
    for (const auto& name : names) {
      std::string candidate = joinPath(dir, name);
      auto info = statToolFile(candidate);
      if (!info || S_ISDIR(info->mode)) continue;
      if (!check || canExecuteTool(seams, tool, candidate, token)) return candidate;
      if (token.done()) return std::nullopt;
    }
  }
  if (allowPath) {
    for (const auto& name : names) {
      auto found = lookPath(name);
      if (!found) continue;
      if (!check || canExecuteTool(seams, tool, *found, token)) return cleanPath(*found);
      if (token.done()) return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, Error> resolveToolExecutable(const AppTestSeams* seams, std::string_view tool,
                                                        const CancelToken& token) {
  if (auto cached = getCachedToolProbe(seams, tool)) return cached->path;
  if (auto found = firstToolCandidate(seams, tool, token, true)) return *found;
  if (token.done()) return std::unexpected(token.error());
  return std::unexpected(Error("executable file not found in $PATH"));
}

std::optional<std::string> toolCandidateExecutable(const AppTestSeams* seams, std::string_view tool) {
  if (auto cached = getCachedToolProbe(seams, tool)) return cached->path;
  return firstToolCandidate(seams, tool, CancelToken(), false);
}

void startToolChecks(const AppTestSeams* seams, std::span<const std::string_view> tools, const CancelToken& owner) {
  for (std::string_view tool : tools) {
    const std::string key = toolCacheKey(tool);
    if (key.empty() || getCachedToolProbe(seams, tool)) continue;
    if (auto candidate = firstToolCandidate(seams, tool, CancelToken(), false)) {
      addAheadOwner(joinOrStartCheck(seams, key, cleanPath(*candidate), true, false), owner);
    }
  }
}

JSRuntimeArgs ytDlpJSRuntimeArgs(const ToolLocator& tools, const CancelToken& token) {
  auto deno = tools.toolExecutable("deno", token);
  if (!deno || trimSpace(*deno).empty()) return {};
  return {*deno, {"--js-runtimes", "deno:" + *deno}};
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Up to `most` digits (at least one) at `pos`; answers how many.
std::size_t digitsAt(std::string_view text, std::size_t pos, std::size_t most) {
  std::size_t n = 0;
  while (pos + n < text.size() && n < most && isDigit(text[pos + n])) ++n;
  return n;
}

}  // namespace

bool looksLikeToolVersion(std::string_view tool, std::string_view version) {
  if (version.empty()) return false;
  if (toolCacheKey(tool) == "yt-dlp") {
    // A release date "YYYY.MM.DD"; what follows, if anything, starts with
    // no digit ("2026.12.06-nightly", "2024.08.06.232705").
    if (digitsAt(version, 0, 4) != 4) return false;
    std::size_t pos = 4;
    for (int part = 0; part < 2; ++part) {
      if (pos >= version.size() || version[pos] != '.') return false;
      const std::size_t n = digitsAt(version, ++pos, 2);
      if (n == 0) return false;
      pos += n;
    }
    return pos == version.size() || !isDigit(version[pos]);
  }
  // A build of ffmpeg made without its release or revision data calls its
  // version "UNKNOWN" (with an extra version after a hyphen, if any).
  if (const std::string key = toolCacheKey(tool); key == "ffmpeg" || key == "ffprobe") {
    constexpr std::string_view unknown = "UNKNOWN";
    if (version.starts_with(unknown) && (version.size() == unknown.size() || version[unknown.size()] == '-')) {
      return true;
    }
  }
  // The others: a number, after at most a short build prefix ("7.1",
  // "n7.1-12-gabc", "N-116468-g…", "2.1.4").
  std::size_t pos = 0;
  while (pos < version.size() && pos < 8 && std::isalpha(static_cast<unsigned char>(version[pos])) != 0) ++pos;
  if (pos > 0 && pos < version.size() && (version[pos] == '-' || version[pos] == '_')) ++pos;
  return pos < version.size() && isDigit(version[pos]);
}

namespace {

// The version token of one visible line by the tool's rule ("" for none).
std::string versionTokenOfLine(std::string_view key, const std::string& line) {
  const auto fields = splitFields(line);
  if (key == "deno") {
    if (fields.size() >= 2 && equalFoldText(fields[0], "deno")) return fields[1];
    return {};
  }
  if (key == "ffmpeg" || key == "ffprobe") {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (equalFoldText(fields[i], "version")) return i + 1 < fields.size() ? fields[i + 1] : std::string();
    }
    return {};
  }
  return fields.empty() ? std::string() : fields[0];
}

}  // namespace

std::string parseToolVersion(std::string_view tool, std::string_view output) {
  const std::string key = toolCacheKey(tool);
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t lf = output.find('\n', start);
    std::string_view line = output.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    // "\r\n" counts as a line feed; a lone "\r" is a control character below.
    if (!line.empty() && line.back() == '\r' && lf != std::string_view::npos) line.remove_suffix(1);
    std::string visible;
    for (std::size_t pos = 0; pos < line.size();) {
      DecodedRune r = decodeRuneAt(line, pos);
      if (!(r.valid && isLatin1Control(r.cp))) visible.append(line.substr(pos, r.length));
      pos += r.length;
    }
    visible = trimSpace(visible);
    // A line before the version (a warning, a notice) is passed over; the
    // first line that carries a version decides.
    if (!visible.empty()) {
      if (std::string version = versionTokenOfLine(key, visible); looksLikeToolVersion(tool, version)) {
        return version;
      }
    }
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return {};
}

}  // namespace kavrin
