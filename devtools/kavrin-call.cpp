// Test harness: makes an App without a window and calls bridge methods.
//
//   kavrin-call [options] METHOD [JSON-ARRAY-OF-ARGUMENTS]
//   kavrin-call [options] --session
//   kavrin-call --describe
//                      the bridge table as JSON: every method with its
//                      argument and result types, every record with its
//                      fields, every event with its payload type
//   kavrin-call --kavrin-quicktime-probe|-verify|-verify-local FILE
//                      the program's playback check, unchanged
//
// One call: the result's JSON goes to standard output (exit 0); a method
// error prints its text to standard error (exit 1); an unknown method, a bad
// option, bad argument JSON or arguments of the wrong count or type exit 2,
// so a test can tell a wrong call from a failed one. Lone UTF-16 surrogates
// in argument JSON read as U+FFFD, as in the window.
//
// A session keeps one App for many calls, read from standard input one JSON
// object a line: {"id": ..., "method": "Name", "args": [...], "after": MS}.
// "after" (optional) starts the call no earlier than MS milliseconds after the
// session began. Each call runs on its own thread. Answers are printed one a
// line as {"id": ..., "result": ...} or {"id": ..., "error": "...", "kind":
// "..."} (the BridgeErrorKind word), events as
// {"event": "name", "payload": ...}. A line {"id": ..., "picture": QUERY,
// "saveTo": FILE} asks for a library picture as the window's page does
// (QUERY as after "app://localhost/library-picture?"; "saveTo" optional)
// and is answered {"id": ..., "status": N, "contentType": ..., "bytes": N},
// the bytes written to FILE. The session ends with exit 0 once
// standard input is closed and every call has answered; a line that is not
// a call is answered with an error line.
//
// Options are test seams the program itself lacks:
//   --events FILE      every event as one JSON line {"name":...,"payload":...}
//   --tools-dir DIR    look for the tools in DIR (repeatable; replaces the
//                      folders beside the executable)
//   --connect-to HOST:443:ADDR:PORT
//                      send HTTPS requests for HOST to ADDR:PORT instead
//                      (repeatable); URLs, Host header and host checks stay
//   --ca-file FILE     trust the CA in FILE for those requests
//   --download-args REQUEST
//                      instead of a call: print the yt-dlp argument list of a
//                      download request (JSON) as {"args": [...], "env": [...],
//                      "stagingDir": ...}, with a fresh staging folder made for
//                      it; an analysis-validated request is its own payload,
//                      any other is listed as a job without payload
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "programs/bridge_table.h"
#include "base/json_document.h"
#include "base/process.h"
#include "download/abandoned_downloads.h"
#include "download/download_job_dirs.h"
#include "download/download_job.h"
#include "download/playback_check_mode.h"
#include "library/library_lock.h"
#include "library/library_pictures.h"
#include "core/app.h"
#include "core/headless_window_shell.h"

// One line of a session as a developer writes it. Each value is taken as
// it stands and its type checked below, so that a line with one wrong value
// still gets its answer under its id; a null is a wrong value.
struct SessionLine {
  kavrin::Json id;
  kavrin::Json picture;
  kavrin::Json saveTo;
  kavrin::Json method;
  kavrin::Json args = kavrin::Json::array();
  kavrin::Json after = 0;
};

template <>
struct kavrin::WireRecord<SessionLine> {
  static constexpr std::string_view name = "SessionLine";
  static constexpr auto fields = std::tuple{
      document::whole(wire::field("id", &SessionLine::id)),
      wire::field("picture", &SessionLine::picture),
      wire::field("saveTo", &SessionLine::saveTo),
      wire::field("method", &SessionLine::method),
      document::whole(wire::field("args", &SessionLine::args)),
      wire::field("after", &SessionLine::after),
  };
};

namespace {

using kavrin::Json;

// Lines on standard output, whole and in order, from any thread.
class LineOut {
 public:
  void write(const Json& line) { write(kavrin::dumpJson(line)); }
  void write(std::string text) {
    text.push_back('\n');
    std::lock_guard lock(mu_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mu_;
};

// Stands in for the window: records events, cancels every dialog.
class HeadlessShell final : public kavrin::HeadlessWindowShell {
 public:
  HeadlessShell(const std::string& eventsPath, LineOut* sessionOut) : sessionOut_(sessionOut) {
    if (!eventsPath.empty()) file_ = std::make_unique<std::ofstream>(eventsPath, std::ios::app);
  }
  bool ok() const { return !file_ || file_->good(); }

  void emitEvent(std::string_view name, const Json& payload) override {
    if (file_) {
      Json line = Json::object();
      line["name"] = name;
      line["payload"] = payload;
      std::lock_guard lock(mu_);
      *file_ << kavrin::dumpJson(line) << '\n';
      file_->flush();
    }
    if (sessionOut_ != nullptr) {
      Json line = Json::object();
      line["event"] = name;
      line["payload"] = payload;
      sessionOut_->write(line);
    }
  }

 private:
  std::mutex mu_;
  std::unique_ptr<std::ofstream> file_;
  LineOut* sessionOut_;
};

int usage() {
  std::fputs(
      "usage: kavrin-call [--events FILE] [--tools-dir DIR]... [--connect-to HOST:443:ADDR:PORT]...\n"
      "                   [--ca-file FILE] (METHOD [JSON-ARRAY] | --session | --download-args REQUEST)\n"
      "       kavrin-call --describe\n",
      stderr);
  return 2;
}

// An answer's line; a result goes in as the text the bridge wrote.
std::string answerLine(const Json& id, kavrin::BridgeAnswer answer) {
  if (answer) return "{\"id\":" + kavrin::dumpJson(id) + ",\"result\":" + std::move(answer).jsonText() + "}";
  Json line = Json::object();
  line["id"] = id;
  line["error"] = answer.error();
  line["kind"] = std::string(kavrin::wireWord(answer.errorKind()));
  if (!answer.errorDetails().empty()) line["details"] = answer.errorDetails();
  return kavrin::dumpJson(line);
}

int runSession(kavrin::App& app, LineOut& out) {
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::jthread> calls;
  std::string text;
  while (std::getline(std::cin, text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    SessionLine request;
    const auto read = kavrin::readJsonText(text, request);
    const bool object = read && *read == kavrin::JsonDocument::object;
    Json id = object ? std::move(request.id) : Json(nullptr);
    const char* problem = nullptr;
    if (object && request.picture.is_string()) {
      calls.emplace_back([&app, &out, id = std::move(id), query = request.picture.get<std::string>(),
                          saveTo = request.saveTo.is_string() ? request.saveTo.get<std::string>() : std::string()] {
        const kavrin::LibraryPictureAnswer picture = kavrin::readLibraryPicture(app.libraryLock(), app, query);
        if (!saveTo.empty()) std::ofstream(saveTo, std::ios::binary) << picture.bytes;
        out.write(Json{{"id", id},
                       {"status", picture.status},
                       {"contentType", picture.contentType},
                       {"bytes", picture.bytes.size()}});
      });
      continue;
    }
    if (!object) {
      problem = "a session line must be a JSON object";
    } else if (!request.method.is_string()) {
      problem = "a session line needs \"method\" as a text";
    } else if (!request.args.is_array()) {
      problem = "\"args\" must be an array";
    } else if (!request.after.is_number_unsigned() &&
               !(request.after.is_number_integer() && request.after.get<std::int64_t>() >= 0)) {
      problem = "\"after\" must be a whole number of milliseconds";
    }
    if (problem != nullptr) {
      out.write(answerLine(id, kavrin::BridgeAnswer(kavrin::BridgeErrorKind::badArguments, problem)));
      continue;
    }
    std::string method = request.method.get<std::string>();
    Json args = std::move(request.args);
    auto after = std::chrono::milliseconds(request.after.get<std::int64_t>());
    calls.emplace_back(
        [&app, &out, began, after, id = std::move(id), method = std::move(method), args = std::move(args)] {
          std::this_thread::sleep_until(began + after);
          out.write(answerLine(id, kavrin::bridgeTable().call(app, method, args)));
        });
  }
  calls.clear();  // joins: every call has answered
  return 0;
}

int printDownloadArgs(kavrin::App& app, const std::string& requestText) {
  auto request = kavrin::recordFromJson<kavrin::DownloadRequest>(kavrin::parseJsonText(requestText));
  if (!request) {
    std::fprintf(stderr, "%s\n", request.error().message().c_str());
    return 2;
  }
  auto staging = kavrin::createDownloadJobTempDir(request->jobId);
  if (!staging) {
    std::fprintf(stderr, "%s\n", staging.error().message().c_str());
    return 1;
  }
  // The job's own planning: a link the analysis did not validate is asked
  // again, as the job asks it.
  const kavrin::LibraryAndAnalysisPeers peers(app.libraryLock(), {app, app.seams(), app.analysisSlot()});
  auto prepared = kavrin::prepareDownloadArgs({app, app.seams(), app.downloadRuns(), peers}, *request, *staging);
  if (!prepared) {
    std::fprintf(stderr, "%s\n", prepared.error().message().c_str());
    return 1;
  }
  Json out = {{"args", prepared->plan.args}, {"env", prepared->env}, {"stagingDir", *staging}};
  std::cout << kavrin::dumpJson(out) << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // As in the program: a write past a file-size limit fails with EFBIG
  // instead of ending the harness.
  std::signal(SIGXFSZ, SIG_IGN);
  kavrin::installTerminationCleanup();
  // As in the program: the playback check first. Jobs run under the harness
  // hand this executable to the MP4 compatibility step as the program.
  if (auto [handled, code] = kavrin::platformPlaybackProbe({argv + 1, argv + argc}); handled) return code;
  std::string eventsPath;
  std::string downloadArgsRequest;
  bool session = false;
  kavrin::AppTestSeams seams;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (!a.starts_with("--")) break;
    if (a == "--session") {
      session = true;
      continue;
    }
    if (a == "--describe") {
      if (argc != 2) return usage();
      std::cout << kavrin::dumpJson(kavrin::bridgeTable().describe(), 2) << std::endl;
      return 0;
    }
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (a == "--events") {
      eventsPath = value;
    } else if (a == "--connect-to") {
      seams.httpsConnectTo.push_back(value);
    } else if (a == "--download-args") {
      downloadArgsRequest = value;
    } else if (a == "--ca-file") {
      seams.httpsCaFile = value;
    } else if (a == "--tools-dir") {
      if (!seams.toolSearchDirs) seams.toolSearchDirs.emplace();
      seams.toolSearchDirs->push_back(value);
    } else {
      return usage();
    }
  }

  if (!downloadArgsRequest.empty()) {
    if (session || i < argc) return usage();
    kavrin::App app(seams);
    return printDownloadArgs(app, downloadArgsRequest);
  }

  LineOut out;
  if (session) {
    if (i < argc) return usage();
    kavrin::App app(seams);
    HeadlessShell shell(eventsPath, &out);
    if (!shell.ok()) {
      std::fprintf(stderr, "kavrin-call: cannot write %s\n", eventsPath.c_str());
      return 2;
    }
    app.setContext(&shell);
    // As the program at its start: what a killed run left behind goes.
    kavrin::removeAbandonedDownloads(app);
    int rc = runSession(app, out);
    app.setContext(nullptr);
    return rc;
  }

  if (i >= argc) return usage();
  std::string method = argv[i++];
  Json args = Json::array();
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
    shell = std::make_unique<HeadlessShell>(eventsPath, nullptr);
    if (!shell->ok()) {
      std::fprintf(stderr, "kavrin-call: cannot write %s\n", eventsPath.c_str());
      return 2;
    }
    app.setContext(shell.get());
  }
  kavrin::BridgeFailure failure = kavrin::BridgeFailure::none;
  auto answer = table.call(app, method, args, &failure);
  // Tools still being waited for (by threads a method left behind) end here.
  kavrin::killRegisteredProcessGroups();
  if (!answer) {
    std::fprintf(stderr, "%s\n", answer.error().c_str());
    return failure == kavrin::BridgeFailure::badArguments ? 2 : 1;
  }
  std::string text = std::move(answer).jsonText();
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
