#pragma once

#include "core/window_shell.h"

namespace kavrin {

// A window shell without a window: events go nowhere, every dialog is
// cancelled, every window query fails. The harness and the tests derive from
// it and override only what they watch.
class HeadlessWindowShell : public WindowShell {
 public:
  void emitEvent(std::string_view, const Json&) override {}
  std::expected<WindowSize, Error> windowSize() override { return std::unexpected(Error("no window")); }
  void setWindowSize(int, int) override {}
  void setMinimumSize(int, int) override {}
  void centre() override {}
  void unmaximise() override {}
  std::expected<std::pair<int, int>, Error> windowPosition() override { return std::unexpected(Error("no window")); }
  bool isMaximised() override { return false; }
  std::expected<std::vector<ScreenInfo>, Error> screens() override { return std::vector<ScreenInfo>{}; }
  std::expected<std::string, Error> chooseDirectory(const FolderPickerRequest&) override { return std::string(); }
  std::expected<std::string, Error> saveFileDialog(const SaveDialogOptions&) override { return std::string(); }
  void quit() override {}
};

}  // namespace kavrin
