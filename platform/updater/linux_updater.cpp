// Linux has no update framework that installs a release of this program by
// itself: the updater never starts, and the hand-off tells the user so. The
// page still shows what the update server offers.
#include "update/updater.h"

namespace kavrin {

namespace {

class LinuxUpdater final : public Updater {
 public:
  bool checkForUpdates() override { return false; }
};

}  // namespace

Updater& platformUpdater() {
  static LinuxUpdater updater;
  return updater;
}

}  // namespace kavrin
