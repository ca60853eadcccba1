/*
 * Checks the wording by running a table of inputs through closeQuestionTexts and comparing whole
 * strings, so a lost space between the joined sentences fails as surely as a wrong word. No dialog
 * is built, so the test needs neither GTK's start-up nor a display.
 */
#include "window/close_question.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

// The question names the downloads that ran (none, one, several) and what
// quitting does with the queue, in the page's language.
TEST(CloseQuestion, NamesTheDownloadsAndWhatQuittingKeeps) {
  // One row: the three inputs and the full text expected from them. The title and labels depend on
  // the language alone, so they are worked out in the loop instead.
  struct Case {
    int running;
    bool save;
    bool english;
    const char* text;
  };
  // Each language appears with saving on and off. Zero downloads drops the first sentence, one
  // takes the singular, and two or three take the plural with the number filled in.
  const Case cases[] = {
      {0, false, false,
       "Du kannst auf die Anzeige warten oder KAVRIN jetzt beenden. Beim Beenden bleiben fertige Dateien erhalten; die "
       "Warteschleife wird nicht gespeichert, weil das Speichern ausgeschaltet ist."},
      {1, true, false,
       "1 Download lief beim Schließen des Fensters; er ist jetzt angehalten. Du kannst auf die Anzeige warten oder "
       "KAVRIN jetzt beenden. Beim Beenden bleiben fertige Dateien erhalten und die Warteschleife wird gespeichert; "
       "angehaltene Downloads können nach dem Neustart wieder gestartet werden."},
      {3, false, false,
       "3 Downloads liefen beim Schließen des Fensters; sie sind jetzt angehalten. Du kannst auf die Anzeige warten "
       "oder KAVRIN jetzt beenden. Beim Beenden bleiben fertige Dateien erhalten; die Warteschleife wird nicht "
       "gespeichert, weil das Speichern ausgeschaltet ist."},
      {1, false, true,
       "1 download was running when the window was closed; it is paused now. You can wait for the display, or quit "
       "KAVRIN now. Quitting keeps finished files; the queue is not saved because saving is switched off."},
      {2, true, true,
       "2 downloads were running when the window was closed; they are paused now. You can wait for the display, or "
       "quit KAVRIN now. Quitting keeps finished files and saves the queue; paused downloads can be started again "
       "after the restart."},
  };
  for (const Case& c : cases) {
    const CloseQuestionTexts texts =
        closeQuestionTexts({.runningDownloads = c.running, .saveQueue = c.save}, c.english);
    // EXPECT, not ASSERT, lets the remaining rows run after a mismatch; std::string against const
    // char* compares contents, not pointers.
    EXPECT_EQ(texts.text, c.text);
    EXPECT_EQ(texts.title,
              c.english ? "KAVRIN's display is not responding." : "Die Anzeige von KAVRIN antwortet nicht.");
    EXPECT_EQ(texts.waitLabel, c.english ? "_Wait" : "_Warten");
    EXPECT_EQ(texts.quitLabel, c.english ? "_Quit" : "_Beenden");
  }
}

}  // namespace
}  // namespace kavrin
