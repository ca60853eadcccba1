/*
 * Turns a manifest and the tool's output lines into lists of finished media files. Both readers go
 * the same way: take a path text, clean it, resolve it against the canonical folder, keep it if it
 * is a media file directly inside that folder, and drop repeats by cleaned path. An entry that
 * fails a check is skipped without an error, so the rest still counts. The remaining helpers pull
 * path texts out of a line, merge lists and collect base names.
 */
#include "download/final_media.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clean_path.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/unique_fd.h"
#include "library/file_identity.h"
#include "library/path_containment.h"
#include "media/file_classification.h"
#include "text/ascii_text.h"
#include "text/media_extensions.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

bool isMediaFile(const std::string& path) { return classifyLibraryFile(path).isMedia(); }

// The lines of the joined output text.
template <typename Fn>
void forEachLine(std::string_view output, Fn&& fn) {
  // A final line break adds no empty line: "a\n" calls `fn` once, with "a". Empty lines in between
  // are passed on.
  while (!output.empty()) {
    const auto nl = output.find('\n');
    fn(output.substr(0, nl));
    if (nl == std::string_view::npos) break;
    output.remove_prefix(nl + 1);
  }
}

}  // namespace

// Scans left to right in pairs: `"a" to 'b'` gives a and b. An opening mark without a partner ends
// the search, and an empty pair gives an empty text.
std::vector<std::string> quotedPathCandidates(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    const auto open = text.find_first_of("\"'");
    if (open == std::string_view::npos) break;
    // Only the same kind of mark closes, so an apostrophe inside double quotes stays part of the
    // path.
    const auto close = text.find(text[open], open + 1);
    if (close == std::string_view::npos) break;
    out.emplace_back(text.substr(open + 1, close - open - 1));
    text.remove_prefix(close + 1);
  }
  return out;
}

// Adds up three searches without comparing their finds: "Writing metadata to: /t/a.mp4" yields its
// path twice, once by the marker and once by the last " to: ". Callers have to remove repeats and
// check each text.
std::vector<std::string> downloadPathCandidatesFromLine(std::string_view rawLine) {
  const std::string_view line = trimView(rawLine);
  if (line.empty()) return {};
  std::vector<std::string> out = quotedPathCandidates(line);
  // Markers are ASCII: an ASCII lower-cased copy keeps every byte's place.
  const std::string lower = asciiLower(line);
  // Both views must cover the same bytes, since a position found in the lower-cased one cuts the
  // other. From "12 to: /t/a.jpg" it keeps "/t/a.jpg"; 5 is the length of " to: ".
  auto afterLastTo = [](std::string_view text, std::string_view lowerText) -> std::string_view {
    const auto to = lowerText.rfind(" to: ");
    return to == std::string_view::npos ? text : text.substr(to + 5);
  };
  static constexpr std::string_view kMarkers[] = {
      "destination:",      "merging formats into", "writing video thumbnail",
      "writing thumbnail", "writing metadata to:", "deleting original file"};
  for (std::string_view marker : kMarkers) {
    const auto at = lower.find(marker);
    if (at == std::string::npos) continue;
    const std::size_t from = at + marker.size();
    const std::string_view rest = trimView(line.substr(from));
    // Trimming may have moved the start of `rest`, so its offset is taken from the pointers to cut
    // the same bytes out of the lower-cased copy.
    const std::string_view restLower =
        std::string_view(lower).substr(static_cast<std::size_t>(rest.data() - line.data()), rest.size());
    std::string_view picked = trimView(afterLastTo(rest, restLower));
    picked = trimPathCandidate(picked);
    if (!picked.empty()) out.emplace_back(picked);
  }
  if (const auto to = lower.rfind(" to: "); to != std::string::npos) {
    const std::string_view picked = trimPathCandidate(line.substr(to + 5));
    if (!picked.empty()) out.emplace_back(picked);
  }
  return out;
}

std::string finalMediaManifestPath(std::string_view stagingFolder) {
  return cleanPath(cleanPath(stagingFolder) + "/" + std::string(kFinalMediaManifestName));
}

// An unresolvable target or an unreadable manifest gives an empty list. Each line is one JSON
// string.
std::vector<std::string> finalMediaPathsFromManifest(std::string_view stagingFolder, std::string_view targetFolder) {
  std::vector<std::string> out;
  auto target = canonicalExistingFilesystemPath(targetFolder, true, false);
  if (!target) return out;
  const std::string manifest = finalMediaManifestPath(stagingFolder);
  // O_NOFOLLOW refuses to open the manifest if its name is a symbolic link.
  auto read = readSmallFile(manifest, kFinalMediaManifestMaxBytes, O_NOFOLLOW);
  if (!read) return out;
  const std::string& text = *read;

  std::set<std::string> seen;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    // Still includes a '\r', which therefore counts towards the limit: 65535 bytes plus the line
    // break just fit, 65536 fit only on a last line without one.
    std::string_view line = rest.substr(0, nl);
    // A line with its line break must fit the line buffer; a longer one
    // ends the reading.
    if (line.size() + (nl == std::string_view::npos ? 0 : 1) > kFinalMediaManifestMaxLine) break;
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const Json value = parseJsonText(line);
    if (!value.is_string()) continue;
    const std::string raw = value.get<std::string>();
    if (raw.empty()) continue;
    const std::string cleaned = cleanPath(raw);
    // "." would name the target folder itself.
    if (cleaned == ".") continue;
    auto canonical = canonicalExistingFilesystemPath(joinCleanPath(*target, cleaned), false, true);
    if (!canonical) continue;
    // Tested on the canonical path, so ".." in an entry cannot hide where it leads. A file in a
    // subfolder of the target is left out as well.
    if (!isPathWithinOrEqual(*canonical, *target) || !sameCleanPath(parentPath(*canonical), *target)) continue;
    if (!isMediaFile(*canonical)) continue;
    if (!seen.insert(cleanPath(*canonical)).second) continue;
    out.push_back(*canonical);
  }
  return out;
}

// The flag reports that a fitting line was seen, not that a file was found: it can be true with an
// empty list. With an unresolvable folder it is false whatever the output says.
std::pair<std::vector<std::string>, bool> concatOutputPaths(std::string_view output, std::string_view folderText,
                                                            JobTimeLimit since, bool acceptMovingLines) {
  std::vector<std::string> out;
  bool handled = false;
  auto folder = canonicalExistingFilesystemPath(folderText, true, false);
  if (!folder) return {out, false};
  std::set<std::string> seen;
  forEachLine(output, [&](std::string_view rawLine) {
    const std::string_view line = trimView(rawLine);
    const std::string lower = asciiLower(line);
    if (!lower.starts_with("[concat]")) return;
    std::vector<std::string> candidates;
    if (acceptMovingLines && lower.starts_with("[concat] moving ")) {
      constexpr std::string_view kTo = "\" to \"";
      // Searched from the right, so the same text inside the source name does not split the line
      // too early. The remainder still ends in the closing quote, which is removed next.
      if (const auto at = line.rfind(kTo); at != std::string_view::npos) {
        std::string_view target = line.substr(at + kTo.size());
        if (target.ends_with('"')) target.remove_suffix(1);
        candidates.emplace_back(target);
      }
    } else if (lower.find("destination:") != std::string::npos) {
      candidates = downloadPathCandidatesFromLine(line);
    } else {
      return;
    }
    // Set before the candidates are checked, so a line whose files all drop out still counts as
    // handled.
    handled = true;
    for (const auto& candidate : candidates) {
      const std::string cleaned = cleanPath(trimPathCandidate(candidate));
      if (cleaned == ".") continue;
      const std::string path = joinCleanPath(*folder, cleaned);
      struct stat st{};
      // lstat looks at the entry itself, so a symbolic link is skipped even if it points to a
      // regular file. This has to happen before the path is made canonical.
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // Keeps out files that the job's time limit does not count as recent, such as one left under
      // the same name by an earlier run.
      if (!isRecentFile(st, since)) continue;
      auto canonical = canonicalExistingFilesystemPath(path, false, true);
      if (!canonical || !sameCleanPath(parentPath(*canonical), *folder)) continue;
      if (!isMediaFile(*canonical)) continue;
      if (!seen.insert(cleanPath(*canonical)).second) continue;
      out.push_back(*canonical);
    }
  });
  return {out, handled};
}

// Repeats already within `list` stay; only additions are filtered. The cleaned form serves for
// comparing, while the path is appended as it was given.
std::vector<std::string> appendUniqueFinalMediaPaths(std::vector<std::string> list,
                                                     const std::vector<std::vector<std::string>>& further) {
  std::set<std::string> seen;
  for (const auto& path : list) seen.insert(cleanPath(path));
  for (const auto& more : further) {
    for (const auto& path : more) {
      if (seen.insert(cleanPath(path)).second) list.push_back(path);
    }
  }
  return list;
}

void addFinalMediaBaseNames(JobNameSet& names, const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    const std::string_view stem = fileStem(fileNameOf(path));
    // Trimming serves only the blank test; the stem goes in with its spaces, as it stands in the
    // file name.
    if (!trimView(stem).empty()) names.insert(std::string(stem));
  }
}

}  // namespace kavrin
