#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/error.h"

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

// mkdir -p for the program's private folders: every folder it creates gets
// 0700, and the folder itself ends up a folder with mode 0700. Fails with a
// text naming the folder and the errno as its code.
std::expected<void, Error> makePrivateDirs(const std::filesystem::path& dir);

// The private folder for one kind of state while a self-test runs (`name`
// inside its state root), created as makePrivateDirs does. Outside a
// self-test it answers an empty path and creates nothing: the caller keeps
// its normal place.
std::expected<std::filesystem::path, Error> privateStateDir(std::string_view name);

// (true, {}) for a symbolic link, (false, {}) for anything else that exists,
// (false, error) when the path cannot be examined (also when it is missing).
std::pair<bool, std::error_code> smokePathHasReparsePoint(const std::filesystem::path& path);

}  // namespace kavrin
