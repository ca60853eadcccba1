#include "selftest/smoke_command.h"

#include <algorithm>
#include <cstdio>

#include "text/unicode_text.h"
#include "text/ascii_text.h"

namespace kavrin {
namespace {


void countValue(std::vector<std::pair<std::string, int>>& list, const std::string& value) {
  for (auto& [v, n] : list) {
    if (v == value) {
      ++n;
      return;
    }
  }
  list.emplace_back(value, 1);
}

}  // namespace

bool smokeCommandRequested(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    std::string lower = asciiLower(trimSpace(arg));
    if (lower == "--qa-smoke") return true;
    if (asciiLower(arg).starts_with("--qa-smoke=")) return true;
  }
  return false;
}

int runSmokeCommand(const std::vector<std::string>& /*args*/) {
  std::fputs("KAVRIN-Selbsttest: Der Selbsttest ist in diesem Build nicht verfügbar.\n", stderr);
  return 64;
}

void SmokeAudioCommandAudit::record(const std::vector<std::string>& args) {
  std::lock_guard lock(mu_);
  ++data_.commands;
  auto valueOf = [&](std::size_t& i, std::string_view flag, std::string& out) {
    const std::string& a = args[i];
    if (a == flag) {
      if (i + 1 < args.size()) {
        out = args[++i];
        return true;
      }
      return false;
    }
    if (a.size() > flag.size() && a.starts_with(flag) && a[flag.size()] == '=') {
      out = a.substr(flag.size() + 1);
      return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value;
    if (valueOf(i, "-f", value) || valueOf(i, "--format", value)) {
      countValue(data_.formats, value);
    } else if (valueOf(i, "--audio-format", value)) {
      countValue(data_.audioFormats, value);
    } else if (valueOf(i, "--audio-quality", value)) {
      countValue(data_.audioQualities, value);
    } else if (a == "-x" || a == "--extract-audio") {
      data_.extractAudio = true;
    } else if (a == "--no-extract-audio") {
      data_.extractAudio = false;
    } else if (a == "--ignore-config") {
      data_.ignoreConfig = true;
    }
  }
}

SmokeAudioCommandAudit::Snapshot SmokeAudioCommandAudit::snapshot() const {
  std::lock_guard lock(mu_);
  return data_;
}

}  // namespace kavrin
