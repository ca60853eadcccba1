#include "window/messages_language.h"

#include <clocale>
#include <gtest/gtest.h>
#include <libintl.h>
#include <string>
#include <thread>

#include "testing/test_env.h"

namespace kavrin {
namespace {

std::string gtkText(const char* text) { return ::dgettext("gtk30", text); }

// A desktop that speaks German (LANGUAGE names it, as on most German
// desktops): GTK's own texts on the window's thread follow the page's
// language, and no other thread changes with it.
TEST(MessagesLanguage, GtkTextsFollowThePageOnTheWindowsThreadAlone) {
  testing::ScopedTestEnv env;
  env.set("LANGUAGE", "de_DE:de");
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  ::bindtextdomain("gtk30", "/usr/share/locale");
  ASSERT_EQ(gtkText("_Cancel"), "_Abbrechen") << "GTK's German texts are installed with the program's packages";

  std::thread window([] {
    setThreadMessagesLanguage("en");
    EXPECT_EQ(gtkText("_Cancel"), "_Cancel");
    EXPECT_EQ(gtkText("Other Locations"), "Other Locations");
    setThreadMessagesLanguage("de");
    EXPECT_EQ(gtkText("_Cancel"), "_Abbrechen");
    setThreadMessagesLanguage("en");
  });
  window.join();
  EXPECT_EQ(gtkText("_Cancel"), "_Abbrechen") << "another thread's language is its own";
  setThreadMessagesLanguage("fr");  // a language the page does not speak keeps the desktop's
  EXPECT_EQ(gtkText("_Cancel"), "_Abbrechen");
  std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
}  // namespace kavrin
