#pragma once

#include <cstddef>
#include <span>

namespace kavrin {

// One file of the page's build output, stored in the executable.
struct EmbeddedAsset {
  const char* path;  // "/index.html", "/assets/index-abc.js", ...
  const unsigned char* data;
  std::size_t size;
};

std::span<const EmbeddedAsset> embeddedAssets();

}  // namespace kavrin
