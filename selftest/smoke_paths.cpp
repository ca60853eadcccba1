/*
 * Decides whether a path may be used for a run's output, first by comparing text and then by
 * looking at the disk. The containment test compares cleaned absolute paths, the chain walk
 * repeats it before climbing from folder to folder, and the check of an owned run folder uses both
 * and then reads the marker file. That check passes only after the same process has stored its
 * marker text in the folder. The two validators answer a refusal with an Error and acceptance with
 * an empty optional.
 */
#include "selftest/smoke_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/clean_path.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/json_document.h"
#include "base/state_folders.h"
#include "base/unique_fd.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

// What the ownership marker holds. A run folder is ours only when both the
// run ID and this process's ID are there and agree.
struct SmokeOwnerMarker {
  // Optional, so a key absent from the JSON stays unset and cannot equal the expected value later.
  std::optional<std::string> runId;
  std::optional<std::int64_t> processId;
  std::string createdAt;
  std::string kavrin;
};

}  // namespace

// The unnamed namespace is closed around this, because a template can only be specialised in a
// scope that encloses it.
template <>
struct WireRecord<SmokeOwnerMarker> {
  static constexpr std::string_view name = "SmokeOwnerMarker";
  static constexpr auto fields = std::tuple{
      wire::field("runId", &SmokeOwnerMarker::runId),
      wire::field("processId", &SmokeOwnerMarker::processId),
      wire::field("createdAt", &SmokeOwnerMarker::createdAt),
      wire::field("kavrin", &SmokeOwnerMarker::kavrin),
  };
};

namespace {

// The link test of the self-test's rules: an entry that cannot be examined
// counts like a link.
bool linkOrUnknown(const std::string& path) {
  auto [isLink, error] = smokePathHasReparsePoint(path);
  return isLink || static_cast<bool>(error);
}

const RE2& runIdPattern() {
  // Built on first use and never freed, so it stays valid while other static objects are being
  // destroyed.
  static const RE2& re = *new RE2(R"(^\d{8}-\d{6}-[0-9a-f]{32}$)");
  return re;
}

}  // namespace

std::string smokeLastPathElement(std::string_view cleaned) {
  const std::size_t slash = cleaned.rfind('/');
  return std::string(slash == std::string_view::npos ? cleaned : cleaned.substr(slash + 1));
}

std::string smokeParentPath(std::string_view cleaned) {
  const std::size_t slash = cleaned.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // "/a" has its only slash at 0; cutting there would give an empty string instead of the root.
  if (slash == 0) return "/";
  return std::string(cleaned.substr(0, slash));
}

std::string smokeAbsoluteCleanPath(std::string_view path) {
  if (path.starts_with('/')) return cleanPath(path);
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec || cwd.empty()) return "";
  return cleanPath(cwd.string() + "/" + std::string(path));
}

bool smokePathInside(std::string_view path, std::string_view base) {
  // An empty path must be refused here, since making it absolute would turn it into the working
  // folder.
  if (path.empty() || base.empty()) return false;
  const std::string p = smokeAbsoluteCleanPath(path);
  const std::string b = smokeAbsoluteCleanPath(base);
  if (p.empty() || b.empty() || p == b) return false;
  // The root already ends in the slash that the general test looks for after the base.
  if (b == "/") return p.size() > 1;
  // For base "/a/b" the character at index 4 must be a slash: "/a/b/c" passes, "/a/bcd" has 'c'
  // there and fails.
  return p.size() > b.size() + 1 && p.starts_with(b) && p[b.size()] == '/';
}

std::optional<Error> validateSmokeDirectoryChain(std::string_view path, std::string_view base) {
  const std::string p = smokeAbsoluteCleanPath(path);
  const std::string b = smokeAbsoluteCleanPath(base);
  if (p.empty() || b.empty() || !smokePathInside(p, b)) {
    return Error("Smoke-Test-Verzeichnis liegt außerhalb der erwarteten Basis");
  }
  std::string current = p;
  while (true) {
    // The walk ends here, so the base itself is never examined; a caller who wants it checked must
    // pass its parent.
    if (sameCleanPath(current, b)) return std::nullopt;
    struct stat st{};
    // lstat leaves only the last element unresolved and still follows links further up, so each
    // parent needs its own round.
    if (::lstat(current.c_str(), &st) != 0) {
      Error cause = Error::fromErrno("lstat " + current, errno);
      return cause.wrap("Smoke-Test-Verzeichniskette konnte nicht geprüft werden: " + cause.message());
    }
    // A regular file is refused with the same message as a link.
    if (linkOrUnknown(current) || S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
      return Error("Smoke-Test-Verzeichniskette enthält einen Link oder Reparse-Point: " +
                   smokeLastPathElement(current));
    }
    const std::string parent = smokeParentPath(current);
    // "/" is its own parent, so without this stop the loop could run forever.
    if (parent == current) return Error("Smoke-Test-Verzeichniskette ist ungültig");
    current = parent;
  }
}

std::optional<Error> validateSmokeOwnedRunDirectory(std::string_view runDirectory, std::string_view runRoot) {
  const std::string dir = cleanPath(trimSpace(runDirectory));
  const std::string root = cleanPath(trimSpace(runRoot));
  if (smokeLastPathElement(root) != kSmokeRunRootName || !smokePathInside(dir, root) ||
      !sameCleanPath(smokeParentPath(dir), root)) {
    return Error("Smoke-Test-Laufordner liegt außerhalb der RunnerBibliothek");
  }
  const std::string runId = smokeLastPathElement(dir);
  if (!isSmokeRunId(runId)) return Error("Smoke-Test-Lauf-ID ist ungültig");
  // The base is the run root's parent, so the run root is examined too. For
  // "/w/RunnerBibliothek/ID" both "ID" and "RunnerBibliothek" must be real folders.
  if (auto error = validateSmokeDirectoryChain(dir, smokeParentPath(root))) return error;

  const std::string marker = dir + "/" + std::string(kSmokeOwnerMarkerName);
  auto invalidMarker = [] { return Error("Smoke-Test-Besitzmarker fehlt oder ist ungültig"); };
  struct stat st{};
  if (::lstat(marker.c_str(), &st) != 0 || linkOrUnknown(marker) || S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode) ||
      st.st_size < 1 || st.st_size > kSmokeOwnerMarkerMaxBytes) {
    return invalidMarker();
  }
  // Read from the descriptor that was checked again, never through a link
  // swapped in meanwhile, and never beyond the limit.
  UniqueFd fd(::open(marker.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return Error("Smoke-Test-Besitzmarker konnte nicht gelesen werden");
  // Had a FIFO taken the marker's place, O_NONBLOCK keeps the open from waiting for a writer and
  // this test then refuses it.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1 || st.st_size > kSmokeOwnerMarkerMaxBytes) {
    return invalidMarker();
  }
  auto read = readSmallFile(fd.get(), marker, kSmokeOwnerMarkerMaxBytes);
  if (!read) {
    // The file can still grow after fstat, so passing the limit while reading counts as an invalid
    // marker, not as a read error.
    if (read.error().has(std::errc::file_too_large)) return invalidMarker();
    return Error("Smoke-Test-Besitzmarker konnte nicht gelesen werden");
  }
  const std::string& text = *read;
  if (text.empty()) return invalidMarker();

  const auto mismatch = [] { return Error("Smoke-Test-Besitzmarker passt nicht zum Laufordner"); };
  SmokeOwnerMarker stored;
  if (readJsonText(text, stored, {.mismatch = JsonMismatch::failsDocument}) != JsonDocument::object) return mismatch();
  // Only these two fields decide; createdAt and kavrin are not compared.
  if (stored.runId != runId || stored.processId != static_cast<std::int64_t>(::getpid())) return mismatch();
  return std::nullopt;
}

std::string makeSmokeRunId(SmokeClock::time_point start, const std::array<unsigned char, 16>& random) {
  std::string out = formatSmokeRunIdTime(start) + "-";
  // Two digits per byte, with a leading zero, keep the length at 32: byte 10 becomes "0a".
  for (unsigned char b : random) out += fmt::format("{:02x}", b);
  return out;
}

// Checks the shape only: "99999999-999999-" and 32 hex digits would match, though it is no date.
bool isSmokeRunId(std::string_view name) { return RE2::FullMatch(name, runIdPattern()); }

std::string smokeOwnerMarkerText(std::string_view runId, std::int64_t processId, SmokeClock::time_point createdAt,
                                 std::string_view displayVersion) {
  // Filled by position, so the order here must follow the struct's fields.
  const SmokeOwnerMarker marker{std::string(runId), processId, formatSmokeTimeUtc(createdAt),
                                std::string(displayVersion)};
  return dumpJson(documentJson(marker), 2);
}

}  // namespace kavrin
