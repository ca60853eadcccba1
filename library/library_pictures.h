#pragma once

// The library's pictures by reference: the listing names each file's
// picture (its path and signature) and the page asks for the pictures of
// the rows it shows at an address of the window's own scheme,
//
//   app://localhost/library-picture?path=<picture path>&v=<signature>
//
// (both percent-encoded; "v" only tells the page's cache one version of a
// picture from the next). The answer is the picture's preview (see
// thumbnail_previews.h), and only for a picture inside the library folder
// the page listed last.

#include <string>
#include <string_view>

namespace kavrin {

class LibraryLock;
class ToolLocator;

inline constexpr std::string_view kLibraryPictureRoute = "/library-picture";

struct LibraryPictureAnswer {
  // 200; 403 for a path outside the library folder (or not written as the
  // listing writes it); 404 for anything that is no picture there.
  int status = 404;
  std::string contentType;
  std::string bytes;
};

// The answer for the query of a picture address ("path=…&v=…"). Reads the
// picture and may run ffmpeg (found through `tools`) to make its preview,
// so it never runs on the window's main thread. Previews made are kept in
// memory (at most 32 MiB) by the picture's path, size and modification
// time; several requests that need ffmpeg at once share its runs.
LibraryPictureAnswer readLibraryPicture(const LibraryLock& library, const ToolLocator& tools, std::string_view query);

}  // namespace kavrin
