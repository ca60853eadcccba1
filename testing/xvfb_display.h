#pragma once

#include <string>
#include <sys/types.h>

#include "testing/test_env.h"

namespace kavrin::testing {

// A private X server (Xvfb) for window tests: it picks a free display number
// itself (-displayfd), so parallel tests never share or collide. Killed and
// reaped when the object goes away, and ended by the kernel when the thread
// that made it dies (so make it on the test's own thread).
class XvfbDisplay {
 public:
  XvfbDisplay(int width = 1920, int height = 1080);
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }  // ":N", empty when it did not start
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string error_;
};

// A test's isolated folders plus a private display that GTK and WebKit use
// (X11 only, settings in memory, no accessibility bus).
struct WindowTestEnv {
  // Tests run on a desktop that asks for reduced motion (see reduceMotion);
  // a benchmark measures what a user's desktop shows, motion and all.
  enum class Motion { reduced, asOnADesktop };

  ScopedTestEnv env;
  XvfbDisplay display{1920, 1080};

  explicit WindowTestEnv(Motion motion = Motion::reduced) {
    env.set("DISPLAY", display.name());
    env.set("WAYLAND_DISPLAY", std::nullopt);
    env.set("GDK_BACKEND", "x11");
    env.set("GSETTINGS_BACKEND", "memory");
    env.set("NO_AT_BRIDGE", "1");
    // Under automation the page keeps the engine's compositing (its
    // screenshots need it), which on this software renderer paints tiles
    // with OpenGL on worker threads; Mesa's swrast now and then crashes in
    // one of them and takes the page's process along. Painting tiles on the
    // CPU leaves only the compositing to OpenGL. A user's program on a
    // software renderer composites nothing and is untouched by this.
    env.set("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
    if (motion == Motion::reduced) reduceMotion(env);
  }

  // The private desktop asks for reduced motion, as a CI desktop does: an
  // endless slide on a running job's bar would otherwise be composited by
  // the software renderer every frame for as long as the job runs, and
  // those frames, not the program, took about half of a download test's
  // CPU. What the tests read (texts, states, files) does not move.
  static void reduceMotion(const ScopedTestEnv& env);
};

}  // namespace kavrin::testing
