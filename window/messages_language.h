#pragma once

// The language of the window's own texts that come from GTK and WebKit (the
// file dialogs' labels, places and questions, the context menu): the page's
// language, set on the window's thread alone, so nothing else the program
// runs (its tools, its other threads) changes language with it.
//
// English: the libraries' own untranslated texts. German: the first German
// locale the system has installed; without one, the desktop's texts stay.
// A LANGUAGE variable of the desktop that names another language still wins
// for German (gettext reads it before the locale), and a file dialog shown
// through a desktop portal (another process) follows the desktop.

#include <string_view>

namespace kavrin {

// Sets the calling thread's message language for `language` ("de", "en";
// anything else keeps the desktop's). Call it on the window's thread only.
void setThreadMessagesLanguage(std::string_view language);

}  // namespace kavrin
