/*
 * Prepares MP4 video jobs for the post-processor plug-in and decides afterwards whether the
 * finished files passed the playback check. Before the download, the argument builders check the
 * plug-in package, then produce the tool's arguments, its environment and a random record path.
 * Afterwards verifyPlatformMP4OutputsWith takes each file in turn: a matching line in that record
 * settles it, else the probe program runs and quickTimeFinalProbeVerdict turns its exit code and
 * output into a pass or a German error text. Both halves must see the same request and record
 * path, because the mode derived from the request is written into the environment and compared
 * again in the record.
 */
#include "download/mp4_compatibility.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <fcntl.h>
#include <fmt/format.h>
#include <sstream>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clean_path.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/json_document.h"
#include "base/run_tool.h"
#include "base/test_seams.h"
#include "base/unique_fd.h"
#include "download/playback_check_mode.h"
#include "download/plugin_package.h"
#include "library/file_identity.h"
#include "media/requested_quality.h"
#include "media/source_provider.h"
#include "text/ascii_text.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// A line of the plug-in's record of files it verified: the file as it was
// then (device, inode, size, modification time in nanoseconds) and the
// compatibility mode it was checked for.
struct VerifiedFileRecord {
  // Optional fields keep a missing value apart from zero: an empty optional never equals a plain
  // number or text, so a line that lacks a field cannot match a file.
  std::optional<std::string> mode;
  std::optional<std::uint64_t> dev;
  std::optional<std::uint64_t> ino;
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> mtime_ns;
};

}  // namespace

// A specialisation has to stand in a namespace that encloses its template, so the unnamed
// namespace is closed before it and opened again after it. The names given here are the JSON keys
// of a record line.
template <>
struct WireRecord<VerifiedFileRecord> {
  static constexpr std::string_view name = "VerifiedFileRecord";
  static constexpr auto fields = std::tuple{
      wire::field("mode", &VerifiedFileRecord::mode),         wire::field("dev", &VerifiedFileRecord::dev),
      wire::field("ino", &VerifiedFileRecord::ino),           wire::field("size", &VerifiedFileRecord::size),
      wire::field("mtime_ns", &VerifiedFileRecord::mtime_ns),
  };
};

namespace {

constexpr std::string_view kProgramPathLabel = "KAVRIN-Programmpfad konnte nicht ermittelt werden";
// The timeout text in quickTimeFinalProbeVerdict spells out 30 seconds, so the two have to change
// together.
constexpr auto kPlaybackCheckLimit = std::chrono::seconds(30);
// The check's limit counts its own time (a busy machine stretches it, never
// fails it); beside it a bound on the clock for a machine too busy to finish.
constexpr auto kPlaybackCheckClockLimit = std::chrono::minutes(10);
// The plug-in writes one short line per finished file: a record longer than
// this is not its work.
constexpr off_t kRecordMaxBytes = 65536;

struct Text {
  std::string_view key;
  std::string_view text;
};

// The keys are the third word of a KAVRIN_QT_TRACK line on the probe's error output. A new reason
// needs an entry here, or its line is passed over.
constexpr std::array<Text, 6> kTrackReasons = {{
    {"codec", "Codec fällt außerhalb des gewählten QuickTime-Profils"},
    {"open", "AVAssetReader konnte die Datei nicht öffnen"},
    {"unplayable", "macOS meldet die Spur als nicht abspielbar"},
    {"output", "AVAssetReader konnte die Spurausgabe nicht einrichten"},
    {"start", "AVAssetReader konnte den Lesevorgang nicht starten"},
    {"sample", "macOS konnte keine Bild- oder Audiodaten dekodieren"},
}};

// An unknown key gives an empty view, which the caller takes as "not found"; an entry with an
// empty text would therefore count as missing.
template <std::size_t N>
std::string_view lookup(const std::array<Text, N>& table, std::string_view key) {
  for (const auto& entry : table) {
    if (entry.key == key) return entry.text;
  }
  return {};
}

// Accepts a number only if it fills the whole text: "-12" passes, while "", " 3", "3a" and a value
// too large for T are refused. After a refusal out is not to be used, since "3a" has already
// stored 3 in it.
template <typename T>
bool parseWhole(std::string_view text, T& out) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// Hands over one line at a time without its newline, until fn returns false. A text that ends in a
// newline gives one more, empty line: "a\n" yields "a" and then "". An empty text yields one empty
// line, so fn must cope with that.
template <typename Fn>
void forEachLine(std::string_view text, Fn&& fn) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    if (!fn(text.substr(pos, end - pos))) return;
    pos = end + 1;
  }
}

// Looks at the path first, then opens it and compares the two, so that a package swapped in
// between is refused. A cause from the system is added to the label; a package that is merely
// unusable gets the label alone.
std::expected<void, Error> checkPluginPackage(const std::string& package) {
  auto snapshot = snapshotRegularFile(package);
  if (!snapshot) return std::unexpected(quickTimeSystemError(kQuickTimePluginOpenLabel, snapshot.error().code()));
  // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps the open from
  // waiting for a writer if a pipe lies there.
  UniqueFd fd(::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0)
    return std::unexpected(quickTimeSystemError(kQuickTimePluginOpenLabel, {errno, std::system_category()}));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) {
    return std::unexpected(quickTimeSystemError(kQuickTimePluginOpenLabel, {errno, std::system_category()}));
  }
  // The package that was checked is the one that is read.
  if (!S_ISREG(st.st_mode) || !snapshot->sameIdentity(fileSnapshot::fromStat(st))) {
    return std::unexpected(quickTimeSystemError(kQuickTimePluginOpenLabel));
  }
  // The content is read through the descriptor compared above, not by opening the path again,
  // which could reach another file.
  if (auto usable = checkCompatibilityPluginPackage(fd.get()); !usable) {
    return std::unexpected(quickTimeSystemError(kQuickTimePluginOpenLabel));
  }
  return {};
}

// Gives "/opt/k/bin" for "/opt/k/bin/kavrin", "/" for "/kavrin" and "." for a bare name, so the
// result is never empty and can take a "/" and a name behind it.
std::string folderOf(std::string_view path) {
  const std::string cleaned = cleanPath(path);
  const std::size_t slash = cleaned.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : cleaned.substr(0, slash);
}

// A name in the staging folder that neither the tool nor anything it
// downloads can know in advance.
std::string recordPath(std::string_view stagingDir) {
  // 16 random bytes become 32 hex digits. getrandom may deliver fewer bytes than asked or be
  // interrupted by a signal, so the loop goes on from where it stopped.
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      // Without random bytes there is no record at all: the environment leaves the path out,
      // readRecord answers nothing, and the probe checks the files itself.
      return {};
    }
    got += static_cast<std::size_t>(n);
  }
  std::string name = ".kavrin-verified-";
  // Two digits with a leading zero, 10 as "0a", keep the length of the name fixed.
  for (unsigned char b : bytes) name += fmt::format("{:02x}", b);
  return std::string(stagingDir) + "/" + name;
}

// The record's text, or nothing when it cannot be read or does not look like the plug-in's work.
// Nothing is no error for the job, since the probe then does the check.
std::optional<std::string> readRecord(std::string_view record) {
  if (record.empty()) return std::nullopt;
  UniqueFd fd(::open(std::string(record).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat st{};
  // Asked of the open descriptor, so the answers belong to the very file that is read next. It
  // must be a regular file of the user this process acts as; 65536 bytes are still accepted, 65537
  // are not.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size > kRecordMaxBytes) {
    return std::nullopt;
  }
  // The limit is handed on to the read too, as the file could have grown since fstat.
  auto text = readSmallFile(fd.get(), record, kRecordMaxBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

// The mode decides first: an audio job stays off the path even with "mp4" as its video format. "
// MP4 " is trimmed and lowered to "mp4" and so takes it.
bool takesMP4CompatibilityPath(const DownloadRequest& r) {
  if (isAudioDownloadMode(r.mode)) return false;
  const std::string format = asciiLower(trimSpace(r.videoFormat));
  return format.empty() || format == "mp4";
}

// A request without the setting counts as compatibility on, hence portable. The answer picks the
// plug-in's mode, the record's expected mode and the probe's flag, so all three must come from
// here.
bool usesLocalCompatibilityMode(const DownloadRequest& r) {
  return !r.mp4OlderMacCompatibility.value_or(true) && kavrin_has_av1_decoder() != 0;
}

std::expected<std::string, std::error_code> runningExecutablePath() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero; the string is therefore built from the returned length n.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  // An empty answer sets no errno, so a fixed one stands in for it.
  if (n == 0) return std::unexpected(std::error_code(ENOENT, std::system_category()));
  return std::string(buf, static_cast<std::size_t>(n));
}

std::expected<std::string, std::error_code> programExecutablePath(const AppTestSeams& seams) {
  if (!seams.programPath.empty()) return seams.programPath;
  return runningExecutablePath();
}

// For "/opt/k/bin/kavrin" the folder is "/opt/k/bin", and cleaning
// "/opt/k/bin/../Resources/kavrin-plugins" gives "/opt/k/Resources/kavrin-plugins". An executable
// directly under the root keeps "/" as its folder.
std::string compatibilityPluginFolder(std::string_view executable) {
  const std::string exe = cleanPath(executable);
  const std::size_t slash = exe.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : exe.substr(0, slash == 0 ? 1 : slash);
  return cleanPath(dir + "/../Resources/kavrin-plugins");
}

std::string playbackCheckProgram(std::string_view executable) {
  const std::string beside = folderOf(executable) + "/" + std::string(kPlaybackCheckProgram);
  struct stat st{};
  // A folder can pass the X_OK test as well, so the kind of file is asked too. stat follows links
  // here, so a link to the program will do.
  if (::stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(beside.c_str(), X_OK) == 0) return beside;
  return std::string(executable);
}

// A job off the path succeeds with empty arguments. For the others the package is checked before
// anything is built, so an unusable one ends the job before the tool starts.
std::expected<MP4CompatibilityArgs, Error> mp4DownloadArgsForExecutable(std::string_view executable,
                                                                        std::string_view stagingDir,
                                                                        const DownloadRequest& request) {
  if (!takesMP4CompatibilityPath(request)) return MP4CompatibilityArgs{};
  const std::string folder = compatibilityPluginFolder(executable);
  if (auto usable = checkPluginPackage(folder + "/quicktime.zip"); !usable) return std::unexpected(usable.error());
  const bool local = usesLocalCompatibilityMode(request);
  MP4CompatibilityArgs out;
  // The order matters: --no-plugin-dirs clears the folders known so far, defaults included, and
  // the --plugin-dirs after it adds ours as the one left. The second post-processor is told to run
  // at after_filter, ahead of the download; the first runs at the default time after it.
  out.args = {"--no-plugin-dirs",
              "--plugin-dirs",
              folder,
              "--use-postprocessor",
              "KavrinQuickTime",
              "--use-postprocessor",
              "KavrinQuickTimeSelect:when=after_filter"};
  out.record = recordPath(stagingDir);
  // MODE depends on the request and the decoder, PREFER_AV1_SOURCE on the decoder alone. With
  // hardware AV1 and older-Mac compatibility left on they read "portable" and "true".
  out.env = {
      "KAVRIN_QT_APP=" + playbackCheckProgram(executable),
      "KAVRIN_QT_STAGE=" + std::string(stagingDir),
      std::string("KAVRIN_QT_MODE=") + (local ? "local" : "portable"),
      std::string("KAVRIN_QT_PREFER_AV1_SOURCE=") + (kavrin_has_av1_decoder() != 0 ? "true" : "false"),
      // The plug-in's rewrite carries the tags and the cover, so the file is
      // written once (see buildDownloadArgs).
      "KAVRIN_QT_EMBED=metadata,thumbnail",
  };
  if (!out.record.empty()) out.env.push_back("KAVRIN_QT_RECORD=" + out.record);
  return out;
}

std::expected<MP4CompatibilityArgs, Error> platformMP4DownloadArgs(std::string_view stagingDir,
                                                                   const DownloadRequest& request) {
  // Asked here as well as in mp4DownloadArgsForExecutable, so that a job off the path cannot fail
  // because the program's own path was not found.
  if (!takesMP4CompatibilityPath(request)) return MP4CompatibilityArgs{};
  auto exe = runningExecutablePath();
  if (!exe) return std::unexpected(quickTimeSystemError(kProgramPathLabel, exe.error()));
  return mp4DownloadArgsForExecutable(*exe, stagingDir, request);
}

// Codes of the system and generic categories are errno values and may be shown as such. A code of
// another category is left out, text and cause alike, since its number would be misread as an
// errno. The cause travels in the Error, where systemErrno() finds it again.
Error quickTimeSystemError(std::string_view label, const std::error_code& cause) {
  if (cause && (cause.category() == std::system_category() || cause.category() == std::generic_category())) {
    return Error(fmt::format("{} \u2013 {} (errno {})", label, cause.message(), cause.value()), cause);
  }
  return Error(std::string(label));
}

SourceErrorInfo quickTimeSourceError(std::string_view link, std::string_view errorText) {
  SourceErrorInfo info;
  info.Code = kErrQuickTimeMP4Failed;
  info.Source = DetectSourceProvider(link);
  info.Title = "QuickTime-MP4";
  info.Message = "Die MP4 konnte nicht für QuickTime vorbereitet werden.";
  info.TechnicalDetails = std::string(errorText);
  info.Retryable = true;
  info.AutoRetryable = false;
  return info;
}

// Starts from the ordinary failure and replaces two fields, so code, source and title stay the
// same for both.
SourceErrorInfo publishedUnverifiedMP4SourceError(std::string_view link, std::string_view errorText) {
  SourceErrorInfo info = quickTimeSourceError(link, errorText);
  info.Message = std::string(kMP4PublishedUnverifiedText);
  info.Retryable = false;
  return info;
}

// Judges in a fixed order: runs without a result first, then exit code 0 as a pass whatever was
// printed, then the probe's track lines, its counts, and last the bare exit code. Each step is
// less exact than the one before.
std::expected<void, Error> quickTimeFinalProbeVerdict(const std::expected<ToolOutput, Error>& ran) {
  if (!ran) {
    if (ran.error().has(ErrorKind::timedOut)) {
      return std::unexpected(
          Error("AVFoundation-Abschlussprüfung \u2013 Zeitüberschreitung nach 30 Sekunden.", ErrorKind::timedOut));
    }
    // Handed back unchanged, so a caller can still recognise the cancellation by its kind.
    if (ran.error().has(ErrorKind::canceled)) return std::unexpected(ran.error());
    // An error without an errno gives 0, and the empty code built from it leaves the label alone.
    const int err = ran.error().systemErrno();
    return std::unexpected(
        quickTimeSystemError("AVFoundation-Abschlussprüfung konnte nicht gestartet werden",
                             err != 0 ? std::error_code(err, std::system_category()) : std::error_code()));
  }
  const ToolOutput& run = *ran;
  if (run.exitCode == 0) return {};
  const int exitCode = run.exitCode;
  auto failed = [](std::string text) { return std::unexpected(Error(std::move(text))); };

  // The first well-formed track line wins and ends the search. Other output, unknown reasons and
  // codes that are no number are skipped, so noise on the error stream does no harm.
  std::optional<std::string> trackError;
  forEachLine(run.err, [&](std::string_view line) {
    const auto f = asciiWords(line);
    // The expected form is four words, such as "KAVRIN_QT_TRACK video sample -12".
    if (f.size() != 4 || f[0] != "KAVRIN_QT_TRACK" || (f[1] != "video" && f[1] != "audio")) return true;
    const std::string_view text = lookup(kTrackReasons, f[2]);
    std::int64_t code = 0;
    if (text.empty() || !parseWhole(f[3], code)) return true;
    std::string message = fmt::format("AVFoundation-Abschlussprüfung \u2013 {} \u2013 {}",
                                      f[1] == "video" ? "Videospur" : "Audiospur", text);
    // Zero means there is no system code to report, so none is shown.
    if (code != 0) message += fmt::format(" (Apple-Fehlercode {})", code);
    trackError = std::move(message);
    return false;
  });
  if (trackError) return failed(std::move(*trackError));

  std::istringstream counts(run.out);
  long long video = 0, audio = 0, bits = 0;
  // Expects three numbers: video tracks, audio tracks and the bits of the passed checks. If one
  // cannot be read, the bare exit code below is reported.
  if (counts >> video >> audio >> bits) {
    std::string_view reason;
    // The missing video track is asked first because the bits do not tell of it: "0 1 3" has both
    // bits set. With "1 1 1" the audio bit is missing, so audio is named; "1 1 3" leaves the
    // reason empty and falls through.
    if (video == 0) {
      reason = "Keine lesbare Videospur gefunden";
    } else if ((bits & kPlaybackVideoPassed) == 0 && (bits & kPlaybackAudioPassed) == 0) {
      reason = "Video- und Audiospuren haben die Wiedergabeprüfung nicht bestanden";
    } else if ((bits & kPlaybackVideoPassed) == 0) {
      reason = "Videospur hat die Wiedergabeprüfung nicht bestanden";
    } else if ((bits & kPlaybackAudioPassed) == 0) {
      reason = "Audiospur hat die Wiedergabeprüfung nicht bestanden";
    }
    if (!reason.empty()) {
      return failed(fmt::format("AVFoundation-Abschlussprüfung \u2013 {} (Exitcode {}).", reason, exitCode));
    }
  }
  return failed(fmt::format("AVFoundation-Abschlussprüfung \u2013 Exitcode {}.", exitCode));
}

// False is the cautious answer: an unreadable record, a missing file or any difference just leads
// to a probe run.
bool recordedAsVerified(std::string_view record, const std::string& path, const DownloadRequest& request) {
  const auto text = readRecord(record);
  if (!text) return false;
  struct stat st{};
  // lstat does not follow a link, so a link in the file's place is not taken for the file that was
  // checked.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string_view mode = usesLocalCompatibilityMode(request) ? "local" : "portable";
  // Seconds and nanoseconds are joined as in the record: 5 s and 7 ns become 5000000007.
  const std::uint64_t mtimeNs =
      static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  bool found = false;
  forEachLine(*text, [&](std::string_view line) {
    if (trimView(line).empty()) return true;
    // A line that is no such record, or holds a value of another type, is
    // no record of this file.
    VerifiedFileRecord entry;
    if (readJsonValue(parseJsonText(line), entry) != JsonDocument::object) return true;
    // All values must agree in the same line. A copy of the file has another inode and a rewritten
    // one another time or size, so neither passes for the checked file. A line that differs does
    // not end the search, as a later one may match.
    found = entry.mode == mode && entry.dev == static_cast<std::uint64_t>(st.st_dev) &&
            entry.ino == static_cast<std::uint64_t>(st.st_ino) &&
            entry.size == static_cast<std::uint64_t>(st.st_size) && entry.mtime_ns == mtimeNs;
    return !found;
  });
  return found;
}

namespace {

Error noFinishedFileError() { return Error("QuickTime-Abschlussprüfung \u2013 keine fertige Mediendatei gefunden."); }

}  // namespace

// Goes through the files in order and stops at the first failure, so files after it are not
// checked. An empty list is an error, for otherwise a job that left no file would count as
// verified.
std::expected<void, Error> verifyPlatformMP4OutputsWith(std::string_view executable, const CancelToken& ctx,
                                                        const std::vector<std::string>& paths,
                                                        const DownloadRequest& request, std::chrono::milliseconds limit,
                                                        std::string_view record) {
  if (paths.empty()) return std::unexpected(noFinishedFileError());
  const char* flag =
      usesLocalCompatibilityMode(request) ? "--kavrin-quicktime-verify-local" : "--kavrin-quicktime-verify";
  for (const auto& path : paths) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // The dot must come after the last slash: in "x.mp4/noext" it belongs to the folder and is no
    // ending.
    const bool mp4 = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                     asciiLower(std::string_view(path).substr(dot)) == ".mp4";
    if (!mp4) return std::unexpected(Error("QuickTime-Abschlussprüfung \u2013 die Ausgabedatei hat keine MP4-Endung."));
    // The plug-in already checked this very file in the same mode.
    if (recordedAsVerified(record, path, request)) continue;
    // statusIsAnswer brings a non-zero exit back as output instead of an error, which the verdict
    // needs to read the probe's lines. The two limits differ: limit applies to the probe's own
    // time, the other to the clock.
    auto verdict = quickTimeFinalProbeVerdict(runTool({.program = std::string(executable),
                                                       .args = {flag, path},
                                                       .token = ctx,
                                                       .limit = kPlaybackCheckClockLimit,
                                                       .ownTimeLimit = limit,
                                                       .waitDelay = std::chrono::seconds(1),
                                                       .statusIsAnswer = true}));
    if (!verdict) return verdict;
  }
  return {};
}

std::expected<MP4CompatibilityArgs, Error> platformMP4DownloadArgs(const AppTestSeams& seams,
                                                                   std::string_view stagingDir,
                                                                   const DownloadRequest& request) {
  if (!takesMP4CompatibilityPath(request)) return MP4CompatibilityArgs{};
  auto exe = programExecutablePath(seams);
  if (!exe) return std::unexpected(quickTimeSystemError(kProgramPathLabel, exe.error()));
  return mp4DownloadArgsForExecutable(*exe, stagingDir, request);
}

std::expected<void, Error> verifyPlatformMP4Outputs(const AppTestSeams& seams, const CancelToken& ctx,
                                                    const std::vector<std::string>& paths,
                                                    const DownloadRequest& request, std::string_view record) {
  // Asked before the program's path, so a job without files gets this error even when the path
  // cannot be found.
  if (paths.empty()) return std::unexpected(noFinishedFileError());
  auto exe = programExecutablePath(seams);
  if (!exe) return std::unexpected(quickTimeSystemError(kProgramPathLabel, exe.error()));
  return verifyPlatformMP4OutputsWith(playbackCheckProgram(*exe), ctx, paths, request, kPlaybackCheckLimit, record);
}

std::expected<void, Error> verifyPlatformMP4Outputs(const CancelToken& ctx, const std::vector<std::string>& paths,
                                                    const DownloadRequest& request, std::string_view record) {
  if (paths.empty()) return std::unexpected(noFinishedFileError());
  auto exe = runningExecutablePath();
  if (!exe) return std::unexpected(quickTimeSystemError(kProgramPathLabel, exe.error()));
  return verifyPlatformMP4OutputsWith(playbackCheckProgram(*exe), ctx, paths, request, kPlaybackCheckLimit, record);
}

}  // namespace kavrin
