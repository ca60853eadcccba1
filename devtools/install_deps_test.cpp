// The set-up scripts (scripts/install-deps, scripts/fetch-tools) on machines
// they do not know: the real scripts, copied into a stand-in project, run
// with stand-ins on PATH for what would change the machine or reach the
// network: a dpkg-query that answers as dpkg does for packages that were
// never installed, an apt-get that records what it is asked, a node that
// reports a chosen version and an npm that fetches or fails as told. The npm
// registry is a socket on 127.0.0.1 that listens, or one that no longer does.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/https_test_server.h"
#include "testing/test_env.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

void writeScript(const fs::path& path, const std::string& body) {
  testing::writeFile(path, "#!/bin/bash\n" + body);
  ::chmod(path.c_str(), 0755);
}

// A yt-dlp package as the archive has it, reduced to what the set-up reads
// of it: its dependencies.
void makeYtDlpPackage(const fs::path& folder, const std::string& depends) {
  const fs::path tree = folder / "tree";
  fs::remove_all(tree);
  fs::create_directories(tree / "DEBIAN");
  fs::create_directories(folder);
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() == ".deb") fs::remove(e.path());
  }
  testing::writeFile(tree / "DEBIAN" / "control",
                     "Package: yt-dlp\nVersion: 2026.12.06-1\nArchitecture: all\nMaintainer: Test <t@example.org>\n"
                     "Depends: " +
                         depends + "\nDescription: stand-in\n");
  const auto built = testing::runCommand({"/usr/bin/dpkg-deb", "--build", "--root-owner-group", tree.string(),
                                          (folder / "yt-dlp_2026.12.06-1_all.deb").string()});
  if (built.exitCode != 0) throw std::runtime_error("dpkg-deb: " + built.err);
  fs::remove_all(tree);
}

std::vector<std::string> linesOf(const fs::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(fs::exists(file) ? testing::readFile(file) : "");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool hasText(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A TCP port on 127.0.0.1 that takes connections while this lives; with
// `listening` false, a port that was just given up, so a connection to it
// is refused.
class LocalPort {
 public:
  explicit LocalPort(bool listening) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("no local port");
    }
    port_ = ntohs(addr.sin_port);
    if (!listening) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~LocalPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  LocalPort(const LocalPort&) = delete;
  LocalPort& operator=(const LocalPort&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// What the stand-in npm does when asked to install something.
enum class Npm { Fetches, Fails };

// A stand-in machine: `unknown` packages are ones dpkg never heard of,
// `removed` ones it knows only by their left-over configuration; apt-get
// fails its install when `aptFails` is set. Its node reports `nodeVersion`.
struct StandIn {
  testing::ScopedTestEnv env;
  fs::path project = env.root() / "project";
  fs::path bin = env.root() / "bin";
  fs::path aptLog = env.root() / "apt.log";
  fs::path npmLog = env.root() / "npm.log";  // what npm was asked to install
  fs::path nodeDir = project / "build" / "tool-cache" / "node";
  fs::path ytdlpPackages = project / "build" / "tool-cache" / "apt" / "pkg";
  fs::path notInArchive = env.root() / "not-in-archive";
  LocalPort registry;

  StandIn(const std::string& unknown, const std::string& removed, bool aptFails = false,
          const std::string& nodeVersion = "v22.12.0", Npm npm = Npm::Fetches, bool registryUp = true)
      : registry(registryUp) {
    for (const char* script : {"install-deps", "fetch-tools", "node-env", "npm-cause", "ytdlp-deb", "with-node-env"}) {
      fs::create_directories(project / "scripts");
      fs::copy_file(testing::sourceDir() / "scripts" / script, project / "scripts" / script);
    }
    writeScript(bin / "dpkg-query",
                "unknown=' " + unknown + " '; removed=' " + removed +
                    " '; status=0\n"
                    "for p in \"${@:3}\"; do\n"
                    "  if [[ \"$unknown\" == *\" $p \"* ]]; then\n"
                    "    echo \"dpkg-query: no packages found matching $p\" >&2; status=1\n"
                    "  elif [[ \"$removed\" == *\" $p \"* ]]; then echo \"$p deinstall ok config-files\"\n"
                    "  else echo \"$p install ok installed\"; fi\n"
                    "done\n"
                    "exit $status\n");
    writeScript(bin / "apt-get", "echo \"$*\" >> '" + aptLog.string() + "'\n" +
                                     (aptFails ? "[[ \"$1\" == update || \"$1\" == install && \"$2\" == -s ]] || "
                                                 "{ echo 'E: Unable to locate package' >&2; exit 100; }\n"
                                               : "") +
                                     "exit 0\n");
    writeScript(bin / "node", "[[ \"$1\" == --version ]] && echo " + nodeVersion + "\n");
    // The yt-dlp package fetched before, and an archive that has every
    // package but those named in `notInArchive`.
    makeYtDlpPackage(ytdlpPackages, "python3-certifi, python3-mutagen (>= 1.0), python3:any");
    writeScript(bin / "apt-cache", "[[ \" $(cat '" + notInArchive.string() +
                                       "' 2>/dev/null) \" == *\" ${@: -1} \"* ]] && exit 100\n"
                                       "echo 'Installed-Size: 1'\n");
    // Fetching puts a node and an npm where npm installs its packages' commands.
    const std::string install =
        npm == Npm::Fetches
            ? "mkdir -p node_modules/.bin\n"
              "printf '#!/bin/bash\\necho v22.12.0\\n' > node_modules/.bin/node\n"
              "printf '#!/bin/bash\\necho 10.9.0\\n' > node_modules/.bin/npm\n"
              "chmod +x node_modules/.bin/*\n"
            // Its message leaves the cause to its log, as npm's can.
            : "echo 'npm error Exit handler never called!' >&2\n"
              "for a in \"$@\"; do [[ \"$a\" == --logs-dir=* ]] && logs=${a#--logs-dir=}; done\n"
              "mkdir -p \"$logs\"\n"
              "printf '1 verbose cli npm\\n2 http fetch GET https://registry.example/node attempt 1 failed with "
              "ECONNREFUSED\\n3 http fetch GET https://registry.example/deno attempt 1 failed with "
              "ECONNREFUSED\\n4 error Exit handler never called!\\n' > \"$logs/2026-01-01T00_00_00_000Z-debug-0.log\"\n"
              "exit 1\n";
    writeScript(bin / "npm",
                "[[ \"$1\" == install ]] || exit 0\n"
                "echo \"$*\" >> '" +
                    npmLog.string() + "'\n" + install);
    env.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    env.set("npm_config_registry", registry.url());
    for (const char* name : {"KAVRIN_NODE_DIR", "https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                             "npm_config_https_proxy", "npm_config_proxy"}) {
      env.set(name, std::nullopt);
    }
  }

  testing::CommandResult run(const std::string& script = "install-deps",
                             const std::vector<std::string>& args = {}) const {
    std::vector<std::string> argv = {"/bin/bash", (project / "scripts" / script).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::runCommand(argv);
  }
  std::vector<std::string> aptCalls() const { return linesOf(aptLog); }
  std::vector<std::string> npmCalls() const { return linesOf(npmLog); }
  bool aptInstalled() const {
    for (const auto& call : aptCalls()) {
      if (call.starts_with("install -y")) return true;
    }
    return false;
  }
};

TEST(InstallDeps, AsksAptForExactlyThePackagesDpkgDoesNotHaveInstalled) {
  // fusefat and make were never installed; llvm-19 was removed and left
  // its configuration behind.
  StandIn machine("fusefat make", "llvm-19");
  const auto result = machine.run();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> expected = {"update -qq -o APT::Update::Error-Mode=any",
                                             "install -s --no-install-recommends make fusefat llvm-19",
                                             "install -y -qq --no-install-recommends make fusefat llvm-19"};
  EXPECT_EQ(machine.aptCalls(), expected);
  EXPECT_TRUE(hasText(result.out, "installing make fusefat llvm-19")) << result.out;
}

TEST(InstallDeps, AMachineWithEverythingAsksAptAndNpmNothing) {
  StandIn machine("", "");
  const auto result = machine.run();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(machine.aptCalls().empty());
  EXPECT_TRUE(machine.npmCalls().empty());
}

TEST(InstallDeps, AFailedInstallStopsWithItsCauseOnStandardError) {
  StandIn machine("fusefat", "", /*aptFails=*/true);
  const auto result = machine.run();
  EXPECT_NE(result.exitCode, 0);
  EXPECT_TRUE(hasText(result.err, "'apt-get install' failed")) << result.err;
  EXPECT_TRUE(hasText(result.err, "fusefat")) << result.err;
}

// Debian 12's Node.js is 18: a newer one comes from the npm registry into the
// project's folder, and the next run finds it there and fetches nothing.
TEST(InstallDeps, AnOldNodeIsReplacedByOneFetchedIntoTheProject) {
  StandIn machine("", "", false, "v18.19.0");
  const auto first = machine.run();
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(hasText(first.out, "Node.js v18.19.0 is too old")) << first.out;
  ASSERT_EQ(machine.npmCalls().size(), 1u);
  EXPECT_TRUE(hasText(machine.npmCalls()[0], "install")) << machine.npmCalls()[0];
  EXPECT_TRUE(hasText(machine.npmCalls()[0], "node@22")) << machine.npmCalls()[0];
  EXPECT_TRUE(fs::exists(machine.nodeDir / "node_modules" / ".bin" / "node"));

  const auto second = machine.run();
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(machine.npmCalls().size(), 1u) << second.out;
  EXPECT_TRUE(machine.aptCalls().empty());
}

// What would stop the set-up after the long install stops it before, and
// what fails says why: apt is never asked to install.
TEST(InstallDeps, StopsBeforeTheInstallNamingTheCause) {
  struct Case {
    const char* name;
    const char* unknown;
    const char* node;
    Npm npm;
    bool registryUp;
    bool hugePackages;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"old node, registry down",
       "",
       "v18.19.0",
       Npm::Fetches,
       false,
       false,
       {"Node.js v18.19.0 is too old", "cannot be reached", "Connection refused"}},
      {"packages missing, registry down",
       "fusefat",
       "v22.12.0",
       Npm::Fetches,
       false,
       false,
       {"npm registry (http://127.0.0.1:", "cannot be reached", "Connection refused"}},
      {"old node, npm fails",
       "fusefat",
       "v18.19.0",
       Npm::Fails,
       true,
       false,
       {"npm error Exit handler never called!", "GET https://registry.example/node attempt 1 failed with ECONNREFUSED",
        "npm could not fetch node@22"}},
      {"packages larger than the disk",
       "fusefat",
       "v22.12.0",
       Npm::Fetches,
       true,
       true,
       {"not enough disk space for the packages"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn machine(c.unknown, "", false, c.node, c.npm, c.registryUp);
    if (c.hugePackages) {
      writeScript(machine.bin / "apt-get",
                  "echo \"$*\" >> '" + machine.aptLog.string() +
                      "'\n"
                      "[[ \"$2\" == -s ]] && echo 'Inst fusefat (0.1 Debian:12 [amd64])'\nexit 0\n");
      writeScript(machine.bin / "apt-cache", "echo 'Installed-Size: 999999999999'\n");
    }
    const auto result = machine.run();
    EXPECT_EQ(result.exitCode, 1) << result.err;
    for (const auto& words : c.said) EXPECT_TRUE(hasText(result.err, words)) << result.err;
    EXPECT_FALSE(machine.aptInstalled());
    EXPECT_FALSE(hasText(result.err, "stopped:")) << "a bare failed command, no cause: " << result.err;
  }
}

// The Python modules the yt-dlp package depends on are installed with the
// rest, read from the package itself; one this Debian does not have is left
// out, and the set-up says so.
TEST(InstallDeps, InstallsThePythonModulesOfYtDlpsPackage) {
  StandIn machine("python3-mutagen python3-websockets make", "");
  makeYtDlpPackage(machine.ytdlpPackages,
                   "python3-certifi, python3-mutagen (>= 1.0), python3-websockets | python3-wsproto, python3:any");
  testing::writeFile(machine.notInArchive, "python3-websockets");
  const auto result = machine.run();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  ASSERT_FALSE(machine.aptCalls().empty());
  EXPECT_EQ(machine.aptCalls().back(), "install -y -qq --no-install-recommends make python3-mutagen");
  EXPECT_TRUE(hasText(result.out, "depends on python3-websockets, which this Debian does not have")) << result.out;
}

// The npm that installs deno and the page's modules trusts the machine's
// certificate authorities and reads the machine's npm settings, and its
// registry is tried with a real request before the long install: a
// registry stand-in over TLS, signed by an authority that only the
// machine's store (or only the machine's npmrc) names. The machine's own
// node and npm run, as a fetched one would (the project's node folder).
TEST(InstallDeps, TheRegistryIsTriedWithTheMachinesTrustBeforeTheLongInstall) {
  struct Case {
    const char* name;
    bool authorityInStore;
    bool authorityInNpmrc;
    bool passes;
  };
  const Case cases[] = {
      {"authority in the machine's store", true, false, true},
      {"authority named in the machine's npmrc", false, true, true},
      {"authority nowhere", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn machine("fusefat", "");
    testing::HttpsTestServer registry(machine.env.root() / "registry", {"127.0.0.1"});
    registry.setRoutes({{"/deno",
                         {{"headers", {{"Content-Type", "application/json"}}},
                          {"body", R"({"name":"deno","dist-tags":{"latest":"2.0.0"},)"
                                   R"("versions":{"2.0.0":{"name":"deno","version":"2.0.0"}}})"}}}});
    // The project's node folder holds the machine's node and npm, as it
    // holds a fetched one.
    fs::remove(machine.bin / "node");
    fs::remove(machine.bin / "npm");
    const fs::path fetched = machine.nodeDir / "node_modules" / ".bin";
    fs::create_directories(fetched);
    for (const char* tool : {"node", "npm"}) {
      const auto found = testing::runCommand({"/bin/sh", "-c", std::string("command -v ") + tool});
      ASSERT_EQ(found.exitCode, 0) << tool << " is not on PATH";
      fs::create_symlink(fs::canonical(std::string(trimView(found.out))), fetched / tool);
    }
    const fs::path store = machine.env.root() / "machine-ca.crt";
    testing::writeFile(store, c.authorityInStore ? testing::readFile(registry.caFile()) : "");
    const fs::path npmrc = machine.env.root() / "machine-npmrc";
    testing::writeFile(npmrc, c.authorityInNpmrc ? "cafile=" + registry.caFile().string() + "\n" : "");
    machine.env.set("KAVRIN_SYSTEM_CA_FILE", store.string());
    machine.env.set("KAVRIN_MACHINE_NPMRC", npmrc.string());
    machine.env.set("NODE_EXTRA_CA_CERTS", std::nullopt);
    machine.env.set("npm_config_globalconfig", std::nullopt);
    machine.env.set("npm_config_cafile", std::nullopt);
    machine.env.set("npm_config_registry", "https://127.0.0.1:" + std::to_string(registry.port()) + "/");

    const auto result = machine.run();
    EXPECT_EQ(result.exitCode == 0, c.passes) << result.out << result.err;
    EXPECT_EQ(machine.aptInstalled(), c.passes);
    if (!c.passes) {
      EXPECT_TRUE(hasText(result.err, "npm cannot fetch from its registry")) << result.err;
      EXPECT_TRUE(hasText(result.err, "certificate")) << result.err;
      EXPECT_TRUE(hasText(result.err, "update-ca-certificates")) << result.err;
    }
  }
}

// fetch-tools: a tool that cannot be fetched stops the run with the fetching
// tool's own words and the step it was.
TEST(FetchTools, AFailedFetchSaysWhichAndWhy) {
  {
    SCOPED_TRACE("yt-dlp's package list");
    StandIn machine("", "");
    writeScript(machine.bin / "apt-get",
                "echo \"E: Failed to fetch http://deb.example/dists/trixie-backports/InRelease  "
                "Could not resolve 'deb.example'\" >&2\nexit 100\n");
    const auto result = machine.run("fetch-tools", {(machine.env.root() / "tools").string()});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(hasText(result.err, "Could not resolve 'deb.example'")) << result.err;
    EXPECT_TRUE(hasText(result.err, "so yt-dlp cannot be fetched")) << result.err;
  }
  {
    SCOPED_TRACE("deno from npm");
    StandIn machine("", "", false, "v22.12.0", Npm::Fails);
    // A packed yt-dlp of the current kind is there already.
    const fs::path tools = machine.env.root() / "tools";
    writeScript(tools / "yt-dlp",
                "case \"$1\" in --version) echo 2025.01.15 ;; --help) echo '  --js-runtimes RUNTIMES' ;; esac\n");
    static const std::regex kPack(R"(\nytdlp_pack=(\d+)\n)");
    std::smatch pack;
    const std::string script = testing::readFile(machine.project / "scripts" / "fetch-tools");
    ASSERT_TRUE(std::regex_search(script, pack, kPack));
    testing::writeFile(tools / ".yt-dlp.pack", pack[1].str() + "\n");

    const auto result = machine.run("fetch-tools", {tools.string()});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(hasText(result.err, "failed with ECONNREFUSED")) << result.err;
    EXPECT_TRUE(hasText(result.err, "deno could not be installed")) << result.err;
    EXPECT_FALSE(fs::exists(tools / "deno"));
  }
}

}  // namespace
}  // namespace kavrin
