// The page's languages and the texts tied to them.

export interface LanguageInfo {
  readonly code: 'de' | 'en';
  readonly label: string;
  readonly shortLabel: string;
}

/** The languages the page offers, in the order the settings page lists them. */
export const LANGUAGES: readonly LanguageInfo[] = [
  { code: 'de', label: 'Deutsch', shortLabel: 'DE' },
  { code: 'en', label: 'English', shortLabel: 'EN' },
];

export type LanguageCode = LanguageInfo['code'];

/** How the language was decided: by the system, or by the user's own choice. */
export type LanguagePreference = 'system' | 'manual';

/** The language of the page's own texts, and the answer for anything unknown. */
export const DEFAULT_LANGUAGE: LanguageCode = 'de';

/** Status line after the user picked a language. */
export const LANGUAGE_CHANGED_TEXT: Readonly<Record<LanguageCode, string>> = {
  de: 'Sprache auf Deutsch umgestellt.',
  en: 'Language changed to English.',
};

/** True for a text that, trimmed and lower-cased, is one of the language codes. */
export function isLanguageCode(value: unknown): boolean {
  if (typeof value !== 'string') return false;
  const code = value.trim().toLowerCase();
  return LANGUAGES.some((language) => language.code === code);
}

/** A valid language code for any value; anything unknown counts as German. */
export function normalizeLanguage(value: unknown): LanguageCode {
  return isLanguageCode(value) ? ((value as string).trim().toLowerCase() as LanguageCode) : DEFAULT_LANGUAGE;
}

/** The settings page's entry for a code (German for an unknown one). */
export function languageInfo(value: unknown): LanguageInfo {
  const code = normalizeLanguage(value);
  return LANGUAGES.find((language) => language.code === code) ?? LANGUAGES[0];
}
