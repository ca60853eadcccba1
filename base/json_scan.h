#pragma once

// A JSON text read piece by piece into the events of a SAX handler (the
// interface nlohmann's sax_parse calls), for documents too large to hold
// whole (the library's metadata cache): strict RFC 8259 as nlohmann reads
// it (a leading UTF-8 byte order mark passed over, strings of well-formed
// UTF-8 whose \u escapes pair their surrogates, an integer beyond 64 bits
// read as a double, a double beyond its range refused), with the same
// events, so that one handler serves both.

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8_lead.h"

namespace kavrin::json_scan {

// Where the text comes from. `fill` puts the next bytes into the buffer
// and answers how many: 0 at the end of the text, or when the text could
// not be read (`error` then says why).
class Input {
 public:
  virtual ~Input() = default;
  virtual std::size_t fill(char* buffer, std::size_t size) = 0;
  bool failed() const { return !error.empty(); }
  std::string error;
};

enum class Outcome { read, stopped, syntax, unreadable };

template <typename Events>
class Scanner {
 public:
  Scanner(Input& input, Events& events) : input_(input), events_(events) {}

  // `read`: the whole text was one document and every event was taken;
  // `stopped`: the handler refused an event; `syntax`: the text is no JSON
  // (`offset()` is where it stopped); `unreadable`: the input failed.
  Outcome run() {
    if (!skipByteOrderMark()) return failure();
    // Each open object or array: true for an object.
    std::vector<bool> open;
    for (;;) {
      // A value.
      int c = skipSpace();
      switch (c) {
        case '{':
          ++p_;
          if (!events_.start_object(static_cast<std::size_t>(-1))) return Outcome::stopped;
          c = skipSpace();
          if (c == '}') {
            ++p_;
            if (!events_.end_object()) return Outcome::stopped;
            break;
          }
          open.push_back(true);
          if (!key()) return lastOutcome_;
          continue;
        case '[':
          ++p_;
          if (!events_.start_array(static_cast<std::size_t>(-1))) return Outcome::stopped;
          c = skipSpace();
          if (c == ']') {
            ++p_;
            if (!events_.end_array()) return Outcome::stopped;
            break;
          }
          open.push_back(false);
          continue;
        case '"':
          ++p_;
          if (!string()) return failure();
          if (!events_.string(text_)) return Outcome::stopped;
          break;
        case 't':
          if (!literal("true")) return failure();
          if (!events_.boolean(true)) return Outcome::stopped;
          break;
        case 'f':
          if (!literal("false")) return failure();
          if (!events_.boolean(false)) return Outcome::stopped;
          break;
        case 'n':
          if (!literal("null")) return failure();
          if (!events_.null()) return Outcome::stopped;
          break;
        default:
          if (c == '-' || (c >= '0' && c <= '9')) {
            if (!number()) return lastOutcome_;
            break;
          }
          return failure();
      }
      // After a value: a comma, or the end of what holds it.
      for (;;) {
        c = skipSpace();
        if (open.empty()) return c < 0 && !input_.failed() ? Outcome::read : failure();
        const bool object = open.back();
        if (c == ',') {
          ++p_;
          if (object && !key()) return lastOutcome_;
          break;
        }
        if (c != (object ? '}' : ']')) return failure();
        ++p_;
        open.pop_back();
        if (!(object ? events_.end_object() : events_.end_array())) return Outcome::stopped;
      }
    }
  }

  // Bytes taken from the input before the point where reading stopped.
  std::size_t offset() const { return consumed_ + static_cast<std::size_t>(p_ - buffer_.data()); }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  // The bytes a string holds as they are: printable ASCII but the quote and
  // the backslash.
  static constexpr auto kPlainInString = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
  }();

  Outcome failure() {
    lastOutcome_ = input_.failed() ? Outcome::unreadable : Outcome::syntax;
    return lastOutcome_;
  }

  // The next byte, without taking it; -1 at the end of the text.
  int peek() {
    if (p_ == end_ && !more()) return -1;
    return static_cast<unsigned char>(*p_);
  }

  bool more() {
    if (ended_) return false;
    if (buffer_.empty()) buffer_.resize(kPiece);
    consumed_ += static_cast<std::size_t>(p_ - buffer_.data());
    const std::size_t got = input_.fill(buffer_.data(), buffer_.size());
    p_ = buffer_.data();
    end_ = p_ + got;
    if (got == 0) ended_ = true;
    return got != 0;
  }

  int skipSpace() {
    for (;;) {
      while (p_ != end_) {
        const char c = *p_;
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return static_cast<unsigned char>(c);
        ++p_;
      }
      if (!more()) return -1;
    }
  }

  bool skipByteOrderMark() {
    if (peek() != 0xEF) return true;
    for (int expected : {0xEF, 0xBB, 0xBF}) {
      if (peek() != expected) return false;
      ++p_;
    }
    return true;
  }

  bool literal(std::string_view word) {
    for (char w : word) {
      if (peek() != static_cast<unsigned char>(w)) return false;
      ++p_;
    }
    return true;
  }

  // A key and its colon; the value follows.
  bool key() {
    if (skipSpace() != '"') return failure(), false;
    ++p_;
    if (!string()) return failure(), false;
    if (!events_.key(text_)) {
      lastOutcome_ = Outcome::stopped;
      return false;
    }
    if (skipSpace() != ':') return failure(), false;
    ++p_;
    return true;
  }

  // The rest of a string after its opening quote, into text_.
  bool string() {
    text_.clear();
    for (;;) {
      // Plain printable ASCII goes over in runs, one table look-up a byte.
      const char* run = p_;
      while (p_ != end_ && kPlainInString[static_cast<unsigned char>(*p_)]) ++p_;
      text_.append(run, static_cast<std::size_t>(p_ - run));
      const int c = peek();
      if (c < 0x20) return false;  // the end of the text, or a control character
      ++p_;
      if (c == '"') return true;
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c >= 0x80) {
        if (!utf8(c)) return false;
      } else {
        text_.push_back(static_cast<char>(c));
      }
    }
  }

  int hexDigit() {
    const int c = peek();
    if (c < 0) return -1;
    ++p_;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  int codeUnit() {
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexDigit();
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  bool escape() {
    const int c = peek();
    if (c < 0) return false;
    ++p_;
    switch (c) {
      case '"':
        text_.push_back('"');
        return true;
      case '\\':
        text_.push_back('\\');
        return true;
      case '/':
        text_.push_back('/');
        return true;
      case 'b':
        text_.push_back('\b');
        return true;
      case 'f':
        text_.push_back('\f');
        return true;
      case 'n':
        text_.push_back('\n');
        return true;
      case 'r':
        text_.push_back('\r');
        return true;
      case 't':
        text_.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    int code = codeUnit();
    if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (peek() != '\\') return false;
      ++p_;
      if (peek() != 'u') return false;
      ++p_;
      const int low = codeUnit();
      if (low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(code);
    return true;
  }

  void appendUtf8(int code) {
    if (code < 0x80) {
      text_.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      text_.push_back(static_cast<char>(0xC0 | (code >> 6)));
      text_.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      text_.push_back(static_cast<char>(0xE0 | (code >> 12)));
      text_.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      text_.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      text_.push_back(static_cast<char>(0xF0 | (code >> 18)));
      text_.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      text_.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      text_.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  // A character of several bytes whose first byte was taken: no overlong
  // form, no surrogate, nothing past U+10FFFF.
  bool utf8(int first) {
    const Utf8Lead lead = utf8Lead(first);
    if (lead.length == 0) return false;
    int low = lead.low;
    int high = lead.high;
    const int length = lead.length;
    text_.push_back(static_cast<char>(first));
    for (int i = 1; i < length; ++i) {
      const int c = peek();
      if (c < low || c > high) return false;
      ++p_;
      text_.push_back(static_cast<char>(c));
      low = 0x80;
      high = 0xBF;
    }
    return true;
  }

  // A number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  bool number() {
    text_.clear();
    auto digits = [&] {
      std::size_t n = 0;
      for (int c = peek(); c >= '0' && c <= '9'; c = peek()) {
        text_.push_back(static_cast<char>(c));
        ++p_;
        ++n;
      }
      return n;
    };
    if (peek() == '-') {
      text_.push_back('-');
      ++p_;
    }
    const int lead = peek();
    if (lead == '0') {
      text_.push_back('0');
      ++p_;
    } else if (digits() == 0) {
      return failure(), false;
    }
    bool integral = true;
    if (peek() == '.') {
      integral = false;
      text_.push_back('.');
      ++p_;
      if (digits() == 0) return failure(), false;
    }
    if (const int e = peek(); e == 'e' || e == 'E') {
      integral = false;
      text_.push_back(static_cast<char>(e));
      ++p_;
      if (const int sign = peek(); sign == '+' || sign == '-') {
        text_.push_back(static_cast<char>(sign));
        ++p_;
      }
      if (digits() == 0) return failure(), false;
    }
    const char* first = text_.data();
    const char* last = first + text_.size();
    if (integral) {
      if (text_[0] == '-') {
        std::int64_t value = 0;
        if (auto [at, ec] = std::from_chars(first, last, value); ec == std::errc() && at == last) {
          return taken(events_.number_integer(value));
        }
      } else {
        std::uint64_t value = 0;
        if (auto [at, ec] = std::from_chars(first, last, value); ec == std::errc() && at == last) {
          return taken(events_.number_unsigned(value));
        }
      }
    }
    // As strtod reads it in the C locale (whatever the program's locale
    // says of the decimal point): a value beyond a double's range is
    // refused, one below its smallest reads as zero or a subnormal.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* stop = nullptr;
    const double value = ::strtod_l(first, &stop, c);
    if (stop != last || !std::isfinite(value)) return failure(), false;
    return taken(events_.number_float(value, text_));
  }

  bool taken(bool accepted) {
    if (!accepted) lastOutcome_ = Outcome::stopped;
    return accepted;
  }

  Input& input_;
  Events& events_;
  std::vector<char> buffer_;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  std::size_t consumed_ = 0;
  bool ended_ = false;
  std::string text_;
  Outcome lastOutcome_ = Outcome::syntax;
};

}  // namespace kavrin::json_scan
