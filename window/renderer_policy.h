#pragma once

// Whether the web view composites its page with OpenGL. On a real GPU the
// engine's default (compositing on) is the fast path; on a software
// rasteriser (llvmpipe, softpipe, swrast: a virtual machine, a remote or
// headless display) every composited frame is drawn by the CPU, and the page
// shows up later and costs more memory than without compositing.

#include <string>
#include <string_view>

typedef struct _GdkDisplay GdkDisplay;

namespace kavrin {

enum class AccelerationPolicy {
  engineDefault,  // leave the engine's own choice
  never,          // no accelerated compositing
};

// Whether a renderer's name (an EGL driver name or an OpenGL renderer
// string) names a software rasteriser. An empty name (no EGL display or
// OpenGL context could be had at all) counts as software: there is nothing
// to accelerate with.
bool isSoftwareRenderer(std::string_view renderer);

AccelerationPolicy accelerationPolicyFor(std::string_view renderer);

// The renderer of the EGL display on the window's X11 or Wayland
// connection, which is the one the web engine draws with: the driver's name
// where the driver tells it ("swrast", "iris", "radeonsi"), else the
// GL_RENDERER of a context made for the question; "" when there is none.
// The web engine sets that display up when the first web view is made, so
// asked after that it costs next to nothing; the display is left to the
// engine, never terminated.
std::string displayRenderer(GdkDisplay* display);

}  // namespace kavrin
