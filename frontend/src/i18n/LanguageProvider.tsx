// React side of the language layer: the current language for the views, the
// two translators, the DOM translation that follows the language, and the
// mark for users' own data.

import { createContext, useContext, useLayoutEffect, useMemo, type ReactNode } from 'react';
import { NO_I18N_ATTRIBUTE, startDomTranslation } from './domTranslator';
import { applyDocumentLanguage } from './language';
import { DEFAULT_LANGUAGE, type LanguageCode } from './languages';
import { translate, translateDynamic } from './translate';

const LanguageContext = createContext<LanguageCode>(DEFAULT_LANGUAGE);

/**
 * Whenever the language changes: sets the document's language, stops the
 * previous DOM translation and starts one for the new language, which first
 * translates the whole page. Runs before the browser paints, so a switch
 * shows no German flash.
 */
export function useDomTranslation(language: LanguageCode): void {
  useLayoutEffect(() => {
    applyDocumentLanguage(language);
    return startDomTranslation(language);
  }, [language]);
}

/** Gives the views the page's language and runs the DOM translation for it. */
export function LanguageProvider({ language, children }: { language: LanguageCode; children?: ReactNode }) {
  useDomTranslation(language);
  return <LanguageContext value={language}>{children}</LanguageContext>;
}

export interface LanguageTools {
  readonly language: LanguageCode;
  /** Texts and labels of the views. */
  readonly t: (text: string) => string;
  /** Back-end messages, status lines and display values; keeps white space around the text. */
  readonly tm: (text: string) => string;
}

/** The current language with its translators (German below a missing provider). */
export function useLanguage(): LanguageTools {
  const language = useContext(LanguageContext);
  return useMemo(
    () => ({
      language,
      t: (text: string) => translate(text, language),
      tm: (text: string) => translateDynamic(text, language),
    }),
    [language],
  );
}

/** Spread onto an element whose subtree shows user data: `<td {...noI18n}>{title}</td>`. */
export const noI18n: Readonly<Record<typeof NO_I18N_ATTRIBUTE, ''>> = { [NO_I18N_ATTRIBUTE]: '' };

/**
 * Spread onto the root of a view that picked its texts by language itself.
 * The translator leaves it alone as it does user data; the mark's value
 * tells the two apart, so checks of the page's language can still read it.
 */
export const pickedLanguage: Readonly<Record<typeof NO_I18N_ATTRIBUTE, 'picked'>> = { [NO_I18N_ATTRIBUTE]: 'picked' };

/**
 * A user's own text (a title, file name, folder path) that the translator
 * must leave as it is, together with its tooltip.
 */
export function UserText({ children, className, title }: { children?: ReactNode; className?: string; title?: string }) {
  return (
    // dir="auto" isolates the text: a right-to-left title does not reorder the page's words around it.
    <span {...noI18n} dir="auto" className={className} title={title}>
      {children}
    </span>
  );
}
