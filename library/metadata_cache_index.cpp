// The cache file read by folder: a file of the current version is split
// into its entries' JSON texts by key, and only the entries of the folders
// a caller works in are decoded. A listing then pays for its own folder,
// not for every folder the program ever listed; the other entries go back
// into the file as the text they were read as.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/json.h"
#include "base/json_document.h"
#include "library/metadata_cache.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

// Nesting deeper than an entry ever has is left to the whole decoder.
constexpr int kMostDepth = 32;

// A checking walk over JSON text: it finds where values end and refuses
// what is no JSON, without building anything.
class Walk {
 public:
  explicit Walk(std::string_view text) : s_(text) {}

  std::size_t at() {
    space();
    return p_;
  }
  std::string_view slice(std::size_t from) const { return s_.substr(from, p_ - from); }
  bool atEnd() {
    space();
    return p_ == s_.size();
  }

  bool take(char c) {
    space();
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }

  // A string, its text decoded into `out` (when given).
  bool string(std::string* out) {
    space();
    if (p_ >= s_.size() || s_[p_] != '"') return false;
    const std::size_t from = p_;
    ++p_;
    bool escaped = false;
    bool wide = false;
    for (;;) {
      if (p_ >= s_.size()) return false;
      const unsigned char c = static_cast<unsigned char>(s_[p_]);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c >= 0x80) wide = true;
      if (c == '\\') {
        escaped = true;
        if (++p_ >= s_.size()) return false;
        const char e = s_[p_];
        if (e == 'u') {
          if (p_ + 4 >= s_.size()) return false;
          for (int i = 1; i <= 4; ++i) {
            if (!std::isxdigit(static_cast<unsigned char>(s_[p_ + i]))) return false;
          }
          p_ += 4;
        } else if (!std::strchr("\"\\/bfnrt", e) || e == '\0') {
          return false;
        }
      }
      ++p_;
    }
    ++p_;
    const std::string_view inner = s_.substr(from + 1, p_ - from - 2);
    // Text that is no UTF-8 is left to the whole decoder, which replaces it.
    if (wide && !isValidUTF8(inner)) return false;
    if (out != nullptr) {
      if (!escaped) {
        out->assign(inner);
      } else {
        const Json decoded = parseJsonText(s_.substr(from, p_ - from));
        if (!decoded.is_string()) return false;
        *out = decoded.get<std::string>();
      }
    }
    return true;
  }

  bool value(int depth = 0) {
    space();
    if (p_ >= s_.size() || depth > kMostDepth) return false;
    switch (s_[p_]) {
      case '{':
        ++p_;
        if (take('}')) return true;
        do {
          if (!string(nullptr) || !take(':') || !value(depth + 1)) return false;
        } while (take(','));
        return take('}');
      case '[':
        ++p_;
        if (take(']')) return true;
        do {
          if (!value(depth + 1)) return false;
        } while (take(','));
        return take(']');
      case '"':
        return string(nullptr);
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

  // An integer, for the version.
  bool integer(std::int64_t& out) {
    space();
    const std::size_t from = p_;
    if (!number()) return false;
    const std::string_view text = s_.substr(from, p_ - from);
    if (text.find_first_of(".eE") != std::string_view::npos || text.size() > 18) return false;
    out = 0;
    bool negative = text.front() == '-';
    for (char c : text.substr(negative ? 1 : 0)) out = out * 10 + (c - '0');
    if (negative) out = -out;
    return true;
  }

 private:
  void space() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
  }
  bool word(std::string_view w) {
    if (s_.substr(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }
  bool digits() {
    const std::size_t from = p_;
    while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
    return p_ > from;
  }
  bool number() {
    if (p_ < s_.size() && s_[p_] == '-') ++p_;
    if (p_ < s_.size() && s_[p_] == '0') {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    if (p_ < s_.size() && s_[p_] == '.') {
      ++p_;
      if (!digits()) return false;
    }
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      ++p_;
      if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
      if (!digits()) return false;
    }
    return true;
  }

  std::string_view s_;
  std::size_t p_ = 0;
};

bool sameWord(std::string_view key, std::string_view word) {
  return key.size() == word.size() && std::equal(key.begin(), key.end(), word.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
         });
}

// The cache file's rules for an entry: as the whole decoder reads them.
constexpr JsonReadRules kEntryRules{JsonKeys::anyCase, JsonNull::leaves, JsonMismatch::failsDocument};

}  // namespace

std::optional<LibraryMetadataCache> indexLibraryMetadataCache(std::string_view bytes) {
  Walk walk(bytes);
  if (!walk.take('{')) return std::nullopt;
  std::optional<std::int64_t> version;
  bool sawEntries = false;
  LibraryMetadataCache cache;
  if (!walk.take('}')) {
    do {
      std::string key;
      if (!walk.string(&key) || !walk.take(':')) return std::nullopt;
      if (sameWord(key, "version")) {
        std::int64_t v = 0;
        if (!walk.integer(v)) return std::nullopt;
        version = v;
      } else if (sameWord(key, "entries")) {
        // A second table, or one that is no object, is the whole decoder's to judge.
        if (sawEntries || !walk.take('{')) return std::nullopt;
        sawEntries = true;
        if (walk.take('}')) continue;
        do {
          std::string path;
          if (!walk.string(&path) || !walk.take(':')) return std::nullopt;
          const std::size_t from = walk.at();
          if (!walk.value()) return std::nullopt;
          cache.entries.erase(path);
          cache.undecoded.insert_or_assign(std::move(path), std::string(walk.slice(from)));
        } while (walk.take(','));
        if (!walk.take('}')) return std::nullopt;
      } else if (!walk.value()) {
        return std::nullopt;
      }
    } while (walk.take(','));
    if (!walk.take('}')) return std::nullopt;
  }
  // Older versions are taken over by the whole decoder, which converts them.
  if (!walk.atEnd() || !sawEntries || version != kLibraryMetadataCacheVersion) return std::nullopt;
  cache.version = kLibraryMetadataCacheVersion;
  return cache;
}

bool decodeLibraryCacheEntries(LibraryMetadataCache& cache, std::span<const std::string> roots) {
  auto decode = [&](std::map<std::string, std::string>::iterator it) {
    libraryMetadataCacheEntry entry;
    if (!readJsonText(it->second, entry, kEntryRules)) return false;
    cache.entries.insert_or_assign(it->first, std::move(entry));
    return true;
  };
  // Every key lies below the file system's root.
  const bool everything = roots.empty() || std::any_of(roots.begin(), roots.end(), [](const std::string& r) {
                            return !r.empty() && r.find_first_not_of('/') == std::string::npos;
                          });
  if (everything) {
    for (auto it = cache.undecoded.begin(); it != cache.undecoded.end(); it = cache.undecoded.erase(it)) {
      if (!decode(it)) return false;
    }
    return true;
  }
  for (const std::string& given : roots) {
    std::string_view root = given;
    while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
    if (root.empty()) continue;
    // The keys inside a root share its bytes as their beginning, and byte
    // order keeps them together.
    for (auto it = cache.undecoded.lower_bound(std::string(root));
         it != cache.undecoded.end() && std::string_view(it->first).starts_with(root);) {
      if (!libraryCachePathInsideRoot(it->first, root)) {
        ++it;
        continue;
      }
      if (!decode(it)) return false;
      it = cache.undecoded.erase(it);
    }
  }
  return true;
}

std::string encodeLibraryMetadataCacheSplicing(const LibraryMetadataCache& cache, std::string whole) {
  // The decoded entries as the encoder wrote them, each by its key, beside
  // the texts of those never decoded, in byte order.
  auto written = indexLibraryMetadataCache(whole);
  if (!written) return whole;
  std::string out = "{\n  \"version\": " + std::to_string(kLibraryMetadataCacheVersion) + ",\n  \"entries\": {";
  auto a = written->undecoded.begin();
  auto b = cache.undecoded.begin();
  bool first = true;
  auto put = [&](const std::string& key, const std::string& text) {
    out += first ? "\n    " : ",\n    ";
    first = false;
    appendJsonString(out, key);
    out += ": ";
    out += text;
  };
  while (a != written->undecoded.end() || b != cache.undecoded.end()) {
    if (b == cache.undecoded.end() || (a != written->undecoded.end() && a->first < b->first)) {
      put(a->first, a->second);
      ++a;
    } else {
      // A key decoded and held as text at once: the decoded entry is the newer.
      if (a != written->undecoded.end() && a->first == b->first) {
        put(a->first, a->second);
        ++a;
      } else {
        put(b->first, b->second);
      }
      ++b;
    }
  }
  out += first ? "}\n}" : "\n  }\n}";
  return out;
}

}  // namespace kavrin
