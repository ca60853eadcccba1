#pragma once

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace kavrin {

// The folders a step made for itself, parents first, so that a step that
// fails takes them away again, deepest first: it leaves the disk as it found
// it. Only empty folders go; what another process put into one in the
// meantime keeps it. A step that succeeded keeps them.
class MadeFolders {
 public:
  MadeFolders() = default;
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  ~MadeFolders() {
    if (kept_) return;
    for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) (void)::rmdir(it->c_str());
  }
  void add(std::string path) { paths_.push_back(std::move(path)); }
  // For helpers that add what they made to a list of their own.
  std::vector<std::string>& paths() { return paths_; }
  void keep() { kept_ = true; }

 private:
  std::vector<std::string> paths_;
  bool kept_ = false;
};

}  // namespace kavrin
