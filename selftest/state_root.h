#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>
#include <utility>

namespace kavrin {

// While a self-test runs, a process-wide state root redirects the program's
// state files and folders into the run folder. The lookups answer
// (root/name, true) for a bare name while a root is set; otherwise, and for
// an empty name or one that is not a single path element, ({}, false) and
// the caller keeps its normal place. Nothing is created.
std::pair<std::filesystem::path, bool> smokeStateDirectoryPath(std::string_view name);
std::pair<std::filesystem::path, bool> smokeStateFilePath(std::string_view name);

// Sets the state root (trimmed and cleaned) and returns the function that
// puts the previous root back; activations nest.
std::function<void()> activateSmokeStateRoot(std::string_view root);
// Sets or clears (empty path) the state root outright.
void setSmokeStateRoot(const std::filesystem::path& root);

// (true, {}) for a symbolic link, (false, {}) for anything else that exists,
// (false, error) when the path cannot be examined (also when it is missing).
std::pair<bool, std::error_code> smokePathHasReparsePoint(const std::filesystem::path& path);

}  // namespace kavrin
