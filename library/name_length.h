#pragma once

#include <string_view>

#include "platform/files/file_error.h"

namespace kavrin {

// Refuses, in German and before anything is touched, a new name longer than
// the file system of `folder` allows for one name (255 bytes where it
// cannot tell); otherwise the first system call would answer with its own
// English "File name too long". A name with characters beyond ASCII is
// tried first with a hidden file of those characters: a volume that cannot
// hold them (FAT through some FUSE drivers) answers a bare "Operation not
// permitted", and one of them loses a file renamed to such a name. The
// refusal names `consequence` (what keeps its name) and what to do.
FileResult<> ensureNameFitsFolder(std::string_view folder, std::string_view name, std::string_view consequence);

}  // namespace kavrin
