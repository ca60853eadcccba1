#include "window/messages_language.h"

#include <clocale>
#include <locale.h>

namespace kavrin {

namespace {

// A locale like the process's whose messages category is `name`; null when
// the system has no such locale. Made once and kept: a thread's locale must
// outlive its use.
locale_t messagesLocale(const char* name) {
  locale_t base = ::duplocale(LC_GLOBAL_LOCALE);
  if (base == nullptr) return nullptr;
  locale_t made = ::newlocale(LC_MESSAGES_MASK, name, base);
  if (made == nullptr) ::freelocale(base);
  return made;
}

locale_t englishMessages() {
  // "C": gettext answers the texts as the libraries wrote them, and ignores
  // the LANGUAGE variable.
  static const locale_t english = messagesLocale("C");
  return english;
}

locale_t germanMessages() {
  static const locale_t german = [] {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_AT.UTF-8", "de_CH.UTF-8", "de_DE", "de"}) {
      if (locale_t found = messagesLocale(name)) return found;
    }
    return locale_t{nullptr};
  }();
  return german;
}

}  // namespace

void setThreadMessagesLanguage(std::string_view language) {
  locale_t chosen = nullptr;
  if (language.starts_with("en")) chosen = englishMessages();
  if (language.starts_with("de")) chosen = germanMessages();
  ::uselocale(chosen != nullptr ? chosen : LC_GLOBAL_LOCALE);
}

}  // namespace kavrin
