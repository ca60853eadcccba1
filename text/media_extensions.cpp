/*
 * Tries the extension against the table entry by entry and stops at the first match.
 */
#include "text/media_extensions.h"

#include "text/unicode_text.h"

namespace kavrin {

bool isMediaExtension(std::string_view extension) {
  for (auto ext : kMediaExtensions) {
    if (equalFoldText(extension, ext)) return true;
  }
  return false;
}

}  // namespace kavrin
