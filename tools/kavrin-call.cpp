// Test harness: makes an App without a window and calls one bridge method.
//
//   kavrin-call [options] METHOD [JSON-ARRAY-OF-ARGUMENTS]
//
// The result's JSON goes to standard output (exit 0); a method error prints
// its text to standard error (exit 1); an unknown method, a bad option, bad
// argument JSON, or arguments of the wrong count or type exit 2, so a test
// can tell a wrong call from a failed one. Lone UTF-16 surrogates in the
// argument JSON read as U+FFFD, as in the window. Options are test seams the
// program itself lacks:
//   --events FILE      every event as one JSON line {"name":...,"payload":...}
//   --tools-dir DIR    look for the tools in DIR (repeatable; replaces the
//                      folders beside the executable)
//   --connect-to HOST:443:ADDR:PORT
//                      send HTTPS requests for HOST to ADDR:PORT instead
//                      (repeatable); URLs, Host header and host checks stay
//   --ca-file FILE     trust the CA in FILE for those requests
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/headless_window_shell.h"
#include "shell/process.h"

namespace {

// Stands in for the window: records events, cancels every dialog.
class HeadlessShell final : public kavrin::HeadlessWindowShell {
 public:
  explicit HeadlessShell(const std::string& eventsPath) : out_(eventsPath, std::ios::app) {}
  bool ok() const { return out_.good(); }

  void emitEvent(std::string_view name, const kavrin::Json& payload) override {
    kavrin::Json line = kavrin::Json::object();
    line["name"] = name;
    line["payload"] = payload;
    std::lock_guard lock(mu_);
    out_ << kavrin::dumpJson(line) << '\n';
    out_.flush();
  }

 private:
  std::mutex mu_;
  std::ofstream out_;
};

int usage() {
  std::fputs("usage: kavrin-call [--events FILE] [--tools-dir DIR]... [--connect-to HOST:443:ADDR:PORT]...\n"
             "                   [--ca-file FILE] METHOD [JSON-ARRAY]\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // As in the program: a write past a file-size limit fails with EFBIG
  // instead of ending the harness.
  std::signal(SIGXFSZ, SIG_IGN);
  std::string eventsPath;
  kavrin::AppTestSeams seams;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (!a.starts_with("--")) break;
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (a == "--events") {
      eventsPath = value;
    } else if (a == "--connect-to") {
      seams.httpsConnectTo.push_back(value);
    } else if (a == "--ca-file") {
      seams.httpsCaFile = value;
    } else if (a == "--tools-dir") {
      if (!seams.toolSearchDirs) seams.toolSearchDirs.emplace();
      seams.toolSearchDirs->push_back(value);
    } else {
      return usage();
    }
  }
  if (i >= argc) return usage();
  std::string method = argv[i++];
  kavrin::Json args = kavrin::Json::array();
  if (i < argc) {
    args = kavrin::parseJsonText(argv[i++]);
    if (args.is_discarded() || !args.is_array()) {
      std::fputs("kavrin-call: arguments must be a JSON array\n", stderr);
      return 2;
    }
  }
  if (i < argc) return usage();

  const auto& table = kavrin::bridgeTable();
  if (table.find(method) == nullptr) {
    std::fprintf(stderr, "kavrin-call: unknown method %s\n", method.c_str());
    return 2;
  }
  kavrin::App app(seams);
  std::unique_ptr<HeadlessShell> shell;
  if (!eventsPath.empty()) {
    shell = std::make_unique<HeadlessShell>(eventsPath);
    if (!shell->ok()) {
      std::fprintf(stderr, "kavrin-call: cannot write %s\n", eventsPath.c_str());
      return 2;
    }
    app.setContext(shell.get());
  }
  auto outcome = table.invoke(app, method, args);
  // Tools still being waited for (by threads a method left behind) end here.
  kavrin::killRegisteredProcessGroups();
  if (!outcome.answer) {
    std::fprintf(stderr, "%s\n", outcome.answer.error().c_str());
    return outcome.failure == kavrin::BridgeFailure::BadArguments ? 2 : 1;
  }
  std::cout << kavrin::dumpJson(*outcome.answer) << std::endl;
  return 0;
}
