#include "window/gtk_window_shell.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <fmt/format.h>
#include <glib-unix.h>
#include <malloc.h>
#include <gtk/gtk.h>
#include <csignal>
#include <string_view>
#include <system_error>
#include <thread>
#include <webkit2/webkit2.h>

#include "window/app_scheme.h"
#include "window/close_question.h"
#include "window/messages_language.h"
#include "window/desktop_behaviour.h"
#include "window/glib_handles.h"
#include "window/page_bridge.h"
#include "window/renderer_policy.h"
#include "core/app.h"
#include "core/bridge.h"

namespace kavrin {
namespace {

constexpr std::string_view kClosedError = "Das Fenster ist geschlossen.";
constexpr std::string_view kPageOrigin = "app://localhost/";

// A page whose process ends again this soon after it was started again is
// not started a third time: the window shows its own message.
constexpr std::chrono::seconds kPageRestartWindow{30};
// More than this is not kept: a later page would start from a part of it.
constexpr std::size_t kKeptPageStateLimit = 16u << 20;

// The window's own message speaks the desktop's language: German for a
// German desktop, else English (the page's choice is gone with its process).
bool germanDesktop() {
  const char* const* names = g_get_language_names();
  return names != nullptr && names[0] != nullptr && std::string_view(names[0]).starts_with("de");
}

bool isPageUri(const char* uri) { return uri != nullptr && std::string_view(uri).starts_with(kPageOrigin); }

// Test-only: WebKitWebDriver starts the program with WEBKIT_INSPECTOR_SERVER
// set; the window tests add KAVRIN_TEST_AUTOMATION=1. Only then may the
// driver take over the web view. A normal start never allows automation.
bool automationRequested() {
  const char* test = std::getenv("KAVRIN_TEST_AUTOMATION");
  const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER");
  return test != nullptr && std::string_view(test) == "1" && inspector != nullptr && *inspector != '\0';
}

}  // namespace

// GObject signal trampolines.
struct GtkWindowShell::Callbacks {
  static gboolean terminationSignal(gpointer self) {
    static_cast<GtkWindowShell*>(self)->onTerminationSignal();
    return G_SOURCE_CONTINUE;
  }

  static void scriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr || !jsc_value_is_string(value)) return;
    GCharPtr text(jsc_value_to_string(value));
    if (text) static_cast<GtkWindowShell*>(self)->onPageMessage(text.get());
  }

  static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkWindowShell*>(self)->onPageCommitted();
    if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkWindowShell*>(self)->onPageLoaded();
  }

  static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    // Said on the error stream: a page that starts anew loses what it showed,
    // and whoever reads the program's output then knows why.
    std::fprintf(stderr, "kavrin: the page's process ended (%s); the page is loaded again\n",
                 reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                 : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit"
                                                                      : "ended by the program");
    static_cast<GtkWindowShell*>(self)->onWebProcessEnded();
  }

  static void pageFailureResponse(GtkDialog* dialog, gint response, gpointer self) {
    // The message stays until the user quits; the window's own close button
    // quits as well.
    if (response != GTK_RESPONSE_ACCEPT) return;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    static_cast<GtkWindowShell*>(self)->requestClose();
  }

  static gboolean deleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    auto* shell = static_cast<GtkWindowShell*>(self);
    if (shell->closeApproved_) return FALSE;
    shell->restartWanted_ = false;
    shell->requestClose();
    return TRUE;  // vetoed until the hook has answered
  }

  // The page is a single document of its own origin: leaving it (a dropped
  // file, a stray link) would strand the window on a page that must never
  // get the bridge.
  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (isPageUri(webkit_uri_request_get_uri(request))) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The engine's menu would offer Back, Forward, Stop and Reload. Only the
  // editing actions of a text field or a selection stay; when nothing is
  // left no menu opens. (The link field shows its own menu and prevents
  // this one before it is asked for.)
  static gboolean contextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    bool keptSinceSeparator = false;
    for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
      WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
      bool keep = !webkit_context_menu_item_is_separator(item) &&
                  keepsEngineMenuAction(webkit_context_menu_item_get_stock_action(item));
      if (webkit_context_menu_item_is_separator(item)) {
        // A separator stays only between kept groups.
        keep = keptSinceSeparator;
        keptSinceSeparator = false;
      } else if (keep) {
        keptSinceSeparator = true;
      }
      if (!keep) webkit_context_menu_remove(menu, item);
    }
    if (webkit_context_menu_get_n_items(menu) > 0) {
      WebKitContextMenuItem* first = webkit_context_menu_get_item_at_position(menu, 0);
      if (webkit_context_menu_item_is_separator(first)) webkit_context_menu_remove(menu, first);
    }
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
  }

  // A desktop program never reloads its page under the user.
  static gboolean keyPress(GtkWidget*, GdkEventKey* event, gpointer) {
    return isReloadShortcut(event->keyval, event->state) ? TRUE : FALSE;
  }

  static void viewClose(WebKitWebView*, gpointer self) { static_cast<GtkWindowShell*>(self)->requestClose(); }

  static void destroyed(GtkWidget*, gpointer self) {
    auto* shell = static_cast<GtkWindowShell*>(self);
    shell->window_ = nullptr;
    shell->view_ = nullptr;
    if (shell->loop_ != nullptr) g_main_loop_quit(shell->loop_);
  }

  static gboolean configured(GtkWidget*, GdkEventConfigure*, gpointer self) {
    auto* shell = static_cast<GtkWindowShell*>(self);
    shell->pendingWidth_ = 0;
    shell->pendingHeight_ = 0;
    return FALSE;
  }

  static WebKitWebView* automationView(WebKitAutomationSession*, gpointer self) {
    return static_cast<GtkWindowShell*>(self)->view_;
  }

  static void automationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "KAVRIN");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automationView), self);
  }
};

GtkWindowShell::GtkWindowShell(App& app, const BridgeTable& methods, WindowOptions options, ShellHooks hooks)
    : app_(app),
      methods_(methods),
      options_(std::move(options)),
      hooks_(std::move(hooks)),
      queue_(std::make_shared<MainThreadQueue>()),
      scheme_(app_, queue_) {
  build();
}

GtkWindowShell::~GtkWindowShell() {
  queue_->close();
  {
    std::lock_guard lock(passingMu_);
    if (passingTimer_ != 0) g_source_remove(passingTimer_);
    passingTimer_ = 0;
  }
  destroyWidgets();
}

void GtkWindowShell::build() {
  WebKitWebsiteDataManager* data = nullptr;
  if (options_.dataDir.empty()) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    std::string base = (options_.dataDir / "data").string();
    std::string cache = (options_.dataDir / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
                                           nullptr);
  }
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  scheme_.registerOn(context_);

  bool automation = automationRequested();
  if (automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&Callbacks::automationStarted), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string channel(kPageMessageChannel);
  g_signal_connect(content, ("script-message-received::" + channel).c_str(), G_CALLBACK(&Callbacks::scriptMessage),
                   this);
  webkit_user_content_manager_register_script_message_handler(content, channel.c_str());
  std::string runtime = pageRuntimeScript(methods_.names());
  // Only the page's own documents get the runtime.
  std::string pattern = std::string(kPageOrigin) + "*";
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(runtime.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                       "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  gchar* fontName = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-font-name", &fontName, nullptr);
  if (fontName != nullptr) {
    const std::string family = interfaceFontFamily(fontName);
    if (!family.empty()) webkit_settings_set_sans_serif_font_family(settings, family.c_str());
    g_free(fontName);
  }
  // The engine set up its display with the view; on a software renderer
  // the page draws sooner and in less memory without compositing. Under a
  // test's automation the engine keeps its default: without compositing
  // WebKitGTK 2.50 often never finishes a snapshot, so the driver's
  // screenshots would hang.
  if (!automation &&
      accelerationPolicyFor(displayRenderer(gtk_widget_get_display(GTK_WIDGET(view_)))) == AccelerationPolicy::never) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Without a compositor every frame of an animation is painted by the
    // CPU: the page leaves out the ones that only a compositor makes cheap
    // (a progress bar's slide on each progress event).
    WebKitUserScript* drawing = webkit_user_script_new(
        "Object.defineProperty(window, 'kavrinDrawing', { value: 'software' });", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_), drawing);
    webkit_user_script_unref(drawing);
  }
  GdkRGBA background{options_.backgroundRed / 255.0, options_.backgroundGreen / 255.0, options_.backgroundBlue / 255.0,
                     1.0};
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&Callbacks::loadChanged), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&Callbacks::webProcessTerminated), this);
  g_signal_connect(view_, "close", G_CALLBACK(&Callbacks::viewClose), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&Callbacks::decidePolicy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&Callbacks::contextMenu), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, options_.title.c_str());
  gtk_window_set_default_size(window_, options_.width, options_.height);
  pendingWidth_ = options_.width;
  pendingHeight_ = options_.height;
  GdkGeometry hints{};
  hints.min_width = options_.minWidth;
  hints.min_height = options_.minHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = fmt::format("window {{ background-color: rgb({},{},{}); }}", options_.backgroundRed,
                                 options_.backgroundGreen, options_.backgroundBlue);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&Callbacks::deleteEvent), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&Callbacks::destroyed), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&Callbacks::configured), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&Callbacks::keyPress), this);
}

void GtkWindowShell::destroyWidgets() {
  if (window_ != nullptr) {
    GtkWidget* window = GTK_WIDGET(window_);
    g_signal_handlers_disconnect_by_data(window, this);
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
    window_ = nullptr;
    view_ = nullptr;
    gtk_widget_destroy(window);
  }
  if (context_ != nullptr) {
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_unref(context_);
    context_ = nullptr;
  }
}

// SIGTERM (a session log-out) and SIGINT (Ctrl-C) end the loop without the
// close handshake's question: nobody is there to answer it. The termination
// hook runs first, off the main thread while the loop still turns (the page
// can still hand over what it holds), and the loop ends when it returns; a
// second signal ends it at once.
void GtkWindowShell::onTerminationSignal() {
  if (!hooks_.terminationRequested || terminating_) {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    return;
  }
  terminating_ = true;
  auto queue = queue_;
  runOffMainThread([this, queue] {
    hooks_.terminationRequested(this);
    queue->post([this] {
      if (loop_ != nullptr) g_main_loop_quit(loop_);
    });
  });
}

void GtkWindowShell::run() {
  if (hooks_.startup) hooks_.startup(this);
  if (window_ == nullptr) return;
  webkit_web_view_load_uri(view_, options_.startUri.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  loop_ = g_main_loop_new(nullptr, FALSE);
  const guint onTerm = g_unix_signal_add(SIGTERM, Callbacks::terminationSignal, this);
  const guint onInt = g_unix_signal_add(SIGINT, Callbacks::terminationSignal, this);
  if (window_ != nullptr) g_main_loop_run(loop_);
  g_source_remove(onTerm);
  g_source_remove(onInt);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  if (window_ != nullptr) gtk_widget_hide(GTK_WIDGET(window_));
  // From here on window operations fail at once instead of waiting for a
  // loop that no longer turns (the shutdown hook may wait for such callers).
  queue_->close();
  if (hooks_.shutdown) hooks_.shutdown(this);
  destroyWidgets();
  // Let the web view's processes see the teardown (local storage is written
  // back by them) before the program ends.
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

void GtkWindowShell::requestClose() {
  if (window_ == nullptr || closeApproved_) return;
  if (closeHookRunning_) {
    closeRequestedAgain_ = true;
    return;
  }
  closeHookRunning_ = true;
  auto queue = queue_;
  runOffMainThread([this, queue] {
    bool veto = hooks_.beforeClose ? hooks_.beforeClose(this) : false;
    queue->post([this, veto] {
      closeHookRunning_ = false;
      if (!veto) {
        closeApproved_ = true;
        if (loop_ != nullptr) g_main_loop_quit(loop_);
        return;
      }
      if (closeRequestedAgain_) {
        closeRequestedAgain_ = false;
        requestClose();
      }
    });
  });
}

void GtkWindowShell::onPageCommitted() {
  // A new document: the calls of the one before it are no longer its.
  ++pageGeneration_;
  if (pageState_.load() == PageState::restarting) {
    pageState_ = PageState::live;
  } else {
    // Only the page that follows a crash takes the user's place back; any
    // other load starts as the program does.
    std::lock_guard lock(keptMu_);
    keptPageState_.clear();
  }
}

void GtkWindowShell::onPageLoaded() {
  if (!hooks_.domReady) return;
  runOffMainThread([this] { hooks_.domReady(this); });
}

// The page's process has ended (it crashed, or was killed): the back end
// goes on as it was (running downloads included), so the page is loaded
// again and reads the queue and the library anew. A page that ends again
// soon after cannot be shown here; the window says so and offers to quit.
void GtkWindowShell::onWebProcessEnded() {
  ++pageGeneration_;
  if (window_ == nullptr || view_ == nullptr || closeApproved_ || loop_ == nullptr) return;
  if (pageState_.load() == PageState::gone) return;
  const auto now = std::chrono::steady_clock::now();
  if (pageRestartedAt_ && now - *pageRestartedAt_ < kPageRestartWindow) {
    pageState_ = PageState::gone;
    showPageFailure();
    return;
  }
  pageRestartedAt_ = now;
  pageState_ = PageState::restarting;
  webkit_web_view_load_uri(view_, options_.startUri.c_str());
}

void GtkWindowShell::showPageFailure() {
  const bool german = germanDesktop();
  // Not modal: a modal message would take the window's own close button
  // from it (its close request is dropped while the message holds the
  // input), and that button quits as the message's does.
  GtkWidget* dialog = gtk_message_dialog_new(
      window_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
      german ? "Die Anzeige von KAVRIN ist wiederholt abgestürzt." : "KAVRIN's display has crashed repeatedly.");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      german ? "Laufende Downloads gehen im Hintergrund weiter. Beim Beenden werden sie angehalten; die "
               "Warteschleife wird gespeichert, wenn das Speichern eingeschaltet ist."
             : "Running downloads go on in the background. Quitting pauses them; the queue is saved if saving "
               "is switched on.");
  gtk_dialog_add_button(GTK_DIALOG(dialog), german ? "_Beenden" : "_Quit", GTK_RESPONSE_ACCEPT);
  // Its one way out answers the Enter key too.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_widget_set_name(dialog, "kavrin-page-failure");
  g_signal_connect(dialog, "response", G_CALLBACK(&Callbacks::pageFailureResponse), this);
  gtk_widget_show_all(dialog);
}

PageQuiet GtkWindowShell::pageQuiet() {
  if (pageState_.load() == PageState::gone) return {.gone = true};
  if (queue_->onMainThread()) return {};  // its own thread answers nothing about the page
  std::lock_guard lock(checkMu_);
  if (!checkUnderWay_) {
    // A script evaluated in the page answers once its process runs and its
    // script is free: a busy page answers late, a stopped one never. While
    // the page is started again the check waits for (or fails before) it.
    checkUnderWay_ = true;
    if (!unansweredSince_) unansweredSince_ = std::chrono::steady_clock::now();
    queue_->post([this] {
      if (view_ == nullptr) return;
      static constexpr std::string_view kCheck = "true";
      webkit_web_view_evaluate_javascript(
          view_, kCheck.data(), static_cast<gssize>(kCheck.size()), nullptr, nullptr, nullptr,
          +[](GObject* view, GAsyncResult* result, gpointer data) {
            auto* shell = static_cast<GtkWindowShell*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (value != nullptr) g_object_unref(value);
            // An error (the process ended under it) is no answer.
            const bool answered = error == nullptr;
            if (error != nullptr) g_error_free(error);
            std::lock_guard lock(shell->checkMu_);
            shell->checkUnderWay_ = false;
            if (answered) shell->unansweredSince_.reset();
          },
          this);
    });
  }
  return {.since = unansweredSince_};
}

std::string GtkWindowShell::keptPageState(std::string_view part) {
  std::lock_guard lock(keptMu_);
  const auto kept = keptPageState_.find(std::string(part));
  return kept == keptPageState_.end() ? std::string() : kept->second;
}

CloseWithoutPageChoice GtkWindowShell::askCloseWithoutPage(const CloseWithoutPageQuestion& question,
                                                           const CancelToken& pageBack) {
  // Its own thread must not wait for itself; a close there has no one to
  // wait for either.
  if (queue_->onMainThread()) return CloseWithoutPageChoice::quit;
  bool english = !germanDesktop();
  {
    std::lock_guard lock(keptMu_);
    if (!pageLanguage_.empty()) english = !pageLanguage_.starts_with("de");
  }
  const CloseQuestionTexts texts = closeQuestionTexts(question, english);
  struct Answer {
    int response = 0;
    MainThreadQueue::Done done;
  };
  auto answer = std::make_shared<Answer>();
  const std::uint64_t asked = ++closeQuestionAsked_;
  // The page answers again: the question goes by itself (main thread only;
  // a later question is not this one's to close).
  CancelRegistration withdraw = pageBack.onCancel([this, asked] {
    queue_->post([this, asked] {
      if (closeQuestion_ != nullptr && closeQuestionShown_ == asked) {
        gtk_dialog_response(GTK_DIALOG(closeQuestion_), kCloseQuestionPageBack);
      }
    });
  });
  const bool ran = queue_->runAsync([this, &texts, answer, asked, pageBack](MainThreadQueue::Done done) {
    if (window_ == nullptr) {
      done();
      return;
    }
    answer->done = std::move(done);
    GtkWidget* dialog = makeCloseQuestionDialog(window_, texts);
    closeQuestion_ = dialog;
    closeQuestionShown_ = asked;
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
          // Destroying the dialog frees `data`: the answer is taken first.
          std::shared_ptr<Answer> held = *static_cast<std::shared_ptr<Answer>*>(data);
          held->response = response;
          MainThreadQueue::Done done = std::exchange(held->done, nullptr);
          gtk_widget_destroy(GTK_WIDGET(d));
          if (done) done();
        }),
        new std::shared_ptr<Answer>(answer),
        +[](gpointer data, GClosure*) {
          // A dialog destroyed unanswered (the window went) releases its caller.
          auto* held = static_cast<std::shared_ptr<Answer>*>(data);
          if ((*held)->done) std::exchange((*held)->done, nullptr)();
          delete held;
        },
        static_cast<GConnectFlags>(0));
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* d, gpointer self) {
                       auto* shell = static_cast<GtkWindowShell*>(self);
                       if (shell->closeQuestion_ == d) shell->closeQuestion_ = nullptr;
                     }),
                     this);
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), kCloseQuestionWait));
    // It may have answered while the question was being made.
    if (pageBack.done()) gtk_dialog_response(GTK_DIALOG(dialog), kCloseQuestionPageBack);
  });
  withdraw.reset();
  // The loop has ended under the question: the program is ending anyway.
  if (!ran) return CloseWithoutPageChoice::quit;
  return answer->response == kCloseQuestionQuit ? CloseWithoutPageChoice::quit : CloseWithoutPageChoice::wait;
}

void GtkWindowShell::onPageMessage(std::string_view text) {
  // Calls come only from the page's own origin.
  if (view_ == nullptr || !isPageUri(webkit_web_view_get_uri(view_))) return;
  PageMessage message = parsePageMessage(text);
  switch (message.kind) {
    case PageMessage::Kind::Invalid:
      // A call that can be told apart is answered, so its promise settles.
      if (message.id > 0) {
        evaluate(
            settleScript(message.id, BridgeAnswer(BridgeErrorKind::badArguments, std::string(kInvalidPageMessage))));
      }
      return;
    case PageMessage::Kind::Call:
      dispatchCall(message.id, std::move(message.method), std::move(message.args));
      return;
    case PageMessage::Kind::Window:
      break;
  }
  if (window_ == nullptr) return;
  if (message.windowOp == "minimise") {
    gtk_window_iconify(window_);
  } else if (message.windowOp == "toggleMaximise") {
    if (gtk_window_is_maximized(window_)) {
      gtk_window_unmaximize(window_);
    } else {
      gtk_window_maximize(window_);
    }
  } else if (message.windowOp == "isMaximised") {
    evaluate(settleScript(message.id, Json(gtk_window_is_maximized(window_) != FALSE)));
  } else if (message.windowOp == "quit" || message.windowOp == "restart") {
    // The latest wish counts: a plain quit after a restart that was held
    // back (the close was given up) quits without the restart.
    restartWanted_ = message.windowOp == "restart";
    requestClose();
  } else if (message.windowOp == "language") {
    // GTK's and WebKit's own texts (file dialogs, context menu) follow.
    setThreadMessagesLanguage(message.text);
    std::lock_guard lock(keptMu_);
    pageLanguage_ = std::move(message.text);
  } else if (message.windowOp == "keepState") {
    // Each part is the page's own; what all parts together hold is bounded.
    std::lock_guard lock(keptMu_);
    std::size_t others = 0;
    for (const auto& [name, text] : keptPageState_) {
      if (name != message.part) others += text.size();
    }
    if (others + message.text.size() <= kKeptPageStateLimit) {
      keptPageState_[message.part] = std::move(message.text);
    } else {
      keptPageState_.erase(message.part);
    }
  } else if (message.windowOp == "keptState") {
    evaluate(settleScript(message.id, Json(keptPageState(message.part))));
  } else if (message.windowOp == "readClipboard") {
    readClipboard(message.id);
  }
}

// The desktop clipboard's text, as GTK reads it (any of the text targets a
// clipboard offers: UTF8_STRING alone included); "" when it holds none.
void GtkWindowShell::readClipboard(std::int64_t id) {
  struct Request {
    GtkWindowShell* shell;
    std::int64_t id;
    std::uint64_t generation;
  };
  GtkClipboard* clipboard =
      gtk_clipboard_get_for_display(gtk_widget_get_display(GTK_WIDGET(window_)), GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_text(
      clipboard,
      +[](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        if (request->generation != request->shell->pageGeneration_) return;
        request->shell->evaluate(settleScript(request->id, Json(std::string(text != nullptr ? text : ""))));
      },
      new Request{this, id, pageGeneration_});
}

namespace {
// An answer at least this large has its freed memory handed back to the system.
constexpr std::size_t kTrimAfterAnswerBytes = 1 << 20;
}  // namespace

void GtkWindowShell::dispatchCall(std::int64_t id, std::string method, Json args) {
  // One thread per call: calls overlap and some (a download) block for the
  // whole job, so a fixed pool could starve the page.
  auto queue = queue_;
  App& app = app_;
  const std::uint64_t generation = pageGeneration_;
  const BridgeMethod* known = methods_.find(method);
  const bool longRunning = known != nullptr && known->kind == BridgeCallKind::longRunning;
  auto work = [this, queue, &app, id, generation, longRunning, method = std::move(method), args = std::move(args)] {
    // The answer's script is made here, off the window's thread: a long
    // listing's text is large.
    std::string script = settleScript(id, methods_.call(app, method, args));
    // A long-running call (a listing read for its summary, an analysis)
    // may have built and freed far more than its answer holds.
    const bool large = longRunning || script.size() >= kTrimAfterAnswerBytes;
    // Runs only while the loop turns, so `this` is alive then.
    queue->post([this, generation, script = std::move(script)] {
      if (generation == pageGeneration_) evaluate(script);
    });
    // A large answer (a library's listing) was built from many small
    // pieces, now freed: the allocator keeps such memory for the thread's
    // arena for good unless it is handed back, which left the window
    // process tens of MiB larger for the rest of its run. The same holds
    // for a long-running call whose answer is small (the start page's
    // library summary decodes the whole listing: 13 MiB kept with 10,000
    // files).
    if (large) ::malloc_trim(0);
  };
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error& error) {
    evaluate(settleScript(id, std::unexpected(std::string(error.what()))));
  }
}

void GtkWindowShell::evaluate(const std::string& script) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkWindowShell::emitEvent(std::string_view name, const Json& payload) { emitScriptNow(emitScript(name, payload)); }

void GtkWindowShell::emitEventText(std::string_view name, std::string payloadJson) {
  emitScriptNow(emitScriptText(name, payloadJson));
}

void GtkWindowShell::emitScriptNow(std::string script) {
  // Posted under the lock, so the page gets the events in the order they
  // came; the held ones go first, as they came before.
  std::lock_guard lock(passingMu_);
  if (!passing_.empty()) script = passing_.take() + script;
  queue_->post([this, script = std::move(script)] { evaluate(script); });
}

void GtkWindowShell::emitPassingEventText(std::string_view name, std::string_view key, std::string payloadJson) {
  std::string script = emitScriptText(name, payloadJson);
  std::lock_guard lock(passingMu_);
  passing_.hold(key, std::move(script));
  if (passingTimer_ != 0) return;
  passingTimer_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kPassingEventHoldMs,
      +[](gpointer self) -> gboolean {
        static_cast<GtkWindowShell*>(self)->deliverPassingEvents();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkWindowShell::deliverPassingEvents() {
  std::lock_guard lock(passingMu_);
  passingTimer_ = 0;
  if (passing_.empty()) return;
  // Through the queue, behind the events posted before.
  queue_->post([this, script = passing_.take()] { evaluate(script); });
}

std::expected<WindowSize, Error> GtkWindowShell::windowSize() {
  std::expected<WindowSize, Error> out = std::unexpected(Error(std::string(kClosedError)));
  queue_->run([&] {
    if (window_ == nullptr) return;
    WindowSize size;
    gtk_window_get_size(window_, &size.width, &size.height);
    out = size;
  });
  return out;
}

void GtkWindowShell::setWindowSize(int width, int height) {
  queue_->run([&] {
    if (window_ == nullptr || width <= 0 || height <= 0) return;
    gtk_window_resize(window_, width, height);
    pendingWidth_ = width;
    pendingHeight_ = height;
  });
}

void GtkWindowShell::setMinimumSize(int width, int height) {
  queue_->run([&] {
    if (window_ == nullptr) return;
    GdkGeometry hints{};
    hints.min_width = width;
    hints.min_height = height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  });
}

void GtkWindowShell::centre() {
  queue_->run([&] {
    if (window_ == nullptr) return;
    GtkWidget* widget = GTK_WIDGET(window_);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* native = gtk_widget_get_window(widget);
    GdkMonitor* monitor = native != nullptr ? gdk_display_get_monitor_at_window(display, native)
                                            : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
      monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    int width = pendingWidth_;
    int height = pendingHeight_;
    if (width <= 0 || height <= 0) gtk_window_get_size(window_, &width, &height);
    // The offset keeps the whole window inside the work area.
    const int x = std::clamp(area.x + (area.width - width) / 2 + centreOffsetX_, area.x,
                             std::max(area.x, area.x + area.width - width));
    const int y = std::clamp(area.y + (area.height - height) / 2 + centreOffsetY_, area.y,
                             std::max(area.y, area.y + area.height - height));
    gtk_window_move(window_, x, y);
  });
}

void GtkWindowShell::setCentreOffset(int dx, int dy) {
  queue_->run([&] {
    centreOffsetX_ = dx;
    centreOffsetY_ = dy;
  });
}

void GtkWindowShell::unmaximise() {
  queue_->run([&] {
    if (window_ != nullptr) gtk_window_unmaximize(window_);
  });
}

std::expected<std::pair<int, int>, Error> GtkWindowShell::windowPosition() {
  std::expected<std::pair<int, int>, Error> out = std::unexpected(Error(std::string(kClosedError)));
  queue_->run([&] {
    if (window_ == nullptr) return;
    int x = 0;
    int y = 0;
    gtk_window_get_position(window_, &x, &y);
    // Relative to the screen the window is on, as the report states.
    GtkWidget* widget = GTK_WIDGET(window_);
    GdkWindow* native = gtk_widget_get_window(widget);
    if (native != nullptr) {
      GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), native);
      if (monitor != nullptr) {
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(monitor, &geometry);
        x -= geometry.x;
        y -= geometry.y;
      }
    }
    out = std::pair{x, y};
  });
  return out;
}

bool GtkWindowShell::isMaximised() {
  bool maximised = false;
  queue_->run([&] { maximised = window_ != nullptr && gtk_window_is_maximized(window_); });
  return maximised;
}

std::expected<std::vector<ScreenInfo>, Error> GtkWindowShell::screens() {
  std::expected<std::vector<ScreenInfo>, Error> out = std::unexpected(Error(std::string(kClosedError)));
  queue_->run([&] {
    if (window_ == nullptr) return;
    GtkWidget* widget = GTK_WIDGET(window_);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* native = gtk_widget_get_window(widget);
    GdkMonitor* current = native != nullptr ? gdk_display_get_monitor_at_window(display, native) : nullptr;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    std::vector<ScreenInfo> list;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle geometry{};
      gdk_monitor_get_geometry(monitor, &geometry);  // logical pixels
      const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
      list.push_back(ScreenInfo{.width = geometry.width,
                                .height = geometry.height,
                                .isCurrent = monitor == current,
                                .isPrimary = monitor == primary,
                                .physicalWidth = geometry.width * scale,
                                .physicalHeight = geometry.height * scale});
    }
    out = std::move(list);
  });
  return out;
}

struct GtkWindowShell::FileDialogRequest {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  std::string title;
  std::string acceptLabel;  // empty: the shell's German default
  std::string cancelLabel;
  std::string directory;
  std::string filename;
  bool canCreateDirectories = true;
  std::vector<std::pair<std::string, std::string>> filters;
};

namespace {

GtkFileChooserNative* makeDialog(GtkWindow* parent, const GtkWindowShell::FileDialogRequest& request) {
  bool save = request.action == GTK_FILE_CHOOSER_ACTION_SAVE;
  std::string accept = !request.acceptLabel.empty() ? request.acceptLabel
                       : save                       ? std::string("_Speichern")
                                                    : std::string("_Auswählen");
  std::string cancel = !request.cancelLabel.empty() ? request.cancelLabel : std::string("_Abbrechen");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.c_str(), parent, request.action, accept.c_str(), cancel.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_create_folders(chooser, request.canCreateDirectories);
  if (!request.directory.empty()) {
    gtk_file_chooser_set_current_folder(chooser, request.directory.c_str());
  }
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.filename.empty()) gtk_file_chooser_set_current_name(chooser, request.filename.c_str());
    for (const auto& [name, pattern] : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, name.c_str());
      gtk_file_filter_add_pattern(filter, pattern.c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating ref
    }
  }
  return dialog;
}

std::string chosenPath(GtkFileChooserNative* dialog, int response) {
  if (response != GTK_RESPONSE_ACCEPT) return {};
  GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
  return file ? std::string(file.get()) : std::string();
}

// What a dialog answered; shared with the dialog's response handler, which
// may outlive a caller released at close.
struct DialogOutcome {
  std::string path;
  bool answered = false;
};

struct PendingDialog {
  std::shared_ptr<DialogOutcome> outcome;
  MainThreadQueue::Done done;
};

void dialogResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  pending->outcome->path = chosenPath(GTK_FILE_CHOOSER_NATIVE(dialog), response);
  pending->outcome->answered = true;
  pending->done();
  delete pending;
  // Not from inside the dialog's own response: it still uses itself after
  // this handler returns.
  g_idle_add(
      +[](gpointer object) -> gboolean {
        g_object_unref(object);
        return G_SOURCE_REMOVE;
      },
      dialog);
}

}  // namespace

std::expected<std::string, Error> GtkWindowShell::fileDialog(const FileDialogRequest& request) {
  if (queue_->onMainThread()) {
    // Called on the main thread itself: a nested loop waits for the user.
    if (window_ == nullptr || queue_->closed()) return std::unexpected(Error(std::string(kClosedError)));
    GtkFileChooserNative* dialog = makeDialog(window_, request);
    std::string path = chosenPath(dialog, gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)));
    g_object_unref(dialog);
    return path;
  }
  auto outcome = std::make_shared<DialogOutcome>();
  bool ran = queue_->runAsync([&](MainThreadQueue::Done done) {
    if (window_ == nullptr) {
      done();
      return;
    }
    GtkFileChooserNative* dialog = makeDialog(window_, request);
    auto* pending = new PendingDialog{outcome, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(dialogResponse), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  if (!ran || !outcome->answered) return std::unexpected(Error(std::string(kClosedError)));
  return outcome->path;
}

std::expected<std::string, Error> GtkWindowShell::chooseDirectory(const FolderPickerRequest& picker) {
  FileDialogRequest request;
  request.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  request.title = picker.title;
  request.acceptLabel = picker.acceptLabel;
  request.cancelLabel = picker.cancelLabel;
  request.directory = picker.startDirectory;
  request.canCreateDirectories = picker.canCreateDirectories;
  return fileDialog(request);
}

std::expected<std::string, Error> GtkWindowShell::saveFileDialog(const SaveDialogOptions& options) {
  FileDialogRequest request;
  request.action = GTK_FILE_CHOOSER_ACTION_SAVE;
  request.title = options.title;
  request.directory = options.defaultDirectory;
  request.filename = options.defaultFilename;
  request.canCreateDirectories = true;
  request.filters = options.filters;
  request.acceptLabel = options.acceptLabel;
  request.cancelLabel = options.cancelLabel;
  return fileDialog(request);
}

void GtkWindowShell::quit() {
  if (queue_->onMainThread()) {
    requestClose();
    return;
  }
  queue_->post([this] { requestClose(); });
}

}  // namespace kavrin
