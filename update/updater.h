#pragma once

namespace kavrin {

// The platform's update framework, behind the one call the hand-off needs:
// open the framework's own updater, which then checks its feed, downloads,
// verifies and installs by itself. Each platform brings its own
// implementation (update/linux_updater.cpp).
class Updater {
 public:
  virtual ~Updater() = default;
  // Whether this platform installs updates from inside the program at all.
  // Where it does not, the page offers no installation and says where the
  // release is published instead.
  virtual bool installsUpdates() const = 0;
  // True when the updater was opened or queued for opening.
  virtual bool checkForUpdates() = 0;
};

// The running platform's updater, one for the process.
Updater& platformUpdater();

}  // namespace kavrin
