#include "window/renderer_policy.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "testing/test_env.h"
#include "testing/xvfb_display.h"

namespace kavrin {
namespace {

TEST(RendererPolicy, SoftwareRasterisersNeverComposite) {
  const std::pair<const char*, AccelerationPolicy> cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", AccelerationPolicy::never},
      {"softpipe", AccelerationPolicy::never},
      {"swrast", AccelerationPolicy::never},
      {"kms_swrast", AccelerationPolicy::never},
      {"Mesa X11 SWRast", AccelerationPolicy::never},
      {"Software Rasterizer", AccelerationPolicy::never},
      {"", AccelerationPolicy::never},  // no OpenGL at all
      {"  ", AccelerationPolicy::never},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", AccelerationPolicy::engineDefault},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", AccelerationPolicy::engineDefault},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", AccelerationPolicy::engineDefault},
      {"virgl (Intel(R) Iris(R) Xe Graphics)", AccelerationPolicy::engineDefault},
      {"iris", AccelerationPolicy::engineDefault},
      {"radeonsi", AccelerationPolicy::engineDefault},
  };
  for (const auto& [renderer, policy] : cases) {
    EXPECT_EQ(accelerationPolicyFor(renderer), policy) << '"' << renderer << '"';
    EXPECT_EQ(isSoftwareRenderer(renderer), policy == AccelerationPolicy::never) << '"' << renderer << '"';
  }
}

// A virtual X server has no GPU: whatever this machine has, the renderer of
// the EGL display on its connection is a software one. No display gives no
// renderer instead of a crash.
TEST(RendererPolicy, TheRendererIsReadFromTheWindowsDisplay) {
  testing::ScopedTestEnv env;
  testing::XvfbDisplay display(640, 480);
  ASSERT_TRUE(display.ok()) << display.error();
  env.set("DISPLAY", display.name());
  env.set("WAYLAND_DISPLAY", std::nullopt);
  env.set("GDK_BACKEND", "x11");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const std::string renderer = displayRenderer(gdk_display_get_default());
  EXPECT_FALSE(renderer.empty());
  EXPECT_TRUE(isSoftwareRenderer(renderer)) << renderer;
  std::printf("renderer on the virtual display: \"%s\"\n", renderer.c_str());
  // Asked again (as the window does once the engine has set the display up)
  // the answer is the same.
  EXPECT_EQ(displayRenderer(gdk_display_get_default()), renderer);
  EXPECT_EQ(displayRenderer(nullptr), "");
}

}  // namespace
}  // namespace kavrin
