/*
 * Builds the surroundings of a download test and calls the program through its bridge table. The
 * served folder is made before the server starts on it; the App comes last and gets the recording
 * shell, which collects its events.
 */
#include "testing/download_bench.h"

#include <gtest/gtest.h>

#include <utility>

#include "testing/bridge_table.h"

namespace kavrin::testing {

namespace {

// Hands its argument back so that a folder can be made within the initializer list; the caller
// copies it before the temporary is gone.
const std::filesystem::path& made(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

DownloadBench::DownloadBench()
    : www(made(env.root() / "www")), target(env.root() / "Medien"), server(www, env.root() / "server") {
  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<std::filesystem::path>{toolsDir()};
  seams.programPath = kavrinCallPath().string();
  app = std::make_unique<App>(std::move(seams));
  app->setContext(&shell);
}

// Detaches the shell while both it and the App still exist.
DownloadBench::~DownloadBench() { app->setContext(nullptr); }

Json DownloadBench::call(std::string_view method, Json args) {
  auto answer = bridgeTable().call(*app, method, args);
  EXPECT_TRUE(answer) << method << ": " << answer.error();
  return answer ? *answer : Json();
}

std::vector<std::string> DownloadBench::stagingFolders() const {
  std::vector<std::string> out;
  for (const auto& name : sortedNames(env.tmp())) {
    if (name.starts_with("KAVRIN-download-")) out.push_back(name);
  }
  return out;
}

}  // namespace kavrin::testing
