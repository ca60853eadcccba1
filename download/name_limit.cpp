/*
 * Measures how many bytes a folder allows for a file name, subtracts what is appended after the
 * base name, and shortens a base name to what remains. folderNameMax supplies the limits, the two
 * budget functions turn them into a budget, and fitFileBaseName applies it with cutUtf8. Sizes are
 * bytes, not characters, so 84 CJK characters already take 252.
 */
#include "download/name_limit.h"

#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/clean_path.h"
#include "text/ascii_text.h"

namespace kavrin {

namespace {

constexpr std::string_view kSeparator = " - ";

bool isTrimmedAtCut(char c) { return c == ' ' || c == '.' || c == '\t'; }

}  // namespace

std::size_t folderNameMax(std::string_view folderText) {
  std::string folder = cleanPath(folderText);
  for (int depth = 0; depth < 64 && !folder.empty(); ++depth) {
    // pathconf also returns -1 for a limit it cannot determine and then leaves errno alone;
    // without the reset an old ENOENT would send the loop on to the parent.
    errno = 0;
    const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (max > 0) return static_cast<std::size_t>(max);
    if (errno != ENOENT && errno != ENOTDIR) break;
    const auto slash = folder.rfind('/');
    if (slash == std::string::npos || folder == "/") break;
    folder = slash == 0 ? std::string("/") : folder.substr(0, slash);
  }
  return kDefaultFileNameMax;
}

std::size_t outputBaseNameBudget(std::size_t nameMax, std::size_t formatIdBytes) {
  const std::size_t reserve =
      kToolNameTailReserve + (formatIdBytes > 0 ? formatIdBytes : kUnknownFormatIdBytes) + kNumberingReserve;
  // A tiny limit still leaves a name of some characters; the tool then
  // reports what does not fit.
  return nameMax > reserve + 16 ? nameMax - reserve : 16;
}

std::size_t jobBaseNameBudget(std::size_t stagingNameMax, std::size_t targetNameMax, std::size_t formatIdBytes,
                              std::string_view extension) {
  // The longer of the file's extension and the thumbnail's ".jpg".
  const std::size_t reserve = kNumberingReserve + 1 + std::max<std::size_t>(extension.size(), 3);
  const std::size_t published = targetNameMax > reserve + 16 ? targetNameMax - reserve : 16;
  return std::min(outputBaseNameBudget(stagingNameMax, formatIdBytes), published);
}

std::string cutUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // text[end] is the first byte dropped; in "aÄb" cut to 2 it is the second byte of Ä, so end
  // moves back to 1.
  std::size_t end = maxBytes;
  // Back to the first byte of the sequence the cut falls into.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

std::string fitFileBaseName(std::string_view base, std::size_t budget) {
  if (base.size() <= budget) return std::string(base);
  const std::size_t excess = base.size() - budget;
  // The parts between separators; the longest one gives up the bytes.
  std::size_t bestStart = 0, bestSize = 0;
  for (std::size_t start = 0;;) {
    const std::size_t sep = base.find(kSeparator, start);
    const std::size_t end = sep == std::string_view::npos ? base.size() : sep;
    if (end - start > bestSize) {
      bestStart = start;
      bestSize = end - start;
    }
    if (sep == std::string_view::npos) break;
    start = sep + kSeparator.size();
  }
  std::string out;
  // With 9 bytes of prefix, a 300-byte title, 7 of quality and a budget of 183, the excess is 133
  // and the title may keep 167. A longest part no bigger than the excess would vanish, so the
  // whole name is cut at its end instead.
  if (bestSize > excess) {
    std::string part = cutUtf8(base.substr(bestStart, bestSize), bestSize - excess);
    while (!part.empty() && isTrimmedAtCut(part.back())) part.pop_back();
    if (!part.empty()) {
      out = std::string(base.substr(0, bestStart)) + part + std::string(base.substr(bestStart + bestSize));
    }
  }
  if (out.empty() || out.size() > budget) out = cutUtf8(base, budget);
  while (!out.empty() && isTrimmedAtCut(out.back())) out.pop_back();
  // A cut of nothing but blanks and dots is returned untrimmed.
  return out.empty() ? cutUtf8(base, budget) : out;
}

}  // namespace kavrin
