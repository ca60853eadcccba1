#pragma once

// Whether the web view composites its page with OpenGL. On a real GPU the
// engine's default (compositing on) is the fast path; on a software
// rasteriser (llvmpipe, softpipe, swrast: a virtual machine, a remote or
// headless display) every composited frame is drawn by the CPU, and the page
// shows up later and costs more memory than without compositing.

#include <future>
#include <string>
#include <string_view>

namespace kavrin {

enum class AccelerationPolicy {
  engineDefault,  // leave the engine's own choice
  never,          // no accelerated compositing
};

// Whether an OpenGL renderer string names a software rasteriser. An empty
// string (no OpenGL context could be made at all) counts as software: there
// is nothing to accelerate with.
bool isSoftwareRenderer(std::string_view renderer);

AccelerationPolicy accelerationPolicyFor(std::string_view renderer);

enum class DisplayPlatform { x11, wayland };

// GL_RENDERER of an OpenGL ES context made through EGL on the display the
// window opens on ($DISPLAY or $WAYLAND_DISPLAY, over a connection of its
// own); "" when none can be made. Takes some tens of milliseconds (the
// driver is loaded), so the window starts it early on a thread of its own.
std::string readGlRenderer(DisplayPlatform platform);
std::future<std::string> readGlRendererAsync(DisplayPlatform platform);

}  // namespace kavrin
