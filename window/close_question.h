#pragma once

// The window's own question when the page cannot answer a close: its texts
// (German or English) and its dialog.

#include <string>

#include "core/window_shell.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace kavrin {

struct CloseQuestionTexts {
  std::string title;
  std::string text;
  std::string waitLabel;  // with GTK's mnemonic underscore
  std::string quitLabel;
};

CloseQuestionTexts closeQuestionTexts(const CloseWithoutPageQuestion& question, bool english);

// Responses of the dialog's two buttons; any other response (Escape, its
// close button) counts as waiting, which keeps everything.
inline constexpr int kCloseQuestionWait = 1;
inline constexpr int kCloseQuestionQuit = 2;
// The page answered again: the question closes itself, as waiting.
inline constexpr int kCloseQuestionPageBack = 3;

// A modal message over `parent`, "Warten" focused; the caller connects to
// its "response" signal and destroys it.
GtkWidget* makeCloseQuestionDialog(GtkWindow* parent, const CloseQuestionTexts& texts);

}  // namespace kavrin
