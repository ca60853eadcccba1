/*
 * Turns the name of the renderer behind a GDK display into a choice about compositing.
 * displayRenderer finds the native X11 or Wayland connection, opens the EGL display on it and asks
 * the driver for its name, falling back to contextRenderer when that yields nothing. Failures on
 * this path come back as an empty string, which isSoftwareRenderer counts as software, so
 * accelerationPolicyFor then answers never.
 */
#include "window/renderer_policy.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <array>

#include "text/ascii_text.h"

namespace kavrin {

bool isSoftwareRenderer(std::string_view renderer) {
  const std::string lower = asciiLower(renderer);
  // An empty or blank name has no character to find, so "" and "  " both end here.
  if (lower.find_first_not_of(" \t") == std::string::npos) return true;
  // These names must stay lower case, since they are compared with the lowered text. A match
  // anywhere counts: "kms_swrast" contains "swrast", while a GPU string that merely mentions "LLVM
  // 15.0.6" does not contain "llvmpipe".
  for (std::string_view name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
    if (lower.find(name) != std::string::npos) return true;
  }
  return false;
}

AccelerationPolicy accelerationPolicyFor(std::string_view renderer) {
  return isSoftwareRenderer(renderer) ? AccelerationPolicy::never : AccelerationPolicy::engineDefault;
}

namespace {

// Matches whole space-separated words, because one extension name can be the start of another:
// "EGL_A" is not found in "EGL_AB EGL_C", as the character after the hit is 'B'. A null list,
// which eglQueryString returns on failure, holds nothing.
bool hasExtension(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  const std::string_view all(list);
  for (std::size_t at = all.find(name); at != std::string_view::npos; at = all.find(name, at + 1)) {
    const bool startsWord = at == 0 || all[at - 1] == ' ';
    const bool endsWord = at + name.size() == all.size() || all[at + name.size()] == ' ';
    if (startsWord && endsWord) return true;
  }
  return false;
}

// GL_RENDERER of a throw-away OpenGL ES context on the display, for drivers
// that do not tell their name.
std::string contextRenderer(EGLDisplay display) {
  if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) return {};
  const std::array<EGLint, 5> want = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                      EGL_NONE};
  EGLConfig config = nullptr;
  EGLint found = 0;
  // eglChooseConfig can succeed with zero matches, so the count is checked too.
  if (eglChooseConfig(display, want.data(), &config, 1, &found) != EGL_TRUE || found < 1) return {};
  const std::array<EGLint, 3> version = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version.data());
  if (context == EGL_NO_CONTEXT) return {};
  const std::array<EGLint, 5> size = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, size.data());
  std::string renderer;
  // Whatever was current on this thread comes back afterwards.
  const EGLDisplay oldDisplay = eglGetCurrentDisplay();
  const EGLContext oldContext = eglGetCurrentContext();
  const EGLSurface oldDraw = eglGetCurrentSurface(EGL_DRAW);
  const EGLSurface oldRead = eglGetCurrentSurface(EGL_READ);
  // glGetString needs a current context, and its text is copied before that context goes away.
  if (surface != EGL_NO_SURFACE && eglMakeCurrent(display, surface, surface, context) == EGL_TRUE) {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (text != nullptr) renderer = text;
    // With no earlier display there is nothing to restore, so the new context is just released.
    // Either way it is no longer current when it is destroyed below.
    if (oldDisplay != EGL_NO_DISPLAY) {
      eglMakeCurrent(oldDisplay, oldDraw, oldRead, oldContext);
    } else {
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
  }
  if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
  eglDestroyContext(display, context);
  return renderer;
}

}  // namespace

std::string displayRenderer(GdkDisplay* gdkDisplay) {
  if (gdkDisplay == nullptr) return {};
  EGLenum platform = 0;
  void* native = nullptr;
  if (GDK_IS_X11_DISPLAY(gdkDisplay)) {
    platform = EGL_PLATFORM_X11_KHR;
    native = gdk_x11_display_get_xdisplay(gdkDisplay);
  } else if (GDK_IS_WAYLAND_DISPLAY(gdkDisplay)) {
    platform = EGL_PLATFORM_WAYLAND_KHR;
    native = gdk_wayland_display_get_wl_display(gdkDisplay);
  }
  // Still null for a GDK backend that is neither X11 nor Wayland.
  if (native == nullptr) return {};
  // Without the platform extensions the display cannot be named.
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  // The base extension supplies eglGetPlatformDisplayEXT; the platform itself may be announced
  // under its KHR or its EXT name.
  if (!hasExtension(clientExtensions, "EGL_EXT_platform_base") ||
      !(hasExtension(clientExtensions,
                     platform == EGL_PLATFORM_X11_KHR ? "EGL_KHR_platform_x11" : "EGL_KHR_platform_wayland") ||
        hasExtension(clientExtensions,
                     platform == EGL_PLATFORM_X11_KHR ? "EGL_EXT_platform_x11" : "EGL_EXT_platform_wayland"))) {
    return {};
  }
  // The same native display gives the same EGL display the engine set up.
  EGLDisplay display = eglGetPlatformDisplayEXT(platform, native, nullptr);
  // Initialising a display that is already initialised changes nothing.
  if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) return {};
  if (hasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_MESA_query_driver")) {
    // Looked up by hand: the loader resolves display extensions only for
    // the display of a current context, and none is current here.
    using DriverName = const char* (*)(EGLDisplay);
    // The extension is checked first because eglGetProcAddress may return a non-null pointer even
    // for an unsupported function.
    if (auto name = reinterpret_cast<DriverName>(eglGetProcAddress("eglGetDisplayDriverName"))) {
      const char* driver = name(display);
      if (driver != nullptr && *driver != '\0') return driver;
    }
  }
  return contextRenderer(display);
}

}  // namespace kavrin
