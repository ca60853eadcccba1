/*
 * Makes up a saved queue from the job number alone and touches no disk, so the files it names need
 * not exist. A count of 0 gives an empty queue.
 */
#include "testing/restored_jobs.h"

#include <string>

namespace kavrin::testing {

std::vector<SavedQueueEntry> restoredJobs(int count, const std::filesystem::path& library) {
  constexpr DownloadStatus kStatuses[] = {DownloadStatus::finished, DownloadStatus::paused, DownloadStatus::canceled,
                                          DownloadStatus::failed};
  std::vector<SavedQueueEntry> jobs;
  for (int i = 1; i <= count; ++i) {
    SavedQueueEntry job;
    job.id = i;
    job.title = "Folge " + std::to_string(i);
    // Jobs 1 to 100 fall into "Staffel 1", job 101 starts "Staffel 2".
    job.group = "Staffel " + std::to_string((i - 1) / 100 + 1);
    job.meta = "Video · 1080p · MP4";
    // Numbering starts at 1, so job 1 is paused, 2 canceled, 3 failed and 4 the first finished
    // one.
    job.status = kStatuses[i % 4];
    job.duration = 1500;
    job.request.jobId = i;
    job.request.url = "https://example.org/folge/" + std::to_string(i);
    job.request.title = job.title;
    job.request.targetDir = (library / job.group).string();
    job.request.videoQuality = "1080p";
    job.request.videoFormat = "mp4";
    job.request.audioFormat = "mp3";
    job.request.audioQuality = "320K";
    job.request.pattern = "{title}";
    if (job.status == DownloadStatus::finished) {
      // The same folder as the request's targetDir, so both have to change together.
      job.files.push_back({(library / job.group / (job.title + ".mp4")).string(), ""});
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace kavrin::testing
