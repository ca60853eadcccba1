#pragma once

// What a download leaves behind when its program ends without cleaning up
// (killed, or the machine went down): its staging folder in the temporary
// folder and, when it was copying a file across file systems, the hidden
// partial copy in the user's target folder. Each partial copy is recorded
// in the job's staging folder before it is created, so the next start finds
// it through the abandoned folder; while the program runs the copy is also
// registered for removal at a signal's exit.

#include <string>

#include "base/app_services.h"
#include "base/exit_removals.h"

namespace kavrin {

class PartialCopyRecord {
 public:
  PartialCopyRecord() = default;
  // Records `copyPath` in the open staging folder `stagingDirFd`.
  PartialCopyRecord(int stagingDirFd, const std::string& copyPath);
  PartialCopyRecord(PartialCopyRecord&& other) noexcept;
  PartialCopyRecord& operator=(PartialCopyRecord&& other) noexcept;
  PartialCopyRecord(const PartialCopyRecord&) = delete;
  PartialCopyRecord& operator=(const PartialCopyRecord&) = delete;
  // Drops the record (the copy has been published or removed by then).
  ~PartialCopyRecord();

 private:
  void drop();
  int dirFd_ = -1;
  std::string name_;
  ExitRemoval exitRemoval_;
};

// At the program's start: removes every staging folder that no live process
// holds, with the partial copies recorded in it, except the folders that the
// saved queue in `folders` names for its jobs' finished downloads (all of
// them while a saved queue is there that cannot be read).
void removeAbandonedDownloads(const StateFolder& folders);

}  // namespace kavrin
