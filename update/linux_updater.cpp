// Linux has no update framework that installs a release of this program by
// itself: the updater says so, the page offers no installation and shows
// where the release is published, and a request that comes anyway is
// refused with that reason.
#include "update/updater.h"

namespace kavrin {

namespace {

class LinuxUpdater final : public Updater {
 public:
  bool installsUpdates() const override { return false; }
  bool checkForUpdates() override { return false; }
};

}  // namespace

Updater& platformUpdater() {
  static LinuxUpdater updater;
  return updater;
}

}  // namespace kavrin
