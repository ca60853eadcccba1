#pragma once

// What a UTF-8 lead byte allows: how long its sequence is and the range of
// the byte after it (no overlong forms, no surrogates, nothing past
// U+10FFFF); every later byte is a plain continuation (0x80-0xBF).

namespace kavrin {

struct Utf8Lead {
  int length = 0;  // 0: not a lead byte of a well-formed sequence
  int low = 0x80;
  int high = 0xBF;
};

constexpr Utf8Lead utf8Lead(int first) {
  if (first >= 0xC2 && first <= 0xDF) return {2, 0x80, 0xBF};
  if (first >= 0xE0 && first <= 0xEF) return {3, first == 0xE0 ? 0xA0 : 0x80, first == 0xED ? 0x9F : 0xBF};
  if (first >= 0xF0 && first <= 0xF4) return {4, first == 0xF0 ? 0x90 : 0x80, first == 0xF4 ? 0x8F : 0xBF};
  return {};
}

}  // namespace kavrin
