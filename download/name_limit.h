#pragma once

// Output names that fit the file system. A job writes more than its final
// name: the tool's intermediate files carry a format id, ".part", ".temp",
// ".ytdl" and fragment numbers after the base name, the thumbnail its own
// extension, and publishing may add " (n)". A base name is therefore kept
// short enough that the longest of these still fits the folder's name
// limit; a longer one is cut on a UTF-8 boundary.

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrin {

// The name limit where a folder cannot tell its own (bytes).
inline constexpr std::size_t kDefaultFileNameMax = 255;
// Room for what follows the base name: ".f<format id>.<ext>.part-Frag<n>.part"
// is the longest the tool writes, that is this much and the format id, and
// " (n)" what publishing adds.
inline constexpr std::size_t kToolNameTailReserve = 28;
// A format id of unknown length is taken to be this long (streaming
// sources' ids mostly stay well under it; an HLS rendition's NAME can make
// one far longer, which the analysis then reports).
inline constexpr std::size_t kUnknownFormatIdBytes = 36;
inline constexpr std::size_t kToolNameSuffixReserve = kToolNameTailReserve + kUnknownFormatIdBytes;
inline constexpr std::size_t kNumberingReserve = 8;

inline constexpr std::string_view kFileNameTooLongText =
    "Der Dateiname ist für das Dateisystem zu lang. Bitte ein kürzeres Dateimuster wählen.";

// The longest file name the folder accepts (its nearest existing folder
// when it does not exist yet), kDefaultFileNameMax when unknown.
std::size_t folderNameMax(std::string_view folder);

// The bytes a base name may take in a folder with that name limit, when the
// longest format id the tool may write is `formatIdBytes` long (0: not known).
std::size_t outputBaseNameBudget(std::size_t nameMax, std::size_t formatIdBytes = 0);

// The bytes a job's base name may take: the tool's files (intermediate
// names with a format id) are written in the staging folder and must fit
// its limit; only the published file (with " (n)" and its extension, or a
// thumbnail's) goes into the target folder and must fit that one's. The
// filename preview and the job take the name from here alike.
std::size_t jobBaseNameBudget(std::size_t stagingNameMax, std::size_t targetNameMax, std::size_t formatIdBytes,
                              std::string_view extension);

// The text cut to at most `maxBytes` without splitting a UTF-8 sequence.
std::string cutUtf8(std::string_view text, std::size_t maxBytes);

// The base name itself when it fits `budget` bytes; otherwise its longest
// part between " - " separators (the title, as a rule) is cut by what is
// too much, so prefixes, artist and quality stay readable, and the cut end
// is trimmed of blanks and dots. A name without such a part is cut at its
// end.
std::string fitFileBaseName(std::string_view base, std::size_t budget);

}  // namespace kavrin
