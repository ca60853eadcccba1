// Reads arbitrary bytes as the saved queue ("state.json") and checks that a
// queue that is read is written and read back unchanged: cleaning a clean
// queue changes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "download/saved_queue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto decoded = kavrin::decodeQueueDiskFile(bytes);
  if (!decoded) return 0;
  const kavrin::QueueRestoreResult& restored = decoded->restored;
  const std::string shown = kavrin::dumpJson(kavrin::toJson(restored));
  auto again = kavrin::decodeQueueDiskFile(kavrin::encodeQueueDiskState(restored.enabled, restored.entries));
  if (!again || kavrin::dumpJson(kavrin::toJson(again->restored)) != shown) std::abort();
  return 0;
}
