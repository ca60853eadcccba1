#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shell/window_shell.h"

namespace kavrin::testing {

// A window shell without a window for tests that check the events a call
// sends; every dialog is cancelled, every window query fails.
class RecordingWindowShell final : public WindowShell {
 public:
  struct Event {
    std::string name;
    Json payload;
  };

  void emitEvent(std::string_view name, const Json& payload) override;
  std::vector<Event> events() const;

  std::expected<WindowSize, std::string> windowSize() override { return std::unexpected("no window"); }
  void setWindowSize(int, int) override {}
  void setMinimumSize(int, int) override {}
  void centre() override {}
  void unmaximise() override {}
  std::expected<std::pair<int, int>, std::string> windowPosition() override { return std::unexpected("no window"); }
  bool isMaximised() override { return false; }
  std::expected<std::vector<ScreenInfo>, std::string> screens() override { return std::vector<ScreenInfo>{}; }
  std::expected<std::string, std::string> chooseDirectory(const std::string&, const std::string&, bool) override {
    return std::string();
  }
  std::expected<std::string, std::string> saveFileDialog(const SaveDialogOptions&) override { return std::string(); }
  void quit() override {}

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
};

}  // namespace kavrin::testing
