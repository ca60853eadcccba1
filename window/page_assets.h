#pragma once

#include <span>
#include <string_view>

#include "window/embedded_assets.h"

namespace kavrin {

// The file served for a request path of the page's origin. The page has no
// router of its own, so every path that names no file gets index.html; only
// a build without index.html answers nullptr.
const EmbeddedAsset* findPageAsset(std::span<const EmbeddedAsset> assets, std::string_view path);

// The Content-Type for a served file, from its extension. Module scripts are
// refused without a JavaScript type, so the table must know every kind of
// file the page build emits.
std::string_view mimeTypeForPath(std::string_view path);

}  // namespace kavrin
