#include "download/remainder_cleanup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <utf8proc.h>

#include "download/final_media.h"
#include "library/path_containment.h"
#include "platform/files/trash.h"
#include "shell/clean_path.h"
#include "text/ascii_text.h"
#include "text/media_extensions.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && asciiLower(text.substr(text.size() - suffix.size())) == suffix;
}

bool isMediaOrImageExtension(std::string_view ext) {
  return !ext.empty() && (isImageExtension(ext) || isMediaExtension(asciiLower(ext)));
}

// Removes one trailing remainder suffix of the tool; false when none ends the text.
bool stripRemainderSuffix(std::string_view& text) {
  for (std::string_view suffix : {".part", ".ytdl", ".tmp", ".temp"}) {
    if (endsWithNoCase(text, suffix)) {
      text.remove_suffix(suffix.size());
      return true;
    }
  }
  const auto frag = asciiLower(text).rfind(".part-frag");
  if (frag == std::string::npos) return false;
  const std::string_view digits = text.substr(frag + 10);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  text = text.substr(0, frag);
  return true;
}

// A format id as the tool writes it into a part file's name (".f137",
// ".fhls-1624", ".f0").
bool isFormatId(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// What follows the exact base name in a file of the job's.
bool isToolSuffixOfJobFile(std::string_view rest) {
  if (!rest.starts_with('.')) return false;
  int stripped = 0;
  while (stripRemainderSuffix(rest)) ++stripped;
  if (rest.empty()) return stripped > 0;  // "Clip.part"
  const std::string_view ext = fileExtension(rest);
  if (!isMediaOrImageExtension(ext)) return false;
  const std::string_view middle = rest.substr(0, rest.size() - ext.size());
  if (middle.empty()) return stripped > 0;  // "Clip.mp4.part"; "Clip.mp4" is the finished file
  // "Clip.temp.mp4" (a post-processor's work file) and "Clip.f137.mp4" (one
  // format of a split download, with or without further suffixes).
  if (asciiLower(middle) == ".temp") return true;
  return middle.size() > 2 && (middle[1] == 'f' || middle[1] == 'F') && isFormatId(middle.substr(2));
}

bool lstatOk(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

bool isLetterOrDigit(char32_t cp) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
      return true;
    default:
      return false;
  }
}

bool containsEither(const std::string& a, const std::string& b) {
  return a.find(b) != std::string::npos || b.find(a) != std::string::npos;
}

}  // namespace

bool isJobRemainderForBaseName(std::string_view rawName, const JobNameSet& names) {
  const std::string_view name = trimView(rawName);
  if (name.empty()) return false;
  for (const std::string& base : names) {
    if (trimView(base).empty()) continue;
    // A thumbnail written beside the media.
    if (hasImageExtension(name) && fileStem(name) == base) return true;
    // The base name exactly (Linux names are case-sensitive: "clip" is
    // another job's), then the tool's own suffixes.
    if (name.size() > base.size() && name.starts_with(base) && isToolSuffixOfJobFile(name.substr(base.size()))) {
      return true;
    }
  }
  return false;
}

void cleanupRecentDownloadRemaindersInternal(std::string_view folderText, JobTimeLimit since, const JobNameSet& names) {
  if (trimView(folderText).empty() || names.empty()) return;
  const std::string folder = cleanPath(trimView(folderText));
  for (const FolderEntry& entry : listFolderEntries(folder)) {
    if (entry.isFolder || !isJobRemainderForBaseName(entry.name, names)) continue;
    const std::string path = joinCleanPath(folder, entry.name);
    struct stat st {};
    if (!lstatOk(path, st) || S_ISDIR(st.st_mode) || !isRecentFile(st, since)) continue;
    (void)deletePathToTrashWithRetry(path);
  }
  removeDirIfEmpty(joinCleanPath(folder, "_thumbs"));
}

std::optional<std::set<std::string>> protectedFinalMediaExtensions(const DownloadRequest& request) {
  const std::string mode = toLowerText(trimView(request.mode));
  auto dotted = [](std::string_view format) {
    std::string ext = toLowerText(trimView(format));
    if (!ext.empty() && !ext.starts_with('.')) ext.insert(ext.begin(), '.');
    return ext;
  };
  if (mode == "audio") {
    std::string ext = dotted(request.audioFormat);
    if (ext.empty()) ext = ".mp3";
    if (!isMediaExtension(ext)) return std::nullopt;
    return std::set<std::string>{ext};
  }
  if (mode == "video") {
    std::set<std::string> out{".mp4", ".mkv", ".webm", ".avi", ".mov", ".m4v"};
    if (std::string ext = dotted(request.videoFormat); !ext.empty() && isMediaExtension(ext)) out.insert(ext);
    return out;
  }
  return std::nullopt;
}

void cleanupRecentAudioSourceContainersForRequest(std::string_view output, std::string_view folderText,
                                                  JobTimeLimit since, const std::vector<std::string>& expected,
                                                  const DownloadRequest& request) {
  if (!equalFoldText(trimView(request.mode), "audio")) return;
  const auto finals = protectedFinalMediaExtensions(request);
  if (!finals || finals->empty()) return;
  const std::string folder = cleanPath(trimView(folderText));
  if (trimView(folderText).empty() || folder == ".") return;
  const JobNameSet named = outputFileNamesFromDownloadOutput(output, folder);
  // The job's own names: what it expected and what the tool said it wrote.
  const JobNameSet jobNames = jobMediaBaseNames(output, folder, expected);

  struct Candidate {
    std::string name, base;
  };
  std::set<std::string> finalBases;
  std::vector<Candidate> candidates;
  for (const FolderEntry& entry : listFolderEntries(folder)) {
    if (entry.isFolder) continue;
    struct stat st {};
    if (!lstatOk(joinCleanPath(folder, entry.name), st) || S_ISDIR(st.st_mode)) continue;
    const std::string ext = asciiLower(fileExtension(entry.name));
    if (!isMediaExtension(ext)) continue;
    std::string base = jobBaseNameFromFileName(entry.name);
    if (base.empty() || !jobNames.contains(base)) continue;
    const bool fromOutput = named.contains(entry.name);
    if (finals->contains(ext)) {
      finalBases.insert(std::move(base));
    } else if (fromOutput || isRecentFile(st, since)) {
      candidates.push_back({entry.name, std::move(base)});
    }
  }
  for (const auto& c : candidates) {
    // Only beside the job's finished audio file of the same name.
    if (finalBases.contains(c.base)) (void)deletePathToTrashWithRetry(joinCleanPath(folder, c.name));
  }
}

std::string normalizeJobCompareKey(std::string_view text) {
  const std::string lower = toLowerText(trimView(text));
  std::string out;
  bool pendingBlank = false;
  for (std::size_t pos = 0; pos < lower.size();) {
    const DecodedRune r = decodeRuneAt(lower, pos);
    if (r.valid && isLetterOrDigit(r.cp)) {
      if (pendingBlank && !out.empty()) out.push_back(' ');
      pendingBlank = false;
      out.append(lower, pos, r.length);
    } else {
      pendingBlank = true;
    }
    pos += r.length;
  }
  return out;
}

std::vector<std::string> comparableJobNameVariants(std::string_view rawText) {
  std::vector<std::string> out;
  std::vector<std::string> keys;
  const std::string_view text = trimView(rawText);
  if (text.empty()) return out;
  auto offer = [&](std::string_view value) {
    // The variant trim set: hyphen, en dash, em dash, bar and blank.
    for (bool changed = true; changed;) {
      changed = false;
      for (std::string_view cut : {"-", "\u2013", "\u2014", "|", " "}) {
        if (value.starts_with(cut)) {
          value.remove_prefix(cut.size());
          changed = true;
        }
        if (value.ends_with(cut)) {
          value.remove_suffix(cut.size());
          changed = true;
        }
      }
    }
    value = trimView(value);
    if (value.empty()) return;
    std::string key = normalizeJobCompareKey(value);
    if (key.size() < 8 || std::find(keys.begin(), keys.end(), key) != keys.end()) return;
    keys.push_back(std::move(key));
    out.emplace_back(value);
  };
  offer(text);
  for (std::string_view separator : {" - ", " \u2013 ", " \u2014 "}) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) continue;
    const std::string_view after = trimView(text.substr(at + separator.size()));
    if (after.empty() || after.starts_with('|')) continue;
    offer(after);
  }
  return out;
}

bool jobBaseLooksRelated(std::string_view base, std::string_view title, const std::vector<std::string>& expected) {
  const std::string baseKey = normalizeJobCompareKey(base);
  if (baseKey.empty()) return false;
  auto variantsMatch = [&](std::string_view text) {
    for (const auto& variant : comparableJobNameVariants(text)) {
      if (containsEither(normalizeJobCompareKey(variant), baseKey)) return true;
    }
    return false;
  };
  for (const auto& name : expected) {
    const std::string_view trimmed = trimView(name);
    if (trimmed.empty()) continue;
    if (equalFoldText(base, trimmed)) return true;
    if (variantsMatch(trimmed)) return true;
  }
  return variantsMatch(title);
}

void cleanupFailedDownloadRemainders(std::string_view output, std::string_view folder, JobTimeLimit startTime,
                                     const std::vector<std::string>& expected, const DownloadRequest& request) {
  // A failed run may have left files a little before its own start time
  // (a paused run continued): count the last 15 minutes as well.
  JobTimeLimit since = startTime;
  if (startTime != JobTimeLimit{}) since = std::min(startTime, std::chrono::system_clock::now() - kFailedRunWindow);
  for (int pass = 0; pass < kFailedRunPasses; ++pass) {
    // Only the job's own names: what it expected and what the tool named.
    const JobNameSet names = jobMediaBaseNames(output, folder, expected);
    cleanupRecentDownloadRemaindersInternal(folder, since, names);
    cleanupRecentAudioSourceContainersForRequest(output, folder, since, expected, request);
    if (pass + 1 < kFailedRunPasses) std::this_thread::sleep_for(kFailedRunPause);
  }
}

std::expected<std::int64_t, Error> CleanupIncompleteDownloads(App& /*app*/, std::string folder) {
  const std::string_view trimmed = trimView(folder);
  if (trimmed.empty()) return 0;
  const std::string path = cleanPath(trimmed);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return 0;
    return std::unexpected(Error::fromErrno("stat " + path, errno));
  }
  return 0;
}

}  // namespace kavrin
