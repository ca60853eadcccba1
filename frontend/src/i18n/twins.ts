// English twins of German texts, written where the texts are made.
//
// A view that knows its language picks a twin with `pick`. A German text
// that travels as a plain string (the status line stores German and the
// footer translates it) is declared with `twin`: the pair then answers the
// exact lookups of the translation in both directions, so a switch of
// language turns it either way without a pattern rule.

import type { LanguageCode } from './languages';

/** One text in both languages. */
export interface Twin {
  readonly de: string;
  readonly en: string;
}

const englishByGerman = new Map<string, string>();
const germanByEnglish = new Map<string, string>();
const changeListeners = new Set<() => void>();

/** Registers a German text with its English twin and answers the German text. */
export function twin(german: string, english: string): string {
  if (englishByGerman.get(german) !== english || germanByEnglish.get(english) !== german) {
    englishByGerman.set(german, english);
    germanByEnglish.set(english, german);
    for (const listener of changeListeners) listener();
  }
  return german;
}

/** Registers a twin pair and answers it for views that pick by language. */
export function twins(de: string, en: string): Twin {
  twin(de, en);
  return { de, en };
}

/**
 * A German text made of a lead-in and a name (a title, a folder, a preset),
 * registered with its English twin. The name stays as it is in both, unless
 * `englishName` gives its English form (the name of a built-in preset or
 * group). Answers the German text.
 */
export function namedTwin(germanLead: string, englishLead: string, name: string, englishName: string = name): string {
  return twin(germanLead + name, englishLead + englishName);
}

/** The text of a twin for the language (German for anything but "en"). */
export function pick(text: Twin, language: LanguageCode | string): string {
  return language === 'en' ? text.en : text.de;
}

/** English twin of a registered German text. */
export function twinEnglish(german: string): string | undefined {
  return englishByGerman.get(german);
}

/** German twin of a registered English text. */
export function twinGerman(english: string): string | undefined {
  return germanByEnglish.get(english);
}

/** Called whenever a pair is registered (the translation drops what it remembered). */
export function onTwinsChanged(listener: () => void): void {
  changeListeners.add(listener);
}
