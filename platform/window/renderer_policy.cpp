/*
 * Probes which OpenGL renderer the display's driver offers and turns its name into a choice about
 * accelerated compositing. readGlRenderer checks the EGL client extensions, opens a short-lived
 * EglSession and copies the name out while that session's context is current. A failure at one of
 * these steps gives an empty string, which accelerationPolicyFor treats as software, so a failed
 * probe ends without acceleration. Probe and decision share no state, which lets
 * readGlRendererAsync run the probe on another thread.
 */
#include "platform/window/renderer_policy.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <array>
#include <system_error>

#include "text/ascii_text.h"

namespace kavrin {

bool isSoftwareRenderer(std::string_view renderer) {
  const std::string lower = asciiLower(renderer);
  // npos comes back both for an empty name and for one of blanks only, so this one test covers
  // both.
  if (lower.find_first_not_of(" \t") == std::string::npos) return true;
  // Substrings, because a driver may add details: "llvmpipe (LLVM, 256 bits)" still matches. The
  // names must stay lower-case here, since they are compared with the lowered copy.
  for (std::string_view name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
    if (lower.find(name) != std::string::npos) return true;
  }
  return false;
}

AccelerationPolicy accelerationPolicyFor(std::string_view renderer) {
  return isSoftwareRenderer(renderer) ? AccelerationPolicy::never : AccelerationPolicy::engineDefault;
}

namespace {

// One EGL display with a current context, released in reverse order.
class EglSession {
 public:
  explicit EglSession(DisplayPlatform platform) {
    const EGLenum kind = platform == DisplayPlatform::wayland ? EGL_PLATFORM_WAYLAND_KHR : EGL_PLATFORM_X11_KHR;
    // The default native display: the driver opens a connection of its own
    // from the environment, so GTK's connection is never shared across
    // threads.
    display_ = eglGetPlatformDisplayEXT(kind, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY) return;
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(display_, &major, &minor) != EGL_TRUE) {
      // Resetting the display makes the destructor skip its calls, as there is no initialised
      // display to terminate.
      display_ = EGL_NO_DISPLAY;
      return;
    }
    // The bound API belongs to the calling thread and decides what kind of context
    // eglCreateContext makes. From here on an early return leaves display_ set, so the destructor
    // still terminates it.
    if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) return;
    const std::array<EGLint, 5> want = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                        EGL_NONE};
    EGLConfig config = nullptr;
    EGLint found = 0;
    // eglChooseConfig also succeeds when no config matches, so the count has to be checked as
    // well.
    if (eglChooseConfig(display_, want.data(), &config, 1, &found) != EGL_TRUE || found < 1) return;
    const std::array<EGLint, 3> version = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, version.data());
    if (context_ == EGL_NO_CONTEXT) return;
    // Nothing is drawn; the one-pixel surface only gives eglMakeCurrent something to bind.
    const std::array<EGLint, 5> size = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display_, config, size.data());
    if (surface_ == EGL_NO_SURFACE) return;
    current_ = eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
  }

  ~EglSession() {
    if (display_ == EGL_NO_DISPLAY) return;
    // Unbound first, because EGL puts off destroying a context or surface that is still current on
    // a thread.
    if (current_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    eglTerminate(display_);
    eglReleaseThread();
  }

  EglSession(const EglSession&) = delete;
  EglSession& operator=(const EglSession&) = delete;

  bool current() const { return current_; }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
  bool current_ = false;
};

}  // namespace

std::string readGlRenderer(DisplayPlatform platform) {
  // Without the platform extensions there is no way to name the display.
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  const std::string_view extensions = clientExtensions != nullptr ? clientExtensions : "";
  const std::string_view wanted = platform == DisplayPlatform::wayland ? "_platform_wayland" : "_platform_x11";
  // The base extension provides eglGetPlatformDisplayEXT. The second name lacks its vendor prefix,
  // so "EGL_KHR_platform_x11" and "EGL_EXT_platform_x11" both match.
  if (extensions.find("EGL_EXT_platform_base") == std::string_view::npos ||
      extensions.find(wanted) == std::string_view::npos) {
    return {};
  }
  EglSession session(platform);
  if (!session.current()) return {};
  // The string belongs to the GL implementation, so it is copied before the session's destructor
  // gives up the context.
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return renderer != nullptr ? std::string(renderer) : std::string();
}

std::future<std::string> readGlRendererAsync(DisplayPlatform platform) {
  try {
    // launch::async forces a real thread instead of a deferred call. The returned future waits in
    // its destructor until the probe has finished.
    return std::async(std::launch::async, [platform] { return readGlRenderer(platform); });
  } catch (const std::system_error&) {
    // No thread to be had: read it here.
    std::promise<std::string> answer;
    answer.set_value(readGlRenderer(platform));
    return answer.get_future();
  }
}

}  // namespace kavrin
