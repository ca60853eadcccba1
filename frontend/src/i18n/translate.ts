// Text translation between the page's German and English.
//
// English comes from the German text itself: an exact phrase first, otherwise
// the German-to-English rule chain followed by the back-end message fragments.
// German comes back from English the same way with the reverse phrase map and
// the English-to-German rules, for texts still on the page after a switch.

import { BACKEND_FRAGMENTS } from './backendFragments';
import type { LanguageCode } from './languages';
import { PAGE_PHRASES, PHRASE_TABLE } from './phrases';
import { ENGLISH_TO_GERMAN_RULES, GERMAN_TO_ENGLISH_RULES, PAGE_ENGLISH_TO_GERMAN_RULES, PAGE_GERMAN_TO_ENGLISH_RULES, type TextRule } from './rules';
import { onTwinsChanged, twinEnglish, twinGerman } from './twins';

// Built once. Map.set lets a later row win: a repeated German text keeps its
// later English, an English text shared by several rows goes back to the
// later German one.
const englishByGerman = new Map<string, string>();
const germanByEnglish = new Map<string, string>();
for (const [german, english] of [...PHRASE_TABLE, ...PAGE_PHRASES]) {
  englishByGerman.set(german, english);
  germanByEnglish.set(english, german);
}

const toEnglishRules: readonly TextRule[] = [...GERMAN_TO_ENGLISH_RULES, ...PAGE_GERMAN_TO_ENGLISH_RULES];
const toGermanRules: readonly TextRule[] = [...ENGLISH_TO_GERMAN_RULES, ...PAGE_ENGLISH_TO_GERMAN_RULES];
const toEnglishNameRules = toEnglishRules.filter((rule) => rule.keepsUserText);
const toGermanNameRules = toGermanRules.filter((rule) => rule.keepsUserText);

// Progress and status lines change often and repeat; remembering recent
// answers spares the full chain. Cleared whole when full to stay bounded.
const CACHE_LIMIT = 4096;
const englishCache = new Map<string, string>();
const germanCache = new Map<string, string>();
// A twin declared after a text was looked up must still win.
onTwinsChanged(() => {
  englishCache.clear();
  germanCache.clear();
});

/** German text of an exact English phrase, if the tables have one. */
export function exactGerman(english: string): string | undefined {
  return germanByEnglish.get(english);
}

function applyChain(text: string, rules: readonly TextRule[], nameRules: readonly TextRule[]): { text: string; settled: boolean } {
  // A lead-in followed by a user's name or path: only the lead-in is
  // translated, so no later rule can touch the name.
  for (const rule of nameRules) {
    if (rule.pattern.test(text)) return { text: text.replace(rule.pattern, rule.replacement), settled: true };
  }
  let result = text;
  for (const rule of rules) result = result.replace(rule.pattern, rule.replacement);
  return { text: result, settled: false };
}

function translateUncached(text: string, language: LanguageCode): string {
  if (language === 'en') {
    const exact = twinEnglish(text) ?? englishByGerman.get(text);
    if (exact !== undefined) return exact;
    const chained = applyChain(text, toEnglishRules, toEnglishNameRules);
    return chained.settled ? chained.text : applyBackendFragments(chained.text, language);
  }
  const exact = twinGerman(text) ?? germanByEnglish.get(text);
  if (exact !== undefined) return exact;
  return applyChain(text, toGermanRules, toGermanNameRules).text;
}

/** The translation of a whole text into the language (German for anything but "en"). */
export function translate(text: string, language: LanguageCode): string {
  if (text === '') return text;
  const cache = language === 'en' ? englishCache : germanCache;
  const known = cache.get(text);
  if (known !== undefined) return known;
  const result = translateUncached(text, language);
  if (cache.size >= CACHE_LIMIT) cache.clear();
  cache.set(text, result);
  return result;
}

/**
 * Like {@link translate} for texts with white space around them (status
 * lines, back-end messages): the white space stays where it was, and a text
 * without translation comes back as the very same string.
 */
export function translateDynamic(text: string, language: LanguageCode): string {
  const trimmed = text.trim();
  if (trimmed === '') return text;
  const translated = translate(trimmed, language);
  if (translated === trimmed) return text;
  const leading = text.slice(0, text.length - text.trimStart().length);
  const trailing = text.slice(text.trimEnd().length);
  return leading + translated + trailing;
}

/** Replaces every known German fragment of a back-end message by its English text; only for "en". */
export function applyBackendFragments(text: string, language: LanguageCode): string {
  if (language !== 'en' || text === '') return text;
  let result = text;
  for (const [german, english] of BACKEND_FRAGMENTS) {
    if (result.includes(german)) result = result.split(german).join(english);
  }
  return result;
}
