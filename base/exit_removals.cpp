/*
 * Keeps a process-wide table of paths to unlink at the end, guarded by one mutex. A handle holds
 * only the number of its entry; releasing or destroying it takes the entry out.
 */
#include "base/exit_removals.h"

#include <map>
#include <mutex>
#include <unistd.h>

namespace kavrin {

namespace {

struct Registry {
  std::mutex mu;
  // Starts at 1 because 0 marks a handle without an entry.
  std::uint64_t next = 1;
  std::map<std::uint64_t, std::string> paths;
};

// Never destroyed: used on the way out.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

}  // namespace

ExitRemoval::ExitRemoval(std::string path) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  id_ = r.next++;
  r.paths.emplace(id_, std::move(path));
}

ExitRemoval::ExitRemoval(ExitRemoval&& other) noexcept : id_(other.id_) { other.id_ = 0; }

ExitRemoval& ExitRemoval::operator=(ExitRemoval&& other) noexcept {
  if (this != &other) {
    // The old entry goes first; once its id is overwritten, no handle could take it out.
    release();
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

ExitRemoval::~ExitRemoval() { release(); }

void ExitRemoval::release() {
  if (id_ == 0) return;
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.paths.erase(id_);
  id_ = 0;
}

void removeFilesRegisteredForExit() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  for (const auto& [id, path] : r.paths) ::unlink(path.c_str());
  r.paths.clear();
}

}  // namespace kavrin
