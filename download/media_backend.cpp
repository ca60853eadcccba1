#include "download/media_backend.h"

#include <climits>
#include <dlfcn.h>
#include <unistd.h>

#include "text/unicode_text.h"

namespace kavrin {

namespace {

std::string executableDir() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  const std::string path(buf, static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

const MediaBackend* loadMediaBackend() {
  const std::string dir = executableDir();
  if (dir.empty()) return nullptr;
  // Only the module beside the executable: never one found through the
  // library search path.
  const std::string path = dir + "/" + kMediaBackendModule;
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return nullptr;
  using Entry = const MediaBackend* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(module, kMediaBackendEntry));
  const MediaBackend* backend = entry != nullptr ? entry() : nullptr;
  if (backend == nullptr || backend->decodeTracks == nullptr) return nullptr;
  return backend;  // stays loaded for the life of the process
}

}  // namespace

const MediaBackend* mediaBackend() {
  static const MediaBackend* const backend = loadMediaBackend();
  return backend;
}

PlaybackCheckReport decodePlaybackTracks(const std::string& path, PlaybackCheckMode mode) {
  PlaybackCheckReport report;
  const MediaBackend* backend = dropInvalidUTF8(path) == path ? mediaBackend() : nullptr;
  if (backend == nullptr) {
    // Nothing can be proven playable: no track passes.
    report.bits = 0;
    return report;
  }
  return backend->decodeTracks(path, mode, &playbackCodecAllowed);
}

int kavrin_has_av1_decoder() {
  // libav offers no dependable question for this: a hardware device that
  // opens says nothing about its AV1 profiles. Answering false keeps every
  // MP4 in the portable mode, which plays everywhere.
  return 0;
}

}  // namespace kavrin
