/*
 * Judges the files a self-test download left behind and writes the verdicts as checks into the
 * test's result. The file stage takes each library entry, probes it, compares entry and probe with
 * the expectations of the test case, and copies the measured values into a file record.
 * Expectations for single files are looked up by a normalised path key, so the maps must be filled
 * with keys from the same function. After the files comes a walk through the media folder for
 * unfinished downloads. A failed check does not stop the stage, but a failed probe does.
 */
#include "selftest/smoke_output_checks.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <re2/re2.h>

#include "analysis/log_quote.h"
#include "base/clean_path.h"
#include "media/library_identity.h"
#include "selftest/smoke_audio_checks.h"
#include "selftest/smoke_messages.h"
#include "text/ascii_text.h"
#include "text/name_cleaners.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

namespace fs = std::filesystem;

// Matches "01 - Name" and "012 - Name". One digit, four digits or a missing blank around the dash
// do not match.
const RE2& numberPrefixPattern() {
  static const RE2& pattern = *new RE2(R"(^\s*\d{2,3}\s+-\s+)");
  return pattern;
}

// Matches a title that is nothing but a track position, such as "2/5" or " 3 / 10 ". "3/10 Song"
// is a normal title.
const RE2& trackTitlePattern() {
  static const RE2& pattern = *new RE2(R"(^\s*\d+\s*/\s*\d+\s*$)");
  return pattern;
}

SmokeCheck fail(std::string name, std::string message) {
  return SmokeCheck{std::move(name), SmokeStatus::fail, std::move(message), ""};
}

SmokeCheck pass(std::string name, std::string message) {
  return SmokeCheck{std::move(name), SmokeStatus::pass, std::move(message), ""};
}

bool blank(std::string_view text) { return trimSpace(text).empty(); }

// Rounds to the nearest second by adding a half and truncating: 183.4 becomes 183 and 59.5 becomes
// 60. The duration limits and the file record both use this value, so a report cannot show a
// different number from the one that was judged.
std::int64_t roundedDuration(const SmokeMediaProbe& probe) {
  return static_cast<std::int64_t>(probe.DurationSeconds + 0.5);
}

// An empty part is found in any text, so callers test for an empty expectation first.
bool containsFold(std::string_view text, std::string_view part) {
  return toLowerText(text).find(toLowerText(part)) != std::string::npos;
}

// The first three are endings, but ".part-frag" may be followed by a fragment number, as in
// "clip.mp4.part-Frag12", and is therefore searched for anywhere in the name.
bool looksLikeRemainder(const std::string& name) {
  const std::string lower = asciiLower(name);
  return lower.ends_with(".part") || lower.ends_with(".ytdl") || lower.ends_with(".tmp") ||
         lower.find(".part-frag") != std::string::npos;
}

// Adds exactly one check, pass or fail. The entry must name a source and a provider other than
// "local", whatever the test case asks for.
void sourceCheck(std::vector<SmokeCheck>& checks, const SmokeTestCase& test, const LibraryFileEntry& entry) {
  const std::string& name = entry.Name;
  const std::string s = trimSpace(entry.Source);
  const std::string p = normalizeLibraryProvider(entry.Provider);
  const std::string t = normalizeLibraryProvider(test.source);
  const std::string e = librarySourceForProvider(t);
  // A test source that is empty, "local" or "generic" does not pin down a provider, so here the
  // entry may name whichever it likes. Otherwise the normalised names must be equal.
  const bool providerFits = t.empty() || t == "local" || t == "generic" || p == t;
  const bool sourceFits = e.empty() || equalFoldText(s, e);
  if (!s.empty() && !p.empty() && p != "local" && providerFits && sourceFits) {
    checks.push_back(pass("Quellenmetadaten", fmt::format("{}: {} · {}", name, p, s)));
  } else {
    checks.push_back(fail("Quellenmetadaten", fmt::format("{}: erwartet {} · {}, gefunden {} · {}", name, t, e, p, s)));
  }
}

// Gathers the missing parts first, so one check names them together instead of stopping at the
// first gap. An episode number of 0 or below counts as missing.
void episodeCheck(std::vector<SmokeCheck>& checks, const LibraryFileEntry& entry) {
  std::vector<std::string> missing;
  if (blank(entry.Series)) missing.emplace_back("Serie");
  if (blank(entry.Episode)) missing.emplace_back("Folgentitel");
  if (entry.EpisodeNumber <= 0) missing.emplace_back("Folgennummer");
  if (!missing.empty()) {
    checks.push_back(fail("Staffel/Folge", fmt::format("{}: {} fehlen", entry.Name, fmt::join(missing, ", "))));
  } else {
    checks.push_back(pass("Staffel/Folge", fmt::format("{}: {} · {}", entry.Name, entry.Series, entry.Episode)));
  }
}

}  // namespace

// Turns a path into the key used for comparing listings and for looking up expectations. Keys
// built in another way would miss, and the file would look new or without an expectation.
std::string smokeLibraryPathKey(std::string_view path) { return cleanPath(trimSpace(path)); }

// Compares by path alone: a file replaced under its old path is not new, even if its size or title
// changed. The result keeps the order of the current listing.
std::vector<LibraryFileEntry> newSmokeLibraryEntries(const std::vector<LibraryFileEntry>& previous,
                                                     const std::vector<LibraryFileEntry>& current) {
  std::set<std::string> known;
  for (const auto& entry : previous) known.insert(smokeLibraryPathKey(entry.Path));
  std::vector<LibraryFileEntry> out;
  for (const auto& entry : current) {
    if (!known.contains(smokeLibraryPathKey(entry.Path))) out.push_back(entry);
  }
  return out;
}

// Returns bare file names, so two folders holding the same left-over name give it twice. A folder
// that cannot be opened adds nothing, and if that is the top folder the list is empty.
std::vector<std::string> findSmokeRemainders(const std::string& folder) {
  std::vector<std::string> names;
  // Folder by folder: an entry or a folder that cannot be read is passed
  // over, and the rest of the walk still runs, so a left-over behind it is
  // still found.
  std::vector<fs::path> folders{fs::path(folder)};
  while (!folders.empty()) {
    const fs::path current = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator it(current, fs::directory_options::skip_permission_denied, ec);
    if (ec) continue;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      std::error_code typeError;
      // A link is reported like any file: only real folders are entered.
      const fs::file_status status = it->symlink_status(typeError);
      if (typeError) continue;
      // The status is that of the link itself, so a link to a folder does not count as a folder
      // and a circle of links cannot keep the walk going.
      if (fs::is_directory(status)) {
        folders.push_back(it->path());
        continue;
      }
      std::string name = it->path().filename().string();
      if (looksLikeRemainder(name)) names.push_back(std::move(name));
    }
  }
  // Directory order is unspecified, and sorting keeps the report text the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// Collects every finding instead of stopping at the first one. The stream check is added in any
// case and the source and episode checks whenever they are required; the other rules add an entry
// just for a failure. A limit of 0 or an empty text means that the test case sets no such
// expectation.
std::vector<SmokeCheck> verifySmokeFile(const SmokeTestCase& test, const LibraryFileEntry& entry,
                                        const SmokeMediaProbe& probe) {
  std::vector<SmokeCheck> checks;
  const SmokeTestExpectation& x = test.expected;
  const std::string& name = entry.Name;
  const bool video = test.mode == DownloadMode::video;
  const bool audio = test.mode == DownloadMode::audio;

  const LibraryFileType expectedType = audio ? LibraryFileType::audio : LibraryFileType::video;
  // One check comes out of this chain. A wrong library type is reported ahead of a missing stream.
  if (entry.Type != expectedType) {
    checks.push_back(fail(
        "Dateityp", fmt::format("{}: erwartet {}, gefunden {}", name, wireWord(expectedType), wireWord(entry.Type))));
  } else if (video && !probe.HasVideo) {
    checks.push_back(fail("Videostream", name + ": kein Videostream"));
  } else if (audio && !probe.HasAudio) {
    checks.push_back(fail("Audiostream", name + ": kein Audiostream"));
  } else {
    checks.push_back(pass("Medienstream", name));
  }
  // Stands apart from the chain above, so a video with neither picture nor sound gets two
  // failures.
  if (video && !probe.HasAudio) checks.push_back(fail("Video-Audiospur", name + ": keine Audiospur"));

  if (x.minSizeBytes > 0 && entry.SizeBytes < x.minSizeBytes) {
    checks.push_back(
        fail("Dateigröße", fmt::format("{}: {} Bytes, mindestens {} erwartet", name, entry.SizeBytes, x.minSizeBytes)));
  }
  // The limits see the rounded value: 59.5 seconds satisfies a minimum of 60, and 60.4 seconds
  // satisfies a maximum of 60.
  const std::int64_t duration = roundedDuration(probe);
  if (x.minDurationSeconds > 0 && duration < x.minDurationSeconds) {
    checks.push_back(
        fail("Dauer", fmt::format("{}: {}s, mindestens {}s erwartet", name, duration, x.minDurationSeconds)));
  }
  if (x.maxDurationSeconds > 0 && duration > x.maxDurationSeconds) {
    checks.push_back(
        fail("Dauer", fmt::format("{}: {}s, höchstens {}s erwartet", name, duration, x.maxDurationSeconds)));
  }
  if (video) {
    // The probe leaves the height at 0 when it found no picture size, and that fails any minimum
    // set here.
    if (x.minHeight > 0 && probe.Height < x.minHeight) {
      checks.push_back(
          fail("Auflösung", fmt::format("{}: {}p, mindestens {}p erwartet", name, probe.Height, x.minHeight)));
    }
    if (x.maxHeight > 0 && probe.Height > x.maxHeight) {
      checks.push_back(
          fail("Auflösung", fmt::format("{}: {}p, höchstens {}p erwartet", name, probe.Height, x.maxHeight)));
    }
  }
  // A listing's container is the file's extension; the probe's format names
  // also count, so an .m4v file passes an expected mp4.
  if (const std::string container = trimSpace(x.container);
      !container.empty() && !equalFoldText(container, entry.Container) &&
      asciiLower(probe.FormatName).find(asciiLower(container)) == std::string::npos) {
    // Reached when neither source fits. The format names are searched as one text, so "mp4" is
    // found inside "mov,mp4,m4a,3gp,3g2,mj2" and passes.
    checks.push_back(fail("Container", fmt::format("{}: erwartet {}, gefunden {}", name, container, entry.Container)));
  }
  if (x.requireMetadata && blank(entry.Title)) checks.push_back(fail("Metadaten", name + ": Titelmetadaten fehlen"));
  if (test.playlistOrderNumbering && RE2::FullMatch(entry.Title, trackTitlePattern())) {
    checks.push_back(fail("Titelmetadaten", fmt::format("{}: Tracknummer {} hat den eingebetteten Titel überschrieben",
                                                        name, quoteForLog(trimSpace(entry.Title)))));
  }
  if (const std::string wanted = trimSpace(x.titleContains); !wanted.empty()) {
    // The file name stands in when the entry has no title, so the expected words can still be
    // found.
    const std::string& searched = entry.Title.empty() ? entry.Name : entry.Title;
    if (!containsFold(searched, wanted)) {
      checks.push_back(fail("Titel", fmt::format("{} enthält {} nicht", searched, quoteForLog(wanted))));
    }
  }
  if (x.requireThumbnail && blank(entry.ThumbnailPath)) {
    checks.push_back(fail("Thumbnail", name + ": Thumbnail fehlt"));
  }
  if (x.requireMetadata) sourceCheck(checks, test, entry);
  if (x.requireEpisodeMetadata) episodeCheck(checks, entry);
  if (const std::string wanted = trimSpace(x.collectionTitleContains);
      !wanted.empty() && !containsFold(entry.Album, wanted)) {
    checks.push_back(fail("Sammlungsmetadaten", fmt::format("{}: Sammlung {} enthält {} nicht", name,
                                                            quoteForLog(entry.Album), quoteForLog(wanted))));
  }
  // The pattern is anchored at the start, so a number later in the name does not satisfy
  // PartialMatch.
  if (test.playlistOrderNumbering && !RE2::PartialMatch(entry.Name, numberPrefixPattern())) {
    checks.push_back(fail("Playlist-Nummerierung", name + ": Nummernpräfix fehlt"));
  }
  return checks;
}

// Compares title and track number with what was expected for this one file. Without an expected
// track there is nothing to check and the list stays empty, even if a title was given.
std::vector<SmokeCheck> verifySmokeOrderedMetadata(const LibraryFileEntry& entry, const SmokeMediaProbe& probe,
                                                   const SmokeMetadataExpectation& expectation) {
  std::vector<SmokeCheck> checks;
  const std::string track = trimSpace(expectation.Track);
  if (track.empty()) return checks;
  const std::string& name = entry.Name;
  const std::string expectedTitle = trimSpace(expectation.Title);
  const std::string title = trimSpace(entry.Title);
  // A title that reads like "3/10" is already reported as overwritten.
  if (!expectedTitle.empty() && !title.empty() && !RE2::FullMatch(entry.Title, trackTitlePattern())) {
    // Both titles go through the same cleaning and are compared without regard to case, so
    // differences that the cleaning removes do not count.
    if (equalFoldText(cleanEmbeddedMetadataValue(expectedTitle), cleanEmbeddedMetadataValue(title))) {
      checks.push_back(pass("Titelmetadaten", fmt::format("{}: {}", name, entry.Title)));
    } else {
      checks.push_back(fail("Titelmetadaten", fmt::format("{}: erwartet {}, gefunden {}", name,
                                                          quoteForLog(expectedTitle), quoteForLog(entry.Title))));
    }
  }
  const std::string probeTrack = trimSpace(probe.Track);
  // The text must agree exactly after trimming: "2" does not match "2/5".
  if (probeTrack == track) {
    checks.push_back(pass("Tracknummer", fmt::format("{}: {}", name, probeTrack)));
  } else {
    checks.push_back(fail("Tracknummer", fmt::format("{}: erwartet {}, gefunden {}", name, quoteForLog(track),
                                                     quoteForLog(probe.Track))));
  }
  return checks;
}

// The return value tells whether every file could be probed, not whether the checks passed: true
// can go with failed checks in the result.
bool runSmokeFileStage(SmokeTestResult& result, const SmokeTestCase& test, const std::vector<LibraryFileEntry>& files,
                       const std::string& mediaFolder, SmokeFileExpectations& expectations,
                       const SmokeProbeFunction& probeMedia, const SmokeFormatsLookup& formats) {
  for (const LibraryFileEntry& entry : files) {
    auto probe = probeMedia(entry.Path);
    if (!probe) {
      result.checks.push_back(fail("ffprobe", smokeCleanMessage(probe.error().message())));
      // Checks and records of earlier files stay in the result, but the remaining files and the
      // search for left-overs are skipped.
      return false;
    }
    const std::string key = smokeLibraryPathKey(entry.Path);
    for (auto& c : verifySmokeFile(test, entry, *probe)) result.checks.push_back(std::move(c));
    const auto metadata = expectations.metadata.find(key);
    // A file without a stored expectation gets an empty one, whose empty track makes the function
    // return no checks.
    for (auto& c : verifySmokeOrderedMetadata(
             entry, *probe, metadata == expectations.metadata.end() ? SmokeMetadataExpectation{} : metadata->second)) {
      result.checks.push_back(std::move(c));
    }

    SmokeFileResult file;
    file.name = entry.Name;
    file.type = std::string(wireWord(entry.Type));
    file.container = entry.Container;
    file.sizeBytes = entry.SizeBytes;
    file.durationSeconds = roundedDuration(*probe);
    file.width = probe->Width;
    file.height = probe->Height;
    file.title = entry.Title;
    file.album = entry.Album;
    file.seasonNumber = entry.SeasonNumber;
    file.episodeNumber = entry.EpisodeNumber;
    file.track = probe->Track;
    file.thumbnail = !blank(entry.ThumbnailPath);
    file.audioCodec = probe->AudioCodec;
    file.audioBitrate = probe->AudioBitrate;
    if (auto quality = expectations.audioEncoderQuality.find(key); quality != expectations.audioEncoderQuality.end()) {
      file.audioEncoderQuality = quality->second;
    }

    if (test.mode == DownloadMode::audio) {
      result.checks.push_back(smokeAudioFileCheck(entry.Name, *probe, test));
      file.requestedAudioQuality = test.audioQuality;
    } else if (test.mode == DownloadMode::video) {
      auto expectation = expectations.video.find(key);
      // A video without a stored source analysis is a failure, not a skipped check, since there is
      // nothing to measure its quality against. Its requested, source, expected and actual quality
      // fields stay unset.
      if (expectation == expectations.video.end()) {
        result.checks.push_back(fail("Qualitätszuordnung", entry.Name + ": keine Quellanalyse zugeordnet"));
      } else {
        // The stored expectation goes to the check first and is copied into the record afterwards.
        // Keep that order, as the map is open to change in this function.
        result.checks.push_back(checkSmokeVideoQualityWithReanalysis(entry.Name, expectation->second, *probe, formats));
        file.requestedVideoQuality = expectation->second.Requested;
        file.sourceVideoQuality = expectation->second.SourceBest.Label;
        file.expectedVideoQuality = expectation->second.Expected;
        file.actualVideoQuality = actualSmokeVideoQuality(*probe);
      }
    }
    result.files.push_back(std::move(file));
  }

  // Runs once for the whole folder after the files are done, so left-overs are reported even when
  // the list of files is empty.
  const std::vector<std::string> remainders = findSmokeRemainders(mediaFolder);
  if (remainders.empty()) {
    result.checks.push_back(pass("Temporäre Dateien", "Keine .part-, .ytdl- oder .tmp-Reste."));
  } else {
    result.checks.push_back(fail("Temporäre Dateien", fmt::format("{}", fmt::join(remainders, ", "))));
  }
  return true;
}

}  // namespace kavrin
