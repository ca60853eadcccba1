// Reads arbitrary texts as messages from the page: a call's arguments go
// through every argument decoder a method may use, and the call is settled
// the way the shell answers it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "window/page_bridge.h"
#include "core/bridge.h"

namespace {

void decodeEvery(const kavrin::Json& args) {
  for (std::size_t i = 0; i < args.size() && i < 16; ++i) {
    (void)kavrin::argString(args, i);
    (void)kavrin::argInt64(args, i);
    (void)kavrin::argDouble(args, i);
    (void)kavrin::argBool(args, i);
    (void)kavrin::argObject(args, i);
    (void)kavrin::argList(args, i);
    (void)kavrin::argTextList(args, i);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto message = kavrin::parsePageMessage(text);
  switch (message.kind) {
    case kavrin::PageMessage::Kind::Call:
      decodeEvery(message.args);
      (void)kavrin::settleScript(message.id, std::unexpected("unknown method " + message.method));
      (void)kavrin::emitScript(message.method, kavrin::Json::object());
      break;
    case kavrin::PageMessage::Kind::Window:
      (void)kavrin::settleScript(message.id, kavrin::BridgeAnswer(kavrin::Json(message.windowOp)));
      break;
    case kavrin::PageMessage::Kind::Invalid:
      (void)kavrin::settleScript(message.id, std::unexpected(std::string(kavrin::kInvalidPageMessage)));
      break;
  }
  return 0;
}
