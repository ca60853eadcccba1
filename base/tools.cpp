#include "base/tools.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cctype>
#include <future>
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
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) return std::nullopt;
  ToolFileInfo info;
  info.size = st.st_size;
  info.modifiedUnixNano = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  info.mode = st.st_mode;
  return info;
}

bool toolProbeSignatureMatches(const ToolProbeCacheEntry& entry, const ToolFileInfo& info) {
  return entry.size == info.size && entry.modifiedUnixNano == info.modifiedUnixNano &&
         entry.mode == info.mode;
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

void storeToolProbe(const AppTestSeams* seams, std::string_view key, std::string_view path,
                    std::string_view version, const ToolFileInfo& info) {
  ToolProbeCacheEntry entry{cleanPath(path), std::string(version), info.size, info.modifiedUnixNano,
                            info.mode};
  auto& cache = probeCache();
  std::lock_guard lock(cache.mu);
  cache.entries.insert_or_assign(fullKey(seams, key), std::move(entry));
}

void forgetToolProbe(const AppTestSeams* seams, std::string_view tool, std::string_view path) {
  std::string key = toolCacheKey(tool);
  if (key.empty()) return;
  auto& cache = probeCache();
  std::lock_guard lock(cache.mu);
  auto it = cache.entries.find(fullKey(seams, key));
  if (it != cache.entries.end() && sameCleanPath(it->second.path, path)) cache.entries.erase(it);
}

namespace {

void dropToolProbe(const AppTestSeams* seams, std::string_view key) {
  auto& cache = probeCache();
  std::lock_guard lock(cache.mu);
  cache.entries.erase(fullKey(seams, key));
}

}  // namespace

namespace {

// The version check of one file, stored in the cache when it passes.
ToolProbe runToolProbe(const AppTestSeams* seams, std::string_view tool, const std::string& key,
                       const std::string& clean) {
  auto before = statToolFile(clean);
  if (!before || S_ISDIR(before->mode) || (before->mode & 0111) == 0) {
    forgetToolProbe(seams, tool, clean);
    return {};
  }
  BoundedOutput output;
  auto ran = runTool({.program = clean,
                      .args = toolHealthcheckArgs(tool),
                      .limit = kHealthcheckClockLimit,
                      .ownTimeLimit = kHealthcheckLimit,
                      .env = kavrinToolEnv(),
                      .out = output.target(),
                      // The version is read from standard output alone: a
                      // warning the interpreter prints on standard error
                      // before it does not make a working tool broken.
                      .err = StreamTarget::null()});
  const std::string& text = output.text();
  if (!ran) {
    forgetToolProbe(seams, tool, clean);
    return {};
  }
  std::string version = parseToolVersion(tool, text);
  if (!looksLikeToolVersion(tool, version)) {
    forgetToolProbe(seams, tool, clean);
    return {};
  }
  auto after = statToolFile(clean);
  if (!after || after->size != before->size || after->modifiedUnixNano != before->modifiedUnixNano ||
      after->mode != before->mode) {
    forgetToolProbe(seams, tool, clean);
    return {};
  }
  storeToolProbe(seams, key, clean, version, *after);
  return {true, version};
}

// Checks of the same file that are under way: a caller that finds one
// waits for its answer instead of starting the tool again, so twenty jobs
// that start at once run one check, not twenty.
struct ProbesUnderWay {
  std::mutex mu;
  std::unordered_map<std::string, std::shared_future<ToolProbe>> running;
};

ProbesUnderWay& probesUnderWay() {
  static ProbesUnderWay* probes = new ProbesUnderWay();
  return *probes;
}

}  // namespace

ToolProbe probeToolExecutableWithCache(const AppTestSeams* seams, std::string_view tool, std::string_view path,
                                       bool useCache) {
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
  // A check asked for anew (the component check) runs even while another is
  // under way, and the callers that come while it runs take its answer.
  const std::string flight = fullKey(seams, key) + '\0' + clean;
  auto& probes = probesUnderWay();
  std::promise<ToolProbe> answer;
  bool owner = false;
  {
    std::unique_lock lock(probes.mu);
    auto it = probes.running.find(flight);
    if (it != probes.running.end() && useCache) {
      const std::shared_future<ToolProbe> pending = it->second;
      lock.unlock();
      return pending.get();
    }
    if (it == probes.running.end()) {
      probes.running.emplace(flight, answer.get_future().share());
      owner = true;
    }
  }
  const ToolProbe probe = runToolProbe(seams, tool, key, clean);
  if (owner) {
    answer.set_value(probe);
    std::lock_guard lock(probes.mu);
    probes.running.erase(flight);
  }
  return probe;
}

ToolProbe probeToolExecutable(const AppTestSeams* seams, std::string_view tool, std::string_view path) {
  return probeToolExecutableWithCache(seams, tool, path, true);
}

ToolProbe probeToolExecutableFresh(const AppTestSeams* seams, std::string_view tool, std::string_view path) {
  return probeToolExecutableWithCache(seams, tool, path, false);
}

bool canExecuteTool(const AppTestSeams* seams, std::string_view tool, std::string_view path) {
  return probeToolExecutable(seams, tool, path).runs;
}

std::expected<std::string, Error> resolveToolExecutable(const AppTestSeams* seams, std::string_view tool) {
  if (auto cached = getCachedToolProbe(seams, tool)) return cached->path;
  const auto names = toolExecutableNames(tool);
  const bool allowPath = allowPathToolFallback();
  for (const auto& dir : localToolSearchDirsForMode(seams, allowPath)) {
    for (const auto& name : names) {
      std::string candidate = joinPath(dir, name);
      auto info = statToolFile(candidate);
      if (!info || S_ISDIR(info->mode)) continue;
      if (canExecuteTool(seams, tool, candidate)) return candidate;
    }
  }
  if (allowPath) {
    for (const auto& name : names) {
      auto found = lookPath(name);
      if (found && canExecuteTool(seams, tool, *found)) return cleanPath(*found);
    }
  }
  return std::unexpected(Error("executable file not found in $PATH"));
}

JSRuntimeArgs ytDlpJSRuntimeArgs(const ToolLocator& tools) {
  auto deno = tools.toolExecutable("deno");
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
