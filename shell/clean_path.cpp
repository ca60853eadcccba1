#include "shell/clean_path.h"

#include "shell/unicode_text.h"

#include <vector>

namespace kavrin {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  if (rooted) out.push_back('/');
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out.push_back('/');
    out.append(parts[k]);
  }
  if (out.empty()) return ".";
  return out;
}

namespace {

bool spaceAt(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {  // most text is ASCII: no decoding needed
    length = 1;
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
  }
  DecodedRune r = decodeRuneAt(text, pos);
  length = r.length;
  return r.valid && isUnicodeSpace(r.cp);
}

}  // namespace

std::string trimSpace(std::string_view text) {
  std::size_t begin = 0;
  std::size_t len = 0;
  while (begin < text.size() && spaceAt(text, begin, len)) begin += len;
  // Find the end of the last non-space code point.
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    bool space = spaceAt(text, pos, len);
    pos += len;
    if (!space) end = pos;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace kavrin
