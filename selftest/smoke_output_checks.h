#pragma once

// The file stage of a test: every downloaded file checked as the user would
// find it (type and streams, size, duration, height, container, embedded
// title and track, thumbnail, source and episode tags, collection name,
// numbering, audio encoding, video quality), one file result per file, and
// the search for temporary download files left in the media folder. Also the
// two helpers that attribute each new library file to its download.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "library/library_listing.h"
#include "selftest/smoke_manifest.h"
#include "selftest/smoke_media_probe.h"
#include "selftest/smoke_results.h"
#include "selftest/smoke_video_quality.h"

namespace kavrin {

// What a downloaded file's embedded tags must show.
struct SmokeMetadataExpectation {
  std::string Title;
  std::string Track;
};

// The path trimmed and cleaned lexically ("a//b/./c/" is "a/b/c"); case kept.
std::string smokeLibraryPathKey(std::string_view path);

// The entries of `current`, in its order, whose key is not in `previous`.
std::vector<LibraryFileEntry> newSmokeLibraryEntries(const std::vector<LibraryFileEntry>& previous,
                                                     const std::vector<LibraryFileEntry>& current);

// Names (not paths) of the files below `folder` that look like unfinished
// downloads (".part", ".ytdl", ".tmp", ".part-Frag"), sorted by byte value.
std::vector<std::string> findSmokeRemainders(const std::string& folder);

std::vector<SmokeCheck> verifySmokeFile(const SmokeTestCase& test, const LibraryFileEntry& entry,
                                        const SmokeMediaProbe& probe);
std::vector<SmokeCheck> verifySmokeOrderedMetadata(const LibraryFileEntry& entry, const SmokeMediaProbe& probe,
                                                   const SmokeMetadataExpectation& expectation);

// What the download stage learnt per file, keyed by smokeLibraryPathKey.
struct SmokeFileExpectations {
  std::map<std::string, SmokeVideoQualityExpectation> video;  // mode "video"
  std::map<std::string, std::string> audioEncoderQuality;     // mode "audio"
  std::map<std::string, SmokeMetadataExpectation> metadata;
};

using SmokeProbeFunction = std::function<std::expected<SmokeMediaProbe, Error>(const std::string& path)>;

// Checks the listed files in listing order and then the media folder for
// remainders, adding checks and file results to `result`. A failed probe
// adds "ffprobe" and ends the stage at once (no later file, no remainder
// check); answers false then.
bool runSmokeFileStage(SmokeTestResult& result, const SmokeTestCase& test, const std::vector<LibraryFileEntry>& files,
                       const std::string& mediaFolder, SmokeFileExpectations& expectations,
                       const SmokeProbeFunction& probe, const SmokeFormatsLookup& formats);

}  // namespace kavrin
