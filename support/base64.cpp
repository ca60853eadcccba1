/*
 * Converts bytes to Base64 text with "=" fill and back. Both directions pack a group of three
 * bytes or four symbols into one 24-bit number and handle the incomplete last group apart.
 * Decoding skips line breaks and gives nullopt for any other character outside the alphabet and
 * for a wrong or missing fill.
 */
#include "support/base64.h"

#include <array>
#include <cstdint>

namespace kavrin {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const std::array<std::int8_t, 256>& decodeTable() {
  static const std::array<std::int8_t, 256> table = [] {
    std::array<std::int8_t, 256> t{};
    // -1 marks characters that are no symbol, since 0 is the value of "A".
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
  }();
  return table;
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero bits. "M" (0x4D) gives the values 19 and 16, so "TQ=="; "Ma"
    // gives "TWE=".
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  const auto& table = decodeTable();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::array<int, 4> group{};
  int filled = 0;  // symbols in the current group
  int fill = 0;    // "=" seen so far
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      // Fill completes the last group: after two or three symbols only.
      if (filled + fill < 2) return std::nullopt;
      // With two symbols in the group a third "=" makes five places and is refused; with three
      // symbols the second one is.
      ++fill;
      if (filled + fill > 4) return std::nullopt;
      continue;
    }
    if (fill > 0) return std::nullopt;  // a symbol after the fill
    const int v = table[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    group[filled++] = v;
    if (filled == 4) {
      const std::uint32_t n = (group[0] << 18) | (group[1] << 12) | (group[2] << 6) | group[3];
      out.push_back(static_cast<char>((n >> 16) & 0xFF));
      out.push_back(static_cast<char>((n >> 8) & 0xFF));
      out.push_back(static_cast<char>(n & 0xFF));
      // Only the count is reset; the old values in the group are overwritten before they are read
      // again.
      filled = 0;
    }
  }
  if (fill > 0) {
    // The group must be exactly complete with its fill.
    if (filled + fill != 4) return std::nullopt;
    // Two symbols carry 12 bits, of which 8 make a byte; three carry 18 and make two. The bits
    // left over are dropped unchecked, so "TR==" decodes to "M" just as "TQ==" does.
    const std::uint32_t n = (group[0] << 18) | (group[1] << 12) | (filled == 3 ? group[2] << 6 : 0);
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    if (filled == 3) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    return out;
  }
  // An open group without its fill is refused: "TQ" gives nullopt, while empty text gives an empty
  // string.
  if (filled != 0) return std::nullopt;
  return out;
}

}  // namespace kavrin
