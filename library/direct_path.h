#pragma once

#include <string_view>

#include "platform/files/file_error.h"

namespace kavrin {

// The form of a path that the library listing itself sends: without a ".."
// element and reached through real folders only, so that a library
// operation cannot be steered outside the library folder by a ".." or by a
// linked folder inside it. The last element may be a link: it is handled as
// itself. The folders of the cleaned path are walked from the root without
// following any link. Refuses with a German message otherwise.
FileResult<> ensureDirectLibraryPath(std::string_view path);

}  // namespace kavrin
