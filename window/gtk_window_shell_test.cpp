#include "window/gtk_window_shell.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <mutex>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "core/app.h"
#include "testing/bridge_table.h"
#include "testing/test_env.h"
#include "testing/xvfb_display.h"

namespace kavrin {
namespace {

using namespace std::chrono_literals;

GtkWindow* findToplevel(const char* title) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* hit = nullptr;
  for (GList* it = all; it != nullptr; it = it->next) {
    auto* window = GTK_WINDOW(it->data);
    const char* t = gtk_window_get_title(window);
    if (t != nullptr && std::string_view(t) == title) hit = window;
  }
  g_list_free(all);
  return hit;
}

// GTK on the test's own X server, with the desktop's services left out.
bool gtkOn(testing::ScopedTestEnv& env, const testing::XvfbDisplay& display) {
  env.set("DISPLAY", display.name());
  env.set("WAYLAND_DISPLAY", std::nullopt);
  env.set("GDK_BACKEND", "x11");
  env.set("GSETTINGS_BACKEND", "memory");
  env.set("GTK_USE_PORTAL", "0");
  return gtk_init_check(nullptr, nullptr);
}

// Answers the next file dialog titled `title` from the main thread, the way
// a user would: moves it to `folder` and accepts, or cancels.
struct DialogAnswer {
  std::string title;
  std::string folder;  // empty: cancel
  std::string startFolder;  // where the dialog opened
  std::string shownFolder;  // where it was when accepted
  bool createFolders = false;
  std::string acceptLabel;  // the dialog's buttons as shown
  std::string cancelLabel;
  bool answered = false;
  int waited = 0;
};

gboolean answerDialog(gpointer data) {
  auto* answer = static_cast<DialogAnswer*>(data);
  GList* all = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* it = all; it != nullptr; it = it->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(it->data));
    if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)) && t != nullptr &&
        answer->title == t) {
      dialog = GTK_WIDGET(it->data);
    }
  }
  g_list_free(all);
  if (dialog == nullptr) return G_SOURCE_CONTINUE;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  char* shown = gtk_file_chooser_get_current_folder(chooser);
  std::string now = shown != nullptr ? shown : "";
  g_free(shown);
  if (answer->answered) {
    answer->shownFolder = now;
  } else {
    // The dialog fills in its start folder a moment after it shows.
    if (now.empty() && ++answer->waited < 40) return G_SOURCE_CONTINUE;
    answer->startFolder = now;
  }
  if (!answer->answered) {
    answer->createFolders = gtk_file_chooser_get_create_folders(chooser);
    const auto label = [&](int response) {
      GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
      const char* text =
          button != nullptr && GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button)) : nullptr;
      return std::string(text != nullptr ? text : "");
    };
    answer->acceptLabel = label(GTK_RESPONSE_ACCEPT);
    answer->cancelLabel = label(GTK_RESPONSE_CANCEL);
    answer->answered = true;
    if (answer->folder.empty()) {
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      return G_SOURCE_REMOVE;
    }
    gtk_file_chooser_set_current_folder(chooser, answer->folder.c_str());
    answer->waited = 0;
    return G_SOURCE_CONTINUE;
  }
  // Accept once the dialog has moved to the folder.
  if (answer->shownFolder != answer->folder && ++answer->waited < 40) return G_SOURCE_CONTINUE;
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return G_SOURCE_REMOVE;
}

// What the hooks saw; written by hook threads, read after the run.
struct Seen {
  std::mutex mu;
  std::thread::id mainThread;
  bool startupOnMain = false;
  std::optional<WindowSize> startupSize;
  int domReadyCalls = 0;
  bool domReadyOffMain = false;
  std::optional<WindowSize> resized;
  std::optional<std::pair<int, int>> position;
  std::vector<ScreenInfo> screens;
  std::expected<std::string, Error> picked = std::unexpected(Error("not asked"));
  std::expected<std::string, Error> cancelled = std::unexpected(Error("not asked"));
  int closeRequests = 0;
  bool closeHookOffMain = true;
  bool windowOpenDuringAllowedClose = false;
  bool shutdownOnMain = false;
  std::chrono::milliseconds lateCallTook{0};
  bool lateCallFailed = false;
};

// The shell in this process against a private X server: hooks on the
// threads they belong on, window operations from workers while they hold an
// App lock, the veto-then-redo close, and no hang once the loop has ended.
TEST(GtkWindowShell, HooksAndWindowOperationsAcrossThreads) {
  testing::ScopedTestEnv env;
  // GTK stays connected to its display for the rest of this process, so the
  // server lives as long (and is ended at exit).
  static testing::XvfbDisplay display(1920, 1080);
  ASSERT_TRUE(display.ok()) << display.error();
  ASSERT_TRUE(gtkOn(env, display));

  static App app;  // outlives page calls still running on worker threads
  Seen seen;
  const std::filesystem::path start = env.root() / "start";
  const std::filesystem::path target = env.root() / "Ziel äö";
  std::filesystem::create_directories(start);
  std::filesystem::create_directories(target);
  DialogAnswer pick{"Zielordner wählen", target.string()};
  DialogAnswer cancel{"Choose library folder", ""};
  seen.mainThread = std::this_thread::get_id();

  ShellHooks hooks;
  hooks.startup = [&](WindowShell* shell) {
    std::lock_guard lock(seen.mu);
    seen.startupOnMain = std::this_thread::get_id() == seen.mainThread;
    if (auto size = shell->windowSize()) seen.startupSize = *size;
  };
  hooks.domReady = [&](WindowShell* shell) {
    {
      std::lock_guard lock(seen.mu);
      if (++seen.domReadyCalls > 1) return;
      seen.domReadyOffMain = std::this_thread::get_id() != seen.mainThread;
    }
    {
      // A worker may hold an App lock while the main thread does its work.
      std::lock_guard hold(app.windowStateMu);
      shell->unmaximise();
      shell->setMinimumSize(1000, 600);
      shell->setWindowSize(1400, 800);
      shell->centre();
    }
    // X11 applies the size later: wait for it.
    std::optional<WindowSize> size;
    for (int i = 0; i < 100; ++i) {
      auto now = shell->windowSize();
      if (now && now->width == 1400 && now->height == 800) {
        size = *now;
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    auto position = shell->windowPosition();
    auto screens = shell->screens();
    shell->emitEvent("download-close-state", Json(true));  // never waits
    // The folder picker from a worker: it waits for the user's answer.
    g_timeout_add(50, &answerDialog, &pick);
    FolderPickerRequest request;
    request.title = "Zielordner wählen";
    request.startDirectory = start.string();
    auto picked = shell->chooseDirectory(request);
    g_timeout_add(50, &answerDialog, &cancel);
    request.title = "Choose library folder";
    request.acceptLabel = "_Select";
    request.cancelLabel = "_Cancel";
    request.canCreateDirectories = false;
    auto cancelled = shell->chooseDirectory(request);
    {
      std::lock_guard lock(seen.mu);
      seen.resized = size;
      if (position) seen.position = *position;
      if (screens) seen.screens = *screens;
      seen.picked = picked;
      seen.cancelled = cancelled;
    }
    shell->quit();  // the first close request, vetoed below
  };
  hooks.beforeClose = [&](WindowShell* shell) {
    int n = 0;
    {
      std::lock_guard lock(seen.mu);
      n = ++seen.closeRequests;
      seen.closeHookOffMain = seen.closeHookOffMain && std::this_thread::get_id() != seen.mainThread;
    }
    if (n == 1) {
      // Ask again the way the window manager's close button does.
      g_timeout_add(
          100,
          +[](gpointer) -> gboolean {
            if (GtkWindow* window = findToplevel("KAVRIN")) gtk_window_close(window);
            return G_SOURCE_REMOVE;
          },
          nullptr);
      return true;
    }
    // The close is held back while this hook decides.
    bool open = static_cast<bool>(shell->windowSize());
    std::lock_guard lock(seen.mu);
    seen.windowOpenDuringAllowedClose = open;
    return false;
  };
  hooks.shutdown = [&](WindowShell* shell) {
    // A worker reaching for the window now must not wait for a loop that
    // has ended (this hook may itself be waiting for that worker).
    auto started = std::chrono::steady_clock::now();
    bool failed = false;
    std::thread late([&] { failed = !shell->windowSize(); });
    late.join();
    std::lock_guard lock(seen.mu);
    seen.shutdownOnMain = std::this_thread::get_id() == seen.mainThread;
    seen.lateCallFailed = failed;
    seen.lateCallTook =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  };

  WindowOptions options;
  options.dataDir = env.root() / "webview";
  GtkWindowShell shell(app, bridgeTable(), options, hooks);
  shell.run();

  EXPECT_TRUE(seen.startupOnMain);
  ASSERT_TRUE(seen.startupSize.has_value());
  EXPECT_EQ(seen.startupSize->width, 1280);
  EXPECT_EQ(seen.startupSize->height, 720);
  EXPECT_GE(seen.domReadyCalls, 1);
  EXPECT_TRUE(seen.domReadyOffMain);
  ASSERT_TRUE(seen.resized.has_value()) << "the window never reached 1400x800";
  ASSERT_TRUE(seen.position.has_value());
  // Centred on the only screen (no window manager: the work area is the screen).
  EXPECT_EQ(seen.position->first, (1920 - 1400) / 2);
  EXPECT_EQ(seen.position->second, (1080 - 800) / 2);
  ASSERT_EQ(seen.screens.size(), 1u);
  EXPECT_EQ(seen.screens[0].width, 1920);
  EXPECT_EQ(seen.screens[0].height, 1080);
  EXPECT_EQ(seen.screens[0].physicalWidth, 1920);  // scale 1 under Xvfb
  EXPECT_EQ(seen.screens[0].physicalHeight, 1080);
  EXPECT_TRUE(seen.screens[0].isCurrent);
  EXPECT_TRUE(seen.screens[0].isPrimary);
  ASSERT_TRUE(seen.picked) << seen.picked.error().message();
  EXPECT_EQ(*seen.picked, target.string());
  ASSERT_TRUE(seen.cancelled) << seen.cancelled.error().message();
  EXPECT_EQ(*seen.cancelled, "");
  EXPECT_EQ(pick.startFolder, start.string());
  EXPECT_EQ(cancel.startFolder, start.string());
  EXPECT_TRUE(pick.createFolders);
  EXPECT_FALSE(cancel.createFolders);
  // The picker's buttons: the shell's German ones unless the request names others.
  EXPECT_EQ(pick.acceptLabel, "_Auswählen");
  EXPECT_EQ(pick.cancelLabel, "_Abbrechen");
  EXPECT_EQ(cancel.acceptLabel, "_Select");
  EXPECT_EQ(cancel.cancelLabel, "_Cancel");
  EXPECT_EQ(seen.closeRequests, 2);
  EXPECT_TRUE(seen.closeHookOffMain);
  EXPECT_TRUE(seen.windowOpenDuringAllowedClose);
  EXPECT_TRUE(seen.shutdownOnMain);
  EXPECT_TRUE(seen.lateCallFailed);
  EXPECT_LT(seen.lateCallTook, testing::scaledLimit(2s));
  EXPECT_EQ(findToplevel("KAVRIN"), nullptr) << "the window outlived the run";
  EXPECT_FALSE(shell.windowSize().has_value());
}

// The page's answer to a script, asked on the main thread once it is ready;
// the shell quits with the answer.
struct PageQuestion {
  WindowShell* shell = nullptr;
  const char* script = "";
  std::string answer;
  // A busy machine can finish the load before the page answers scripts (an
  // evaluation then fails): the question is asked again a few times.
  int attemptsLeft = 30;
};

gboolean askPage(gpointer data) {
  auto* question = static_cast<PageQuestion*>(data);
  GtkWindow* window = findToplevel("KAVRIN");
  GtkWidget* child = window != nullptr ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  if (child == nullptr || !WEBKIT_IS_WEB_VIEW(child)) {
    question->shell->quit();
    return G_SOURCE_REMOVE;
  }
  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(child), question->script, -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* question = static_cast<PageQuestion*>(data);
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
          char* text = jsc_value_to_string(value);
          question->answer = text;
          g_free(text);
          g_object_unref(value);
        }
        if (question->answer.empty() && --question->attemptsLeft > 0) {
          g_timeout_add(100, askPage, question);
          return;
        }
        question->shell->quit();
      },
      question);
  return G_SOURCE_REMOVE;
}

// Xvfb draws with a software rasteriser: the page loads with accelerated
// compositing off and knows it (its styles leave out the animations that
// only a compositor makes cheap). The page's generic sans-serif family is
// the desktop's interface font.
TEST(GtkWindowShell, ASoftwareRendererKeepsCompositingOffAndThePageGetsTheDesktopFont) {
  testing::ScopedTestEnv env;
  static testing::XvfbDisplay display(1280, 800);
  ASSERT_TRUE(display.ok()) << display.error();
  ASSERT_TRUE(gtkOn(env, display));
  g_object_set(gtk_settings_get_default(), "gtk-font-name", "DejaVu Sans Mono 11", nullptr);

  static App app;
  std::atomic<bool> loaded = false;
  std::optional<WebKitHardwareAccelerationPolicy> policy;
  std::string sansSerif;
  ShellHooks hooks;
  PageQuestion question{nullptr, "document.documentElement.className", ""};
  hooks.domReady = [&](WindowShell* shell) {
    if (loaded.exchange(true)) return;
    question.shell = shell;
    g_idle_add(askPage, &question);
  };
  hooks.beforeClose = [](WindowShell*) { return false; };
  hooks.shutdown = [&](WindowShell*) {
    GtkWindow* window = findToplevel("KAVRIN");
    GtkWidget* child = window != nullptr ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) {
      WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(child));
      policy = webkit_settings_get_hardware_acceleration_policy(settings);
      sansSerif = webkit_settings_get_sans_serif_font_family(settings);
    }
  };
  GtkWindowShell shell(app, bridgeTable(), WindowOptions{}, hooks);
  shell.run();
  EXPECT_TRUE(loaded);
  ASSERT_TRUE(policy.has_value()) << "no web view in the window";
  EXPECT_EQ(*policy, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  EXPECT_EQ(sansSerif, "DejaVu Sans Mono");
  EXPECT_NE(question.answer.find("software-drawing"), std::string::npos) << question.answer;
}

// The page's answer to `script`, asked from a worker thread (the main
// thread evaluates it); "" when none came in time.
std::string pageAnswer(std::string script) {
  struct Ask {
    std::string script;
    std::promise<std::string> answer;
  };
  auto ask = std::make_shared<Ask>();
  ask->script = std::move(script);
  std::future<std::string> answer = ask->answer.get_future();
  g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* held = static_cast<std::shared_ptr<Ask>*>(data);
        GtkWindow* window = findToplevel("KAVRIN");
        GtkWidget* child = window != nullptr ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
        if (child == nullptr || !WEBKIT_IS_WEB_VIEW(child)) {
          (*held)->answer.set_value("");
          delete held;
          return G_SOURCE_REMOVE;
        }
        webkit_web_view_evaluate_javascript(
            WEBKIT_WEB_VIEW(child), (*held)->script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
              auto* held = static_cast<std::shared_ptr<Ask>*>(data);
              std::string text;
              if (JSCValue* value =
                      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
                char* chars = jsc_value_to_string(value);
                text = chars;
                g_free(chars);
                g_object_unref(value);
              }
              (*held)->answer.set_value(text);
              delete held;
            },
            held);
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Ask>(ask));
  if (answer.wait_for(testing::scaledLimit(20s)) != std::future_status::ready) return "";
  return answer.get();
}

// A running transfer's progress is held and handed over with the others: a
// newer one of the same key takes the older one's place, any other event
// takes the held ones along ahead of itself, and what is held alone reaches
// the page after the hold.
TEST(GtkWindowShell, PassingEventsGoTogetherAndKeepTheirOrder) {
  testing::ScopedTestEnv env;
  static testing::XvfbDisplay display(1280, 800);
  ASSERT_TRUE(display.ok()) << display.error();
  ASSERT_TRUE(gtkOn(env, display));

  static App app;
  std::atomic<bool> loaded = false;
  std::string listening;
  std::string seen;
  std::chrono::steady_clock::duration lastOneTook{};
  ShellHooks hooks;
  hooks.domReady = [&](WindowShell* shell) {
    if (loaded.exchange(true)) return;
    // The page may answer scripts a moment after its load.
    for (int i = 0; i < 30 && listening != "ok"; ++i) {
      listening = pageAnswer("window.__seen = []; kavrin.on('passing-test', (p) => __seen.push(p)); 'ok'");
      if (listening != "ok") std::this_thread::sleep_for(100ms);
    }
    shell->emitPassingEventText("passing-test", "a", R"("a1")");
    shell->emitPassingEventText("passing-test", "b", R"("b1")");
    shell->emitPassingEventText("passing-test", "a", R"("a2")");
    shell->emitEventText("passing-test", R"("now")");
    const auto held = std::chrono::steady_clock::now();
    shell->emitPassingEventText("passing-test", "a", R"("a3")");
    const auto end = std::chrono::steady_clock::now() + testing::scaledLimit(20s);
    while (std::chrono::steady_clock::now() < end) {
      seen = pageAnswer("__seen.join()");
      if (seen.ends_with("a3")) break;
      std::this_thread::sleep_for(50ms);
    }
    lastOneTook = std::chrono::steady_clock::now() - held;
    shell->quit();
  };
  hooks.beforeClose = [](WindowShell*) { return false; };
  GtkWindowShell shell(app, bridgeTable(), WindowOptions{}, hooks);
  shell.run();
  ASSERT_EQ(listening, "ok");
  EXPECT_EQ(seen, "a2,b1,now,a3");
  // Delivered by the hold's timer, not at once.
  EXPECT_GE(lastOneTook, std::chrono::milliseconds(kPassingEventHoldMs) / 2);
}

}  // namespace
}  // namespace kavrin
