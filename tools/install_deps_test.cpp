// scripts/install-deps on machines it does not know: it runs the real script
// with a dpkg-query on PATH that answers as dpkg does for packages that were
// never installed, and an apt-get that records what it is asked.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

void writeScript(const fs::path& path, const std::string& body) {
  testing::writeFile(path, "#!/bin/bash\n" + body);
  ::chmod(path.c_str(), 0755);
}

// A stand-in machine: `unknown` packages are ones dpkg never heard of,
// `removed` ones it knows only by their left-over configuration; apt-get
// fails its install when `aptFails` is set.
struct StandIn {
  testing::ScopedTestEnv env;
  fs::path bin = env.root() / "bin";
  fs::path aptLog = env.root() / "apt.log";

  StandIn(const std::string& unknown, const std::string& removed, bool aptFails = false) {
    writeScript(bin / "dpkg-query",
                "unknown=' " + unknown + " '; removed=' " + removed + " '; status=0\n"
                "for p in \"${@:3}\"; do\n"
                "  if [[ \"$unknown\" == *\" $p \"* ]]; then\n"
                "    echo \"dpkg-query: no packages found matching $p\" >&2; status=1\n"
                "  elif [[ \"$removed\" == *\" $p \"* ]]; then echo \"$p deinstall ok config-files\"\n"
                "  else echo \"$p install ok installed\"; fi\n"
                "done\n"
                "exit $status\n");
    writeScript(bin / "apt-get",
                "echo \"$*\" >> '" + aptLog.string() + "'\n" +
                    (aptFails ? "[[ \"$1\" == update ]] || { echo 'E: Unable to locate package' >&2; exit 100; }\n" : "") +
                    "exit 0\n");
    env.set("PATH", bin.string() + ":" + std::getenv("PATH"));
  }

  testing::CommandResult run() const {
    return testing::runCommand({"/bin/bash", (testing::sourceDir() / "scripts" / "install-deps").string()});
  }
  std::vector<std::string> aptCalls() const {
    std::vector<std::string> lines;
    std::istringstream in(fs::exists(aptLog) ? testing::readFile(aptLog) : "");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST(InstallDeps, AsksAptForExactlyThePackagesDpkgDoesNotHaveInstalled) {
  // fusefat and make were never installed; llvm-19 was removed and left
  // its configuration behind.
  StandIn machine("fusefat make", "llvm-19");
  const auto result = machine.run();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> expected = {
      "update -qq", "install -y -qq --no-install-recommends make fusefat llvm-19"};
  EXPECT_EQ(machine.aptCalls(), expected);
  EXPECT_NE(result.out.find("installing make fusefat llvm-19"), std::string::npos) << result.out;
}

TEST(InstallDeps, AMachineWithEverythingAsksAptNothing) {
  StandIn machine("", "");
  const auto result = machine.run();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(machine.aptCalls().empty());
}

TEST(InstallDeps, AFailedInstallStopsWithItsCauseOnStandardError) {
  StandIn machine("fusefat", "", /*aptFails=*/true);
  const auto result = machine.run();
  EXPECT_NE(result.exitCode, 0);
  EXPECT_NE(result.err.find("'apt-get install' failed"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("fusefat"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace kavrin
