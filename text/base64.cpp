/*
 * Turns bytes into Base64 text and back, in the standard alphabet and in the URL one. Both
 * encoders share one routine and differ only in the alphabet and the fill they pass to it. The
 * decoders are separate: the standard one collects groups of four symbols through a lookup table
 * and settles the fill at the end, while the URL one runs a bit buffer. Refused text gives
 * nullopt, and the bytes decoded so far are dropped.
 */
#include "text/base64.h"

#include <array>
#include <cstdint>

namespace kavrin {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURLAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Built once, on the first call, from the standard alphabet; -1 marks a byte that is no symbol,
// which the decoder tells from the valid value 0 ("A").
const std::array<std::int8_t, 256>& decodeTable() {
  static const std::array<std::int8_t, 256> table = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
  }();
  return table;
}

// Groups of three bytes as four symbols of the alphabet; a last short group
// as two or three symbols, filled up with "=" when `fill` asks for it.
std::string encodeWith(std::string_view bytes, const char* alphabet, bool fill) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 symbols.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts keep a byte of 0x80 or more from being sign-extended over its neighbours' bits.
    const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    out.push_back(alphabet[(n >> 6) & 63]);
    out.push_back(alphabet[n & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero bits: "f" is 0x660000, whose first two symbols are 25 and
    // 32, "Zg".
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    if (rest == 2) out.push_back(alphabet[(n >> 6) & 63]);
    if (fill) out.append(rest == 2 ? "=" : "==");
  }
  return out;
}

}  // namespace

std::string encodeBase64(std::string_view bytes) { return encodeWith(bytes, kAlphabet, true); }

std::string encodeBase64URL(std::string_view bytes) { return encodeWith(bytes, kURLAlphabet, false); }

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
      filled = 0;
    }
  }
  if (fill > 0) {
    // The group must be exactly complete with its fill.
    if (filled + fill != 4) return std::nullopt;
    // The group's last symbol carries spare low bits, which fall outside the bytes taken: "Zg=="
    // gives 0x660000 and only its top byte, "f", is kept.
    const std::uint32_t n = (group[0] << 18) | (group[1] << 12) | (filled == 3 ? group[2] << 6 : 0);
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    if (filled == 3) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    return out;
  }
  // Without fill the text must end on a whole group, so a bare "Zg" is refused here.
  if (filled != 0) return std::nullopt;
  return out;
}

std::optional<std::string> decodeBase64URL(std::string_view text) {
  // One symbol left over holds 6 bits, too few for a byte; two or three left over hold one or two
  // bytes.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '-') {
      v = 62;
    } else if (c == '_') {
      v = 63;
    } else {
      return std::nullopt;  // padding, "+", "/" and everything else
    }
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // At most 6 bits wait from before, so a symbol completes at most one byte. In "Zg" the second
    // symbol makes 12 bits: the top 8 are "f" and 4 stay behind, dropped at the end. Bytes already
    // written are never cleared from the buffer; the mask hides them.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace kavrin
