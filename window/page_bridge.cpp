#include "window/page_bridge.h"

#include <fmt/format.h>

#include "base/json_document.h"

namespace kavrin {
namespace {

// The runtime keeps its pending calls and listeners in a closure; the page
// sees only `window.kavrin`. `__kavrinNative` is how the shell reaches back
// in; it is frozen and not enumerable so page code cannot replace it.
constexpr std::string_view kRuntime = R"JS((() => {
  if (window.kavrin) return;
  const channel = window.webkit.messageHandlers[@CHANNEL@];
  const post = (message) => channel.postMessage(JSON.stringify(message));
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const request = (message) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      post({ ...message, id });
    } catch (error) {
      pending.delete(id);
      reject(error instanceof Error ? error : new Error(String(error)));
    }
  });
  const native = Object.freeze({
    settle(id, ok, value, kind, details) {
      const entry = pending.get(id);
      if (!entry) return;
      pending.delete(id);
      if (ok) {
        entry.resolve(value);
        return;
      }
      // The text for the user, the kind for the page's decisions, the
      // system's own text (if any) for the details.
      const error = new Error(String(value));
      error.kind = String(kind);
      error.details = String(details ?? '');
      entry.reject(error);
    },
    emit(name, payload) {
      const handlers = listeners.get(name);
      if (!handlers) return;
      for (const handler of [...handlers]) {
        try {
          handler(payload);
        } catch (error) {
          console.error(error);
        }
      }
    },
  });
  Object.defineProperty(window, '__kavrinNative', { value: native });
  const kavrin = Object.freeze({
    call(method, ...args) {
      return request({ method: String(method), args });
    },
    on(name, handler) {
      const key = String(name);
      if (typeof handler !== 'function') return () => {};
      const entry = { handler };
      const call = (payload) => entry.handler(payload);
      if (!listeners.has(key)) listeners.set(key, new Set());
      listeners.get(key).add(call);
      return () => {
        const handlers = listeners.get(key);
        if (!handlers) return;
        handlers.delete(call);
        if (handlers.size === 0) listeners.delete(key);
      };
    },
    methods: Object.freeze(@METHODS@),
    window: Object.freeze({
      minimise() { post({ window: 'minimise' }); },
      toggleMaximise() { post({ window: 'toggleMaximise' }); },
      isMaximised() { return request({ window: 'isMaximised' }); },
      quit() { post({ window: 'quit' }); },
      restart() { post({ window: 'restart' }); },
      keepState(text, part) { post({ window: 'keepState', state: String(text), part: String(part ?? '') }); },
      keptState(part) { return request({ window: 'keptState', part: String(part ?? '') }); },
      readClipboard() { return request({ window: 'readClipboard' }); },
    }),
  });
  Object.defineProperty(window, 'kavrin', { value: kavrin, enumerable: true });
  // The page's language, as its document says it: the window speaks it in
  // its own questions when the page cannot answer.
  let language = null;
  const reportLanguage = () => {
    const lang = String(document.documentElement?.lang ?? '');
    if (lang === language) return;
    language = lang;
    post({ window: 'language', state: lang });
  };
  const watchLanguage = () => {
    if (!document.documentElement) return;
    new MutationObserver(reportLanguage).observe(document.documentElement, { attributes: true, attributeFilter: ['lang'] });
    reportLanguage();
  };
  if (document.documentElement) watchLanguage();
  else document.addEventListener('DOMContentLoaded', watchLanguage, { once: true });
})();
)JS";

void replaceOnce(std::string& text, std::string_view marker, std::string_view value) {
  auto at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), value);
}

}  // namespace

std::string pageRuntimeScript(const std::vector<std::string>& methods) {
  std::string script(kRuntime);
  Json names = Json::array();
  for (const auto& name : methods) names.push_back(name);
  replaceOnce(script, "@CHANNEL@", dumpJson(Json(std::string(kPageMessageChannel))));
  replaceOnce(script, "@METHODS@", dumpJson(names));
  return script;
}

namespace {

// A message as the page's runtime posts it: a call (method, args, id) or a
// window operation (window, id, part, state).
struct PageMessageDocument {
  std::optional<std::int64_t> id;
  std::optional<std::string> method;
  std::optional<std::string> window;
  std::optional<Json> args;
  std::optional<std::string> part;
  std::optional<std::string> state;
};

}  // namespace

template <>
struct WireRecord<PageMessageDocument> {
  static constexpr std::string_view name = "PageMessageDocument";
  static constexpr auto fields = std::tuple{
      wire::field("id", &PageMessageDocument::id),
      wire::field("method", &PageMessageDocument::method),
      wire::field("window", &PageMessageDocument::window),
      document::whole(wire::field("args", &PageMessageDocument::args)),
      wire::field("part", &PageMessageDocument::part),
      wire::field("state", &PageMessageDocument::state),
  };
};

// A message with a value of the wrong type is invalid; it keeps its id when
// that was read, so that it can be answered.
PageMessage parsePageMessage(std::string_view text) {
  PageMessage out;
  PageMessageDocument msg;
  const JsonReadResult read = readJsonValue(parseJsonText(text), msg);
  out.id = msg.id.value_or(0);
  if (read != JsonDocument::object) return out;
  if (msg.method && !msg.window) {
    if (out.id <= 0) return out;
    out.method = std::move(*msg.method);
    out.args = msg.args ? std::move(*msg.args) : Json::array();
    if (!out.args.is_array()) return out;
    out.kind = PageMessage::Kind::Call;
    return out;
  }
  if (msg.window && !msg.method) {
    out.windowOp = std::move(*msg.window);
    out.part = msg.part.value_or("");
    const bool answered =
        out.windowOp == "isMaximised" || out.windowOp == "keptState" || out.windowOp == "readClipboard";
    if (out.windowOp == "minimise" || out.windowOp == "toggleMaximise" || out.windowOp == "quit" ||
        out.windowOp == "restart" || (answered && out.id > 0)) {
      out.kind = PageMessage::Kind::Window;
    } else if ((out.windowOp == "keepState" || out.windowOp == "language") && msg.state) {
      out.text = std::move(*msg.state);
      out.kind = PageMessage::Kind::Window;
    }
  }
  return out;
}

namespace {

// A value as the script hands it to the page. A large one (a library's
// listing of ten thousand files) goes as JSON text that the page parses:
// written as a script literal, the engine compiles code that builds it
// piece by piece, which in the page's interpreter takes several times as
// long, and keeps that code, some times the answer's size, cached after it
// ran.
constexpr std::size_t kParsedValueBytes = 16 * 1024;

void appendValue(std::string& script, std::string_view json) {
  if (json.size() < kParsedValueBytes) {
    script += json;
    return;
  }
  script += "JSON.parse(";
  appendJsonString(script, json);
  script += ')';
}

}  // namespace

std::string settleScript(std::int64_t id, const BridgeAnswer& answer) {
  if (answer) {
    const std::string json = answer.jsonText();
    std::string script = fmt::format("window.__kavrinNative.settle({},true,", id);
    script.reserve(script.size() + json.size() + json.size() / 8 + 16);
    appendValue(script, json);
    script += ");";
    return script;
  }
  return fmt::format("window.__kavrinNative.settle({},false,{},{},{});", id, dumpJson(Json(answer.error())),
                     dumpJson(wire_detail::Value<BridgeErrorKind>::encode(answer.errorKind())),
                     dumpJson(Json(answer.errorDetails())));
}

std::string emitScript(std::string_view name, const Json& payload) { return emitScriptText(name, dumpJson(payload)); }

std::string emitScriptText(std::string_view name, std::string_view payloadJson) {
  std::string script = "window.__kavrinNative.emit(";
  script.reserve(script.size() + name.size() + payloadJson.size() + 8);
  appendJsonString(script, name);
  script += ',';
  appendValue(script, payloadJson);
  script += ");";
  return script;
}

}  // namespace kavrin
