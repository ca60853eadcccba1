// What the download job costs on top of the tool: a 50 MB local file
// downloaded as MKV by DownloadMedia (analysis-validated, so no re-probe)
// against the bare yt-dlp command with the same arguments, side by side.
// Prints the ratio of wall times in a warm process (its tools checked
// before; goal <= 1.10) and as a whole fresh process (the harness started
// for the one call, its tool checks included; goal <= 1.20), and the
// program's own CPU time while the warm job runs, as a share of one core
// (goal < 2 %). The bare command does not check the file or take a frame
// for its thumbnail, as the job must for a source without a picture: the
// MKV figures are printed once more against the bare command followed by
// those two steps. Then the MP4 path on a 200 MB file: the job as the program
// runs it (the plug-in and the playback check beside the program) against
// the bare yt-dlp command without the plug-in that writes the same tags
// (goals: warm <= 1.20, whole process <= 1.20). Each figure is the median of
// the rounds' own ratios, beside the ratio of the medians (5 rounds, or the
// first argument); the load average and the cores the
// benchmark may use are printed beside them (run it as
// `taskset -c 2-7 build/bin/bench_download_job_bench 9`).
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/link_analysis.h"
#include "download/download_job.h"
#include "download/download_job_dirs.h"
#include "download/progress_events.h"
#include "download/progress_runs.h"
#include "library/download_targets.h"
#include "core/app.h"
#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/test_env.h"

namespace {

using namespace kavrin;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double cpuSeconds() {
  struct rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

std::string allowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return "?";
  std::string out;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) out += (out.empty() ? "" : ",") + std::to_string(cpu);
  }
  return out;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The median of each round's own ratio. A round runs the job and the bare
// command seconds apart, while this machine's speed drifts over minutes (the
// bare command's median moved by a fifth between runs of the benchmark):
// the ratio within a round leaves the drift out, the ratio of the medians
// keeps it.
double pairedRatio(const std::vector<double>& job, const std::vector<double>& bare) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < job.size() && i < bare.size(); ++i) ratios.push_back(job[i] / bare[i]);
  return median(ratios);
}

// Each timed run starts with nothing left to write from the one before: a
// run leaves hundreds of MB for the kernel to write back, which would
// otherwise slow whichever run comes next (the job and the bare command
// alternate).
void settleDisk() { ::sync(); }

std::string verdict(double ratio, double goal) { return ratio <= goal ? "ok" : "MISSED"; }

DownloadRequest requestFor(const std::string& url, const fs::path& target, const std::string& format, int jobId) {
  DownloadRequest r;
  r.jobId = jobId;
  r.runToken = "bench-" + std::to_string(jobId);
  r.url = url;
  r.title = "Benchmark";
  r.analysisValidated = true;
  r.targetDir = target.string();
  r.mode = DownloadMode::video;
  r.videoFormat = format;
  r.videoQuality = "best";
  r.pattern = "{title}";
  r.conflictRule = ConflictRule::number;
  return r;
}

struct JobRun {
  double wall = 0;
  double toolPhase = 0;  // from the call to the tool's exit (the finishing steps begin)
  double cpu = 0;        // the program's own CPU seconds over the whole call
};

// The same request as the page sends it.
Json requestJson(const DownloadRequest& r) {
  return Json{{"jobId", r.jobId},
              {"runToken", r.runToken},
              {"url", r.url},
              {"title", r.title},
              {"analysisValidated", r.analysisValidated},
              {"targetDir", r.targetDir},
              {"mode", "video"},
              {"videoFormat", r.videoFormat},
              {"videoQuality", r.videoQuality},
              {"pattern", r.pattern},
              {"conflictRule", "number"}};
}

// The whole program for one call: the harness started afresh (so its tool
// checks are part of the figure), the call, its exit. The harness stands
// in for the program beside its plug-in and its playback check.
double runFreshProcess(const DownloadRequest& request) {
  settleDisk();
  const auto start = Clock::now();
  auto run = testing::runCommand(
      {testing::kavrinCallPath().string(), "DownloadMedia", dumpJson(Json::array({requestJson(request)}))});
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  if (run.exitCode != 0 || parseJsonText(run.out).value("success", false) != true) {
    std::fprintf(stderr, "fresh process failed: %s %s\n", run.out.c_str(), run.err.c_str());
  }
  return wall;
}

JobRun runJob(App& app, const DownloadRequest& request) {
  settleDisk();
  const double cpu = cpuSeconds();
  const auto start = Clock::now();
  const bool timeline = std::getenv("KAVRIN_BENCH_TIMELINE") != nullptr;
  double toolPhase = 0;
  app.downloadRuns().setDownloadProgressSink([start, timeline, &toolPhase](const DownloadProgressEvent& e) {
    const double at = std::chrono::duration<double>(Clock::now() - start).count();
    if (e.historyEntry == "Nachbearbeitung gestartet") toolPhase = at;
    if (timeline) {
      const std::string phase(e.phase ? wireWord(*e.phase) : "");
      std::fprintf(stderr, "%7.3f %s %s %s\n", at, phase.c_str(), e.detail.c_str(), e.historyEntry.c_str());
    }
  });
  const kavrin::LibraryAndAnalysisPeers peers(app.libraryLock(), {app, app.seams(), app.analysisSlot()});
  const DownloadResult result = downloadMedia({app, app.seams(), app.downloadRuns(), peers}, request);
  JobRun out{std::chrono::duration<double>(Clock::now() - start).count(), toolPhase, cpuSeconds() - cpu};
  app.downloadRuns().setDownloadProgressSink({});
  if (!result.success) std::fprintf(stderr, "job failed: %s\n", result.message.c_str());
  return out;
}

struct BareRun {
  double wall = 0;
  // What the job does on top for an MKV of a source without a picture, done
  // after the bare run as plain commands: the video check of the finished
  // file and the frame for its thumbnail.
  double finishing = 0;
};

// The finished file the bare run named in its list.
std::string bareFinalFile(const fs::path& staging) {
  std::ifstream in(staging / "final-media.jsonl");
  std::string line;
  if (!std::getline(in, line)) return {};
  const Json path = parseJsonText(line);
  return path.is_string() ? path.get<std::string>() : std::string();
}

// The same tool run without the job around it: the job's own argument list
// in a fresh staging folder. Without the plug-in (MP4), yt-dlp's own steps
// write the tags and the cover that the plug-in's rewrite carries.
BareRun runBare(App& app, const DownloadRequest& request, bool withPlugin) {
  auto staging = createDownloadJobTempDir(request.jobId);
  if (!staging) return {};
  const LibraryAndAnalysisPeers peers(app.libraryLock(), {app, app.seams(), app.analysisSlot()});
  auto prepared = prepareDownloadArgs({app, app.seams(), app.downloadRuns(), peers}, request, *staging);
  if (!prepared) return {};
  std::vector<std::string> argv{(testing::toolsDir() / "yt-dlp").string()};
  const auto& args = prepared->plan.args;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!withPlugin &&
        (args[i] == "--no-plugin-dirs" || args[i] == "--plugin-dirs" || args[i] == "--use-postprocessor")) {
      if (args[i] != "--no-plugin-dirs") ++i;  // and its value
      continue;
    }
    if (!withPlugin && args[i] == "--merge-output-format") {
      argv.insert(argv.end(), {"--embed-metadata", "--embed-thumbnail"});
    }
    argv.push_back(args[i]);
  }
  settleDisk();
  const auto start = Clock::now();
  auto run = testing::runCommand(argv);
  BareRun out;
  out.wall = std::chrono::duration<double>(Clock::now() - start).count();
  if (run.exitCode != 0) std::fprintf(stderr, "bare run failed: %s\n", run.err.c_str());
  if (const std::string final = bareFinalFile(*staging); withPlugin && !final.empty()) {
    const auto finishing = Clock::now();
    (void)testing::runCommand({(testing::toolsDir() / "ffprobe").string(), "-v", "error", "-show_entries",
                               "stream=codec_type:stream_disposition=attached_pic", "-of", "json", final});
    (void)testing::runCommand({(testing::toolsDir() / "ffmpeg").string(), "-y", "-ss", "00:00:01.000", "-i", final,
                               "-frames:v", "1", "-q:v", "2", "-update", "1",
                               (fs::path(*staging) / "frame.jpg").string()});
    out.finishing = std::chrono::duration<double>(Clock::now() - finishing).count();
  }
  (void)cleanupDownloadJobTempDir(*staging);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  testing::ScopedTestEnv env;
  const fs::path www = env.root() / "www";
  std::fprintf(stderr, "making the 50 and 200 MB files ...\n");
  // About 50 MB: 100 s at 4 Mbit/s of noise (which does not compress); its
  // index is in front, as a web server's files usually have it.
  const std::string path = testing::makeProgressiveMp4(www, "/gross.mp4", 100, 4000);
  const std::string large = testing::makeProgressiveMp4(www, "/sehr-gross.mp4", 400, 4000);
  std::fprintf(stderr, "files: %.1f and %.1f MB\n", static_cast<double>(fs::file_size(www / "gross.mp4")) / 1e6,
               static_cast<double>(fs::file_size(www / "sehr-gross.mp4")) / 1e6);
  testing::LocalMediaServer server(www, env.root() / "server");
  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()};
  // The program itself: its plug-in and its probe lie beside it as they do
  // in an installation.
  seams.programPath = (testing::binaryDir() / "bin" / "kavrin").string();
  App app(std::move(seams));
  const fs::path target = env.root() / "Ziel";

  // A first job outside the figures: the tools' health checks are made
  // once per application and kept.
  (void)runJob(app, requestFor(server.url(path), target, "mkv", 99));
  fs::remove_all(target);

  const std::string loadBefore = loadAverage();
  std::vector<double> jobWall, jobTool, jobCpu, bareWall, bareFinishing, freshWall, mp4Job, mp4Bare, mp4Fresh;
  int jobId = 1;
  for (int round = 0; round < rounds; ++round) {
    const DownloadRequest mkv = requestFor(server.url(path), target, "mkv", jobId++);
    const BareRun bare = runBare(app, mkv, true);
    bareWall.push_back(bare.wall);
    bareFinishing.push_back(bare.wall + bare.finishing);
    const JobRun job = runJob(app, mkv);
    jobWall.push_back(job.wall);
    jobTool.push_back(job.toolPhase);
    jobCpu.push_back(job.cpu / job.wall);
    fs::remove_all(target);
    freshWall.push_back(runFreshProcess(requestFor(server.url(path), target, "mkv", jobId++)));
    fs::remove_all(target);

    const DownloadRequest mp4 = requestFor(server.url(large), target, "mp4", jobId++);
    mp4Bare.push_back(runBare(app, mp4, false).wall);
    mp4Job.push_back(runJob(app, mp4).wall);
    fs::remove_all(target);
    mp4Fresh.push_back(runFreshProcess(requestFor(server.url(large), target, "mp4", jobId++)));
    fs::remove_all(target);
  }

  fmt::print("rounds: {}, cores: {}, load average before: {}, after: {}\n", rounds, allowedCores(), loadBefore,
             loadAverage());
  // Each figure: the median of the rounds' own ratios (see pairedRatio),
  // beside it the ratio of the medians.
  const auto figure = [](const std::vector<double>& job, const std::vector<double>& bare, double goal) {
    const double paired = pairedRatio(job, bare);
    return fmt::format("ratio {:.3f} (goal <= {:.2f}) {}, ratio of the medians {:.3f}", paired, goal,
                       verdict(paired, goal), median(job) / median(bare));
  };
  fmt::print("MKV, 50 MB: DownloadMedia {:.2f} s, bare yt-dlp {:.2f} s, {}\n", median(jobWall), median(bareWall),
             figure(jobWall, bareWall, 1.10));
  fmt::print("  as a whole fresh process {:.2f} s, {}\n", median(freshWall), figure(freshWall, bareWall, 1.20));
  fmt::print(
      "  of which the tool's run {:.2f} s (ratio {:.3f}) and the finishing steps {:.2f} s "
      "(publishing, and the thumbnail: the source has none, so a frame taken while the tool "
      "post-processed)\n",
      median(jobTool), pairedRatio(jobTool, bareWall), median(jobWall) - median(jobTool));
  // The bare command leaves out what the job must do on top (the video
  // check of the file, a frame for its thumbnail): the figures once more
  // against the bare command followed by those steps.
  fmt::print(
      "  the bare command followed by the job's video check and frame: {:.2f} s, ratio {:.3f}, "
      "as a whole fresh process {:.3f}\n",
      median(bareFinishing), pairedRatio(jobWall, bareFinishing), pairedRatio(freshWall, bareFinishing));
  const double share = median(jobCpu) * 100;
  fmt::print("program's own CPU while the job runs: {:.2f} % of one core (goal < 2 %) {}\n", share,
             share < 2 ? "ok" : "MISSED");
  fmt::print("MP4, 200 MB: DownloadMedia {:.2f} s, bare yt-dlp without the plug-in {:.2f} s, {}\n", median(mp4Job),
             median(mp4Bare), figure(mp4Job, mp4Bare, 1.20));
  fmt::print("  as a whole fresh process {:.2f} s, {}\n", median(mp4Fresh), figure(mp4Fresh, mp4Bare, 1.20));
  return 0;
}
