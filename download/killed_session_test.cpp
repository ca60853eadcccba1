// A program killed in the middle of a real download job: no tool it started
// (what the tools started included) outlives it by more than 2 s, and its
// next start removes what the killed run left behind, the job's staging
// folder and a hidden partial copy in the user's target folder. Real
// yt-dlp and ffmpeg against a local server, media made here.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/json.h"
#include "testing/fake_ytdlp.h"
#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/scratch_volume.h"
#include "testing/test_env.h"

extern char** environ;

// Its own namespace: the folder's tests are built as one unit.
namespace kavrin::killed_session {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A process's state letter and parent from /proc; state 0 when it is gone.
struct ProcStat {
  char state = 0;
  pid_t parent = 0;
  std::string name;
};

ProcStat procStat(const fs::path& statFile) {
  const std::string stat = testing::readFile(statFile);
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  ProcStat out;
  if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) return out;
  out.name = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 2));
  rest >> out.state >> out.parent;
  return out;
}

// Alive means: a process with that id that is not a zombie.
bool processAlive(pid_t pid) {
  const char state = procStat("/proc/" + std::to_string(pid) + "/stat").state;
  return state != 0 && state != 'Z';
}

// Every live process below `root`, by id, with its name.
std::map<pid_t, std::string> descendantsOf(pid_t root) {
  std::multimap<pid_t, std::pair<pid_t, std::string>> children;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const ProcStat st = procStat(e.path() / "stat");
    if (st.state != 0 && st.state != 'Z') children.emplace(st.parent, std::make_pair(std::stoi(name), st.name));
  }
  std::map<pid_t, std::string> found;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
      if (found.emplace(it->second.first, it->second.second).second) todo.push_back(it->second.first);
    }
  }
  return found;
}

std::vector<fs::path> stagingFoldersIn(const fs::path& tmp) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(tmp, ec)) {
    if (e.path().filename().string().starts_with("KAVRIN-download-")) found.push_back(e.path());
  }
  return found;
}

// `kavrin-call --session` running one DownloadMedia call, its output in a
// file for the failure messages.
class Session {
 public:
  Session(const Json& request, const fs::path& output, const std::string& moreTools = {}) : output_(output) {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string exe = testing::kavrinCallPath().string();
    std::string flag = "--tools-dir";
    std::string dir = testing::toolsDir().string();
    std::string session = "--session";
    std::string more = moreTools;
    char* argv[] = {exe.data(), flag.data(), dir.data(), session.data(), nullptr, nullptr, nullptr};
    if (!more.empty()) {
      // The given folder is searched first.
      argv[2] = more.data();
      argv[3] = flag.data();
      argv[4] = dir.data();
      argv[5] = session.data();
    }
    const int spawned = ::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    input_ = input[1];
    if (spawned != 0) throw std::runtime_error("posix_spawn kavrin-call");
    const std::string call =
        dumpJson(Json{{"id", 1}, {"method", "DownloadMedia"}, {"args", Json::array({request})}}) + "\n";
    if (::write(input_, call.data(), call.size()) != static_cast<ssize_t>(call.size())) {
      throw std::runtime_error("write the call");
    }
  }
  ~Session() {
    if (pid_ > 0) end(SIGKILL);
    ::close(input_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  pid_t pid() const { return pid_; }
  // The end of its output: the call's answer, when it has ended.
  std::string output() const {
    const std::string all = testing::readFile(output_);
    return all.substr(all.size() > 600 ? all.size() - 600 : 0);
  }

  // Freezes the program where it is: answers once every thread has stopped.
  bool stop() const {
    ::kill(pid_, SIGSTOP);
    return testing::waitUntil(
        [&] {
          std::error_code ec;
          for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
            if (procStat(t.path() / "stat").state != 'T') return false;
          }
          return !ec;
        },
        5s);
  }

  // Sends `sig` (and lets a stopped program go on to take it) and waits for
  // the end.
  void end(int sig) {
    ::kill(pid_, sig);
    ::kill(pid_, SIGCONT);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  fs::path output_;
  pid_t pid_ = -1;
  int input_ = -1;
};

// Waits up to 2 s for the processes to end; answers the names of those that
// did not, and kills them.
std::vector<std::string> survivorsAfterTwoSeconds(const std::map<pid_t, std::string>& processes) {
  testing::waitUntil(
      [&] {
        for (const auto& [pid, name] : processes) {
          if (processAlive(pid)) return false;
        }
        return true;
      },
      2s);
  std::vector<std::string> left;
  for (const auto& [pid, name] : processes) {
    if (!processAlive(pid)) continue;
    left.push_back(name);
    ::kill(pid, SIGKILL);
  }
  return left;
}

Json audioJob(const std::string& url, const fs::path& target, const std::string& format) {
  return {{"jobId", 7},           {"runToken", "r7"},          {"url", url},
          {"title", "Clip"},      {"analysisValidated", true}, {"targetDir", target.string()},
          {"mode", "audio"},      {"audioFormat", format},     {"audioQuality", "best"},
          {"pattern", "{title}"}, {"conflictRule", "number"}};
}

// The next start of the program, with nothing to do: what it leaves of the
// killed run's staging folders.
std::vector<fs::path> stagingFoldersAfterTheNextStart(const fs::path& tmp) {
  auto next = testing::runCommand(
      {testing::kavrinCallPath().string(), "--tools-dir", testing::toolsDir().string(), "--session"}, "");
  EXPECT_EQ(next.exitCode, 0) << next.err;
  return stagingFoldersIn(tmp);
}

// Killed while ffmpeg converts a quarter of an hour of audio to MP3 (many
// seconds of work on one core): the converter, which yt-dlp started and the
// program never saw, ends with the program.
TEST(KilledSession, NoConverterOutlivesAKillDuringAnMp3Conversion) {
  testing::ScopedTestEnv env;
  const fs::path www = env.root() / "www";
  fs::create_directories(www);
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=60", "-ac", "2", "-c:a",
                      "flac", (www / "minute.flac").string()});
  testing::runFfmpeg(
      {"-stream_loop", "14", "-i", (www / "minute.flac").string(), "-c", "copy", (www / "clip.ogg").string()});
  testing::LocalMediaServer server(www, env.root() / "server");
  const fs::path target = env.root() / "Ziel";
  Session session(audioJob(server.url("/clip.ogg"), target, "mp3"), env.root() / "session.out");

  // Converting: ffmpeg runs below the program and the MP3 grows in the
  // job's staging folder.
  std::map<pid_t, std::string> running;
  const bool converting = testing::waitUntil(
      [&] {
        bool growing = false;
        for (const auto& folder : stagingFoldersIn(env.tmp())) {
          std::error_code ec;
          for (const auto& e : fs::directory_iterator(folder, ec)) {
            if (e.path().extension() == ".mp3" && e.file_size(ec) > 0) growing = true;
          }
        }
        if (!growing) return false;
        running = descendantsOf(session.pid());
        for (const auto& [pid, name] : running) {
          if (name == "ffmpeg") return true;
        }
        return false;
      },
      60s);
  ASSERT_TRUE(converting) << session.output();
  session.end(SIGKILL);

  EXPECT_EQ(survivorsAfterTwoSeconds(running), std::vector<std::string>{}) << "outlived the killed program";
  EXPECT_EQ(stagingFoldersAfterTheNextStart(env.tmp()), std::vector<fs::path>{});
  EXPECT_EQ(testing::sortedNames(target), std::vector<std::string>{}) << "nothing was published";
}

// Moves the test's temporary folder, where staging folders are made, onto
// a file system of its own with room for `bytes`: the tmpfs mounted over
// it, else a folder in /dev/shm. Answers why not when neither is there.
std::string tmpOnAnotherVolume(testing::ScopedTestEnv& env, const testing::ScratchVolume& scratch,
                               std::uintmax_t bytes) {
  struct stat home{};
  if (::stat(env.root().c_str(), &home) != 0) return "stat " + env.root().string();
  auto usable = [&](const fs::path& at) {
    struct stat st{};
    struct statvfs vfs{};
    return ::stat(at.c_str(), &st) == 0 && st.st_dev != home.st_dev && ::statvfs(at.c_str(), &vfs) == 0 &&
           static_cast<std::uintmax_t>(vfs.f_bavail) * vfs.f_frsize > bytes && ::access(at.c_str(), W_OK) == 0;
  };
  if (scratch.skipReason().empty() && usable(scratch.path())) return {};
  const fs::path shm = fs::path("/dev/shm") / env.root().filename();
  if (!usable("/dev/shm") || !fs::create_directory(shm)) {
    return "no second file system with room for the job: " +
           (scratch.skipReason().empty() ? std::string("the tmpfs is too small") : scratch.skipReason()) +
           ", and /dev/shm is not usable";
  }
  env.set("TMPDIR", shm.string());
  return {};
}

// Killed (SIGKILL) or ended (SIGTERM) while it copies a finished file from
// its staging folder into a target folder on another file system: the copy
// is a hidden partial file, never a half file under the final name; SIGTERM
// removes it on the way out, and after SIGKILL the next start does.
TEST(KilledSession, ACopyAcrossFileSystemsLeavesNothingBehind) {
  testing::ScopedTestEnv env;
  // Large enough that copying and syncing it lasts well beyond the moment
  // the test sees the copy begin, however late the test gets to run.
  constexpr int kSeconds = 500;  // 48 kHz, 16-bit stereo: 96 MB
  constexpr std::uintmax_t kBytes = 192000ULL * kSeconds;
  testing::ScratchVolume scratch(env.tmp(), "400m");
  struct RemoveFolder {
    fs::path folder;
    ~RemoveFolder() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } shm{fs::path("/dev/shm") / env.root().filename()};
  // The tool holds the file twice at most (its converted copy beside it).
  if (auto why = tmpOnAnotherVolume(env, scratch, 2 * kBytes + (16 << 20)); !why.empty()) GTEST_SKIP() << why;
  const fs::path tmp = fs::path(std::getenv("TMPDIR"));

  const fs::path www = env.root() / "www";
  fs::create_directories(www);
  testing::runFfmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", std::to_string(kSeconds), "-c:a",
                      "pcm_s16le", (www / "clip.wav").string()});
  testing::LocalMediaServer server(www, env.root() / "server");
  const fs::path target = env.root() / "Ziel";

  for (const int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(sig == SIGKILL ? "SIGKILL" : "SIGTERM");
    fs::remove_all(target);  // what a failed round left
    fs::create_directories(target);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, target.c_str(), IN_CREATE), 0);
    Session session(audioJob(server.url("/clip.wav"), target, "wav"), env.root() / "session.out");

    // The job's first entry in the target folder: once it holds data, the
    // program is frozen, to see the copy under way (copying and syncing
    // take a tenth of a second or more). A job that ends first has failed.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, session.pid(), 0));
    pollfd ready[2] = {{watch, POLLIN, 0}, {ended, POLLIN, 0}};
    const int waited = ::poll(ready, ended < 0 ? 1 : 2, static_cast<int>(testing::testTimeScale() * 120000));
    ::close(watch);
    if (ended >= 0) ::close(ended);
    ASSERT_TRUE(waited > 0 && (ready[0].revents & POLLIN) != 0) << session.output();
    const auto first = testing::sortedNames(target);
    ASSERT_EQ(first.size(), 1u);
    std::error_code ec;
    for (int i = 0; i < 2000 && fs::file_size(target / first.front(), ec) == 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(session.stop());
    const auto running = descendantsOf(session.pid());
    ASSERT_EQ(testing::sortedNames(target), first) << "the copy was published before the stop";
    EXPECT_TRUE(first.front().starts_with(".kavrin-")) << first.front() << " is no hidden partial copy";

    session.end(sig);
    EXPECT_EQ(survivorsAfterTwoSeconds(running), std::vector<std::string>{}) << "outlived the program";
    if (sig == SIGTERM) {
      EXPECT_EQ(testing::sortedNames(target), std::vector<std::string>{}) << "the program removes its copy";
    }
    EXPECT_EQ(stagingFoldersAfterTheNextStart(tmp), std::vector<fs::path>{});
    EXPECT_EQ(testing::sortedNames(target), std::vector<std::string>{});
  }
}

// Killed while its tool has left a helper running in a session of its own
// (out of reach of the tool's group): that helper goes with the program too,
// since the tools' supervisor is their subreaper.
TEST(KilledSession, NothingThatLeftTheToolsSessionOutlivesAKill) {
  testing::ScopedTestEnv env;
  testing::FakeYtDlp fake(env.root() / "fake-tools");
  fake.setRules(Json::array(
      {testing::fakeRule({"--progress-template"}, "", {testing::fakeHoldOutput(300), testing::fakeSleep(300)}, 0)}));
  Json job = audioJob("https://example.org/clip.ogg", env.root() / "Ziel", "mp3");
  Session session(job, env.root() / "session.out", fake.dir().string());
  std::map<pid_t, std::string> running;
  const bool helping = testing::waitUntil(
      [&] {
        running = descendantsOf(session.pid());
        for (const auto& [pid, name] : running) {
          if (name == "sleep") return true;
        }
        return false;
      },
      60s);
  ASSERT_TRUE(helping) << session.output();
  session.end(SIGKILL);
  EXPECT_EQ(survivorsAfterTwoSeconds(running), std::vector<std::string>{}) << "outlived the killed program";
}

}  // namespace
}  // namespace kavrin::killed_session
