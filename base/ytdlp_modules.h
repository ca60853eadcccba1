#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_token.h"

namespace kavrin {

// The Python modules yt-dlp needs for what the program offers: mutagen
// embeds the picture and the tags of Opus, M4A and FLAC files; without it
// such a download stops in its last step.
inline constexpr std::string_view kYtDlpNeededModules[] = {"mutagen"};

// The Debian package that brings a Python module of yt-dlp's
// ("mutagen" -> "python3-mutagen", "Cryptodome" -> "python3-pycryptodome").
std::string pythonModulePackage(std::string_view module);

// The interpreter a yt-dlp that is a Python script or zipapp starts on, as
// its first line names it ("#!/usr/bin/python3", "#!/usr/bin/env python3"),
// with the interpreter's own arguments; empty for any other file (a
// self-contained build brings its modules along).
std::vector<std::string> ytDlpInterpreter(const std::string& ytDlpPath);

// Those of `modules` that the interpreter of the yt-dlp at `ytDlpPath` does
// not find, in their order, looked up as the program's runs see them (no
// user site-packages, no PYTHONPATH). Nothing for a yt-dlp that is no
// Python script, and nothing when the lookup itself cannot run (the
// yt-dlp's own check reports that).
std::vector<std::string> missingYtDlpModules(const std::string& ytDlpPath, std::span<const std::string_view> modules,
                                             const CancelToken& token = {});

}  // namespace kavrin
