#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/file_error.h"

namespace kavrin {

// The bytes of an open regular file of at most `limit` bytes. The size is
// taken from the handle before anything is read, so a file over the limit
// is refused without being read, and no more than limit + 1 bytes are ever
// read (a file that grew past the limit meanwhile is refused too). `shown`
// names the file in messages.
FileResult<std::string> readBoundedRegularFile(int fd, std::string_view shown, std::int64_t limit);

}  // namespace kavrin
