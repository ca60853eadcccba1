/**
 * Language layer of the page: German is the page's own language, English is
 * produced from the German texts.
 *
 * Using it from the frame:
 *
 * - State: `language` (LanguageCode "de" | "en") and `languagePreference`
 *   ("system" | "manual") live in the frame's UiState.
 *   - default: `language = systemLanguage()`, `languagePreference = "system"`;
 *   - at start from the stored `ui` object: `language = storedLanguage(ui)`,
 *     `languagePreference = storedPreference(ui)`;
 *   - settings buttons: `chooseLanguage(code)` answers
 *     `{ language, languagePreference: "manual", statusText }` to merge into
 *     UiState (statusText "Language changed to English." /
 *     "Sprache auf Deutsch umgestellt.");
 *   - saving: `normalizeLanguage(ui.language)` gives a known code, else "de".
 *   - `LANGUAGES` lists `{ code, label, shortLabel }` for the settings page;
 *     `languageInfo(code)` gives the current one's label.
 * - Render `<LanguageProvider language={ui.language}>` around the app inside
 *   the #root element. It sets `<html lang>` and runs the DOM translation for
 *   the language (stopped and restarted at every change). Without the provider,
 *   call `useDomTranslation(language)` in the root component instead.
 * - In views: `const { language, t, tm } = useLanguage();` `t(text)`
 *   translates a text or label, `tm(text)` a back-end message, status line or
 *   display value (white space around it kept). Outside React use
 *   `translate(text, language)` and `translateDynamic(text, language)`;
 *   `applyBackendFragments(text, language)` applies only the message
 *   fragments.
 * - Most German texts need nothing: the DOM translator rewrites rendered text
 *   nodes and the attributes placeholder, title and aria-label.
 * - User data must be marked: every title, artist, file name, folder path,
 *   playlist, preset or group name shown on the page goes inside an element
 *   carrying `data-no-i18n` (`<UserText>{title}</UserText>`, or spread
 *   `{...noI18n}` on the element). Nothing inside a marked element is
 *   translated, its title/aria-label attributes included. Texts inside
 *   input, textarea, code, pre, script and style are kept as well, but their
 *   placeholder/title/aria-label are translated.
 * - Views with texts of their own in both languages (the quick tour) pick
 *   them by `language` and mark their root with `data-no-i18n`.
 * - Texts of the frame with English in the tables, to be used verbatim: the
 *   readiness sentences "Die Download-Komponenten und der Bibliotheksordner
 *   sind bereit." (ready), "Für Downloads fehlen noch benötigte Komponenten wie
 *   yt-dlp, ffmpeg oder ffprobe.", "Die Komponentenprüfung konnte nicht
 *   erfolgreich abgeschlossen werden."; labels "Nicht lauffähig",
 *   "noch nicht ausgeführt", "gerade eben"; status "Zielordner gewählt: " +
 *   path; the reset notice texts.
 */

export {
  DEFAULT_LANGUAGE,
  LANGUAGES,
  LANGUAGE_CHANGED_TEXT,
  isLanguageCode,
  languageInfo,
  normalizeLanguage,
  type LanguageCode,
  type LanguageInfo,
  type LanguagePreference,
} from './languages';
export {
  applyDocumentLanguage,
  browserLanguageEnvironment,
  chooseLanguage,
  storedLanguage,
  storedPreference,
  systemLanguage,
  type LanguageChoice,
  type LanguageEnvironment,
} from './language';
export { applyBackendFragments, translate, translateDynamic } from './translate';
export { NO_I18N_ATTRIBUTE, startDomTranslation } from './domTranslator';
export { LanguageProvider, UserText, noI18n, pickedLanguage, useDomTranslation, useLanguage, type LanguageTools } from './LanguageProvider';
export { namedTwin, pick, twin, twins, type Twin } from './twins';
