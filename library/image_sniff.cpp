/*
 * Tells an image's type from its first bytes: the table is tried from top to bottom and the first
 * signature that fits gives the answer, with an empty string when none does.
 */
#include "library/image_sniff.h"

#include <array>

namespace kavrin {
namespace {

struct ImagePattern {
  std::string_view pattern;
  std::string_view mask;
  std::string_view type;
};

using namespace std::string_view_literals;

// The sv suffix keeps the zero bytes inside a pattern. Pattern and mask need equal length. A mask
// byte of zero ignores the input there, as for the four bytes after "RIFF", and needs a zero in
// the pattern.
constexpr std::array kImagePatterns = {
    ImagePattern{"\x00\x00\x01\x00"sv, "\xFF\xFF\xFF\xFF"sv, "image/x-icon"sv},
    ImagePattern{"\x00\x00\x02\x00"sv, "\xFF\xFF\xFF\xFF"sv, "image/x-icon"sv},
    ImagePattern{"BM"sv, "\xFF\xFF"sv, "image/bmp"sv},
    ImagePattern{"GIF87a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/gif"sv},
    ImagePattern{"GIF89a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/gif"sv},
    ImagePattern{"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
                 "image/webp"sv},
    ImagePattern{"\x89PNG\x0D\x0A\x1A\x0A"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/png"sv},
    ImagePattern{"\xFF\xD8\xFF"sv, "\xFF\xFF\xFF"sv, "image/jpeg"sv},
};

bool matches(std::string_view bytes, const ImagePattern& p) {
  // Too few bytes never match: WebP needs 14.
  if (bytes.size() < p.pattern.size()) return false;
  for (std::size_t i = 0; i < p.pattern.size(); ++i) {
    if ((static_cast<unsigned char>(bytes[i]) & static_cast<unsigned char>(p.mask[i])) !=
        static_cast<unsigned char>(p.pattern[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string sniffImageContentType(std::string_view bytes) {
  for (const auto& p : kImagePatterns) {
    if (matches(bytes, p)) return std::string(p.type);
  }
  return {};
}

}  // namespace kavrin
