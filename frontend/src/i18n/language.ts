// Which language the page speaks: the system's, or the one the user chose.

import { DEFAULT_LANGUAGE, LANGUAGE_CHANGED_TEXT, isLanguageCode, normalizeLanguage, type LanguageCode, type LanguagePreference } from './languages';

/** What the web view tells about its user's languages, most preferred first. */
export interface LanguageEnvironment {
  /** navigator.languages */
  readonly languages?: readonly string[];
  /** navigator.language */
  readonly language?: string;
  /** navigator.userLanguage, where an engine still has it */
  readonly userLanguage?: string;
  /** the locale the engine formats dates with */
  readonly dateLocale?: string;
}

/**
 * Reads the language environment of the running web view; missing parts stay
 * absent. The date locale is read only when asked for: it opens one of the
 * engine's date formats, and the navigator's languages usually decide.
 */
export function browserLanguageEnvironment(): LanguageEnvironment {
  const nav = (typeof navigator === 'undefined' ? undefined : navigator) as (Navigator & { userLanguage?: string }) | undefined;
  return {
    languages: Array.isArray(nav?.languages) ? nav.languages : undefined,
    language: nav?.language,
    userLanguage: nav?.userLanguage,
    get dateLocale() {
      try {
        return new Intl.DateTimeFormat().resolvedOptions().locale;
      } catch {
        return undefined;
      }
    },
  };
}

function pageLanguageOf(candidate: unknown): LanguageCode | undefined {
  if (typeof candidate !== 'string') return undefined;
  const primary = candidate.trim().toLowerCase().split('-')[0];
  return isLanguageCode(primary) ? (primary as LanguageCode) : undefined;
}

/**
 * The first of the environment's languages (preferred list, language, user
 * language, date locale) whose primary part is a page language; else German.
 */
export function systemLanguage(env: LanguageEnvironment = browserLanguageEnvironment()): LanguageCode {
  for (const candidate of [...(env.languages ?? []), env.language, env.userLanguage]) {
    const language = pageLanguageOf(candidate);
    if (language !== undefined) return language;
  }
  return pageLanguageOf(env.dateLocale) ?? DEFAULT_LANGUAGE;
}

function storedField(ui: unknown, key: string): unknown {
  return typeof ui === 'object' && ui !== null ? (ui as Record<string, unknown>)[key] : undefined;
}

/** The stored preference: "manual" only when stored as such. */
export function storedPreference(ui: unknown): LanguagePreference {
  return storedField(ui, 'languagePreference') === 'manual' ? 'manual' : 'system';
}

/**
 * The language to start with, from the stored UI object: a manual choice
 * stands; otherwise a stored English stays, and anything else follows the
 * system (a stored German thus stays only on a German system).
 */
export function storedLanguage(ui: unknown, system: LanguageCode = systemLanguage()): LanguageCode {
  const raw = storedField(ui, 'language');
  const stored = typeof raw === 'string' ? raw.trim().toLowerCase() : '';
  if (storedPreference(ui) === 'manual' && stored !== '') return normalizeLanguage(stored);
  if (stored === 'en') return 'en';
  if (stored === 'de' && system === 'de') return 'de';
  return system;
}

/** The state fields that the user's choice of a language sets. */
export interface LanguageChoice {
  readonly language: LanguageCode;
  readonly languagePreference: 'manual';
  readonly statusText: string;
}

/** The settings page's language buttons: the choice becomes manual and the status line says so. */
export function chooseLanguage(code: unknown): LanguageChoice {
  const language = normalizeLanguage(code);
  return { language, languagePreference: 'manual', statusText: LANGUAGE_CHANGED_TEXT[language] };
}

/** Sets the document's language attribute (lang of the html element). */
export function applyDocumentLanguage(language: LanguageCode, doc: Document | undefined = globalThis.document): void {
  if (doc?.documentElement) doc.documentElement.lang = language;
}
