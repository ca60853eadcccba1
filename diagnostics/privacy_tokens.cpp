#include "diagnostics/privacy_tokens.h"

#include <algorithm>
#include <array>
#include <string>

#include <re2/re2.h>

#include "text/ascii_text.h"

namespace kavrin {
namespace {

// The names of the program's own files and folders that its messages carry.
constexpr std::array<std::string_view, 10> kOwnNames = {"tools",          "bin",      "yt-dlp",         "ffmpeg",
                                                        "ffprobe",        "deno",     "yt_dlp_plugins", "quicktime.zip",
                                                        "kavrin-plugins", "Resources"};

// Media files, pictures, subtitles and documents: a word with one of these
// extensions names a file of the user's, whatever folder it lies in.
constexpr std::array<std::string_view, 47> kFileExtensions = {
    "mp4",  "mkv",  "webm", "avi", "mov",  "m4v", "mp3",  "m4a", "opus", "wav",  "flac", "aac",
    "ogg",  "part", "ytdl", "jpg", "jpeg", "png", "webp", "gif", "bmp",  "tif",  "tiff", "heic",
    "heif", "avif", "svg",  "srt", "vtt",  "ass", "ssa",  "pdf", "doc",  "docx", "odt",  "ods",
    "odp",  "xls",  "xlsx", "ppt", "pptx", "rtf", "txt",  "csv", "epub", "m3u",  "m3u8"};

// Extensions of the program's and the tools' own files, never a host's
// top-level name ("YoutubeDL.py", "quicktime.zip").
constexpr std::array<std::string_view, 20> kCodeExtensions = {"py",   "zip", "json", "so",  "js",  "ts",   "html",
                                                              "xml",  "app", "jar",  "tmp", "log", "conf", "ini",
                                                              "yaml", "sh",  "exe",  "cpp", "h",   "dll"};

template <std::size_t N>
bool inTable(const std::array<std::string_view, N>& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '%' && i + 2 < word.size() && hexDigit(word[i + 1]) >= 0 && hexDigit(word[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexDigit(word[i + 1]) * 16 + hexDigit(word[i + 2])));
      i += 2;
    } else {
      out.push_back(word[i]);
    }
  }
  return out;
}

bool hasSeparator(std::string_view word) { return word.find_first_of("/\\") != std::string_view::npos; }

// A path of the program's own: each element a report placeholder
// ("%KAVRIN_INSTALL%") or one of its own names.
bool isOwnPath(std::string_view word) {
  static const RE2& placeholder = *new RE2(R"(%[A-Z][A-Z0-9_]*%)");
  std::size_t start = 0;
  while (start <= word.size()) {
    const std::size_t end = std::min(word.find_first_of("/\\", start), word.size());
    const std::string_view element = word.substr(start, end - start);
    if (!RE2::FullMatch(re2::StringPiece(element.data(), element.size()), placeholder) &&
        !inTable(kOwnNames, element)) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// Words with a slash that carry nothing of the user's: media types, rates,
// abbreviations ("N/A", "I/O").
bool isPlainSlashWord(std::string_view word) {
  static const RE2& words = *new RE2(
      R"((?:audio|video|image|text|application|multipart|font)/[A-Za-z0-9.+\-]+|[0-9.]+[KMGT]?i?B/s|[A-Za-z]{1,3}/[A-Za-z]{1,3})");
  return RE2::FullMatch(re2::StringPiece(word.data(), word.size()), words);
}

bool isHomeForm(std::string_view word) {
  return word.starts_with("$HOME") || word.starts_with("${HOME}") || word == "~" || word.starts_with("~/") ||
         word.starts_with("%USERPROFILE%") || word.starts_with("%HOMEPATH%");
}

bool isUserFileName(std::string_view word) {
  const std::size_t dot = word.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == word.size()) return false;
  return inTable(kFileExtensions, asciiLower(word.substr(dot + 1)));
}

// "juergens-nas.fritz.box", "nas.local", "example.org": dotted labels of
// letters, digits and hyphens, the first with a letter, the last of
// letters only in one case and no extension of the program's files.
bool isHostName(std::string_view word) {
  static const RE2& host = *new RE2(R"((?:[A-Za-z0-9](?:[A-Za-z0-9\-]{0,61}[A-Za-z0-9])?\.)+([A-Za-z]{2,24}))");
  std::string tld;
  if (!RE2::FullMatch(re2::StringPiece(word.data(), word.size()), host, &tld)) return false;
  const std::string lower = asciiLower(tld);
  if (tld != lower && tld != asciiUpper(tld)) return false;  // "urllib.error.URLError"
  if (inTable(kCodeExtensions, lower)) return false;
  const std::string_view first = word.substr(0, word.find('.'));
  return std::any_of(first.begin(), first.end(), [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; });
}

// "juergens-nas:3128", "nas.local:8080".
bool isHostWithPort(std::string_view word) {
  static const RE2& hostPort = *new RE2(R"(([A-Za-z0-9](?:[A-Za-z0-9.\-]*[A-Za-z0-9])?):[0-9]{1,5})");
  std::string host;
  if (!RE2::FullMatch(re2::StringPiece(word.data(), word.size()), hostPort, &host)) return false;
  return std::any_of(host.begin(), host.end(), [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; });
}

}  // namespace

PrivateToken classifyPrivateToken(std::string_view word) {
  if (word.empty()) return PrivateToken::none;
  const std::string decoded = word.find('%') != std::string_view::npos ? percentDecoded(word) : std::string(word);
  if (hasSeparator(decoded)) {
    if (isOwnPath(decoded) || isPlainSlashWord(decoded)) return PrivateToken::none;
    return PrivateToken::path;
  }
  if (isHomeForm(decoded)) return PrivateToken::path;
  if (isUserFileName(decoded)) return PrivateToken::file;
  if (isHostName(decoded) || isHostWithPort(decoded)) return PrivateToken::host;
  return PrivateToken::none;
}

bool couldBeHostLabel(std::string_view word) {
  static const RE2& label = *new RE2(R"([A-Za-z0-9](?:[A-Za-z0-9\-]{0,61}[A-Za-z0-9])?)");
  // Words that follow "host", "reach", "resolve" or "proxy" in the tools'
  // and the program's own sentences without naming a machine.
  static constexpr std::array<std::string_view, 56> kSentenceWords = {
      "the",     "a",      "an",      "any",    "this", "that",   "its",  "it",    "to",          "of",
      "for",     "at",     "via",     "from",   "with", "on",     "is",   "was",   "not",         "no",
      "and",     "or",     "in",      "after",  "by",   "as",     "name", "names", "host",        "hosts",
      "proxy",   "port",   "address", "server", "key",  "header", "down", "found", "unreachable", "localhost",
      "because", "failed", "der",     "die",    "das",  "den",    "dem",  "des",   "ein",         "eine",
      "einen",   "nicht",  "ist",     "wurde",  "und",  "oder"};
  if (!RE2::FullMatch(re2::StringPiece(word.data(), word.size()), label)) return false;
  if (std::none_of(word.begin(), word.end(), [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; })) {
    return false;
  }
  return !inTable(kSentenceWords, asciiLower(word));
}

}  // namespace kavrin
