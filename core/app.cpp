/*
 * Connects the application object to the window shell, the state folder and the external tools.
 * The three event senders forward to the current shell and drop the event when there is none. The
 * tool methods hand the seams kept by the constructor to free functions, so a lookup depends on
 * the seams of the object it is asked through.
 */
#include "core/app.h"

#include "base/state_folders.h"
#include "base/tools.h"
#include "base/user_dirs.h"

namespace kavrin {

App::App(AppTestSeams seams) : seams_(std::move(seams)) {}

void App::emitEvent(std::string_view name, const Json& payload) const {
  // Loaded once into a local, since setContext() on another thread may change the pointer between
  // the test and the call.
  if (WindowShell* shell = context()) shell->emitEvent(name, payload);
}

void App::emitEventText(std::string_view name, std::string payloadJson) const {
  if (WindowShell* shell = context()) shell->emitEventText(name, std::move(payloadJson));
}

void App::emitPassingEventText(std::string_view name, std::string_view key, std::string payloadJson) const {
  if (WindowShell* shell = context()) shell->emitPassingEventText(name, key, std::move(payloadJson));
}

std::expected<std::filesystem::path, Error> App::stateFilePath(std::string_view name) const {
  // Asked first, so a redirected run gets its path even where no configuration folder can be
  // found.
  if (auto [redirected, ok] = smokeStateFilePath(name); ok) return redirected;
  auto config = userConfigDir();
  if (!config) return std::unexpected(Error("user configuration folder unknown"));
  return appStateDirIn(*config) / std::string(name);
}

std::expected<std::string, Error> App::toolExecutable(std::string_view tool, const CancelToken& token) const {
  return resolveToolExecutable(&seams_, tool, token);
}

std::expected<std::string, Error> App::uncheckedToolExecutable(std::string_view tool) const {
  if (auto found = toolCandidateExecutable(&seams_, tool)) return *found;
  return std::unexpected(Error("executable file not found in $PATH"));
}

void App::startToolChecks(std::span<const std::string_view> tools, const CancelToken& owner) const {
  // The qualification is needed: a bare name would find this member, which hides the free
  // function.
  kavrin::startToolChecks(&seams_, tools, owner);
}

}  // namespace kavrin
