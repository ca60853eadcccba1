/*
 * Finds the asset that answers a request path of the page and names the content type for a path.
 * The lookup compares whole paths byte by byte and falls back to the index page; the type lookup
 * reads just the extension and falls back to a generic binary type. The two are independent and
 * keep no state.
 */
#include "window/page_assets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace kavrin {
namespace {

const EmbeddedAsset* exact(std::span<const EmbeddedAsset> assets, std::string_view path) {
  for (const auto& asset : assets) {
    // Comparing a string_view with a null pointer is undefined, so an entry without a path is
    // skipped first.
    if (asset.path != nullptr && path == asset.path) return &asset;
  }
  return nullptr;
}

}  // namespace

const EmbeddedAsset* findPageAsset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  if (path.empty() || path == "/") return exact(assets, "/index.html");
  if (const EmbeddedAsset* hit = exact(assets, path)) return hit;
  return exact(assets, "/index.html");
}

std::string_view mimeTypeForPath(std::string_view path) {
  // The size must equal the number of rows: a spare row would have an empty key, which a name
  // ending in a dot would match.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"txt", "text/plain; charset=utf-8"},
  }};
  // A dot in a folder name is no extension: "/assets.d/README" is cut to "README", which has none.
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  // std::tolower is undefined for negative values, hence the unsigned char.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [key, type] : kTypes) {
    if (key == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace kavrin
