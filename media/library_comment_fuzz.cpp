// Reads arbitrary comment tags as the embedded library record. A record that
// is read must come back unchanged through the writer, and so must any bytes
// through the Base64 coding the comment uses.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "media/library_comment.h"
#include "text/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto record = kavrin::decodeEmbeddedLibraryComment(text)) {
    const std::string again = kavrin::encodeEmbeddedLibraryComment(*record);
    if (!again.empty()) {
      auto back = kavrin::decodeEmbeddedLibraryComment(again);
      if (!back || !(*back == *record)) std::abort();
    }
  }

  // Without the prefix the rest is read as the Base64 body.
  const std::string_view body =
      text.starts_with(kavrin::kLibraryCommentPrefix) ? text.substr(kavrin::kLibraryCommentPrefix.size()) : text;
  (void)kavrin::decodeBase64URL(body);
  auto coded = kavrin::decodeBase64URL(kavrin::encodeBase64URL(text));
  if (!coded || *coded != text) std::abort();

  kavrin::FFprobeTagSet tags{{"comment", std::string(text)}};
  kavrin::enrichFFprobeTagsWithLibraryComment(tags);
  return 0;
}
