import { describe, expect, it } from 'vitest';
import { chooseLanguage, storedLanguage, storedPreference, systemLanguage, type LanguageEnvironment } from './language';
import { languageInfo, normalizeLanguage } from './languages';

describe('systemLanguage', () => {
  it.each<[string, LanguageEnvironment, string]>([
    ['German first', { languages: ['de-AT', 'en-US'], language: 'de-AT', dateLocale: 'de-AT' }, 'de'],
    ['French, then English', { languages: ['fr-FR', 'en-GB'], language: 'fr-FR', dateLocale: 'fr-FR' }, 'en'],
    ['only French', { languages: ['fr'], language: 'fr', dateLocale: 'fr' }, 'de'],
    ['nothing known', {}, 'de'],
    ['case and blanks', { languages: ['  EN-us '] }, 'en'],
    ['list empty, language decides', { languages: [], language: 'en-CA', dateLocale: 'de-DE' }, 'en'],
    ['user language before the date locale', { languages: ['it'], userLanguage: 'en', dateLocale: 'de-CH' }, 'en'],
    ['date locale last', { languages: ['ja-JP'], language: 'ja', dateLocale: 'en-US' }, 'en'],
  ])('%s', (_name, env, expected) => {
    expect(systemLanguage(env)).toBe(expected);
  });
});

describe('stored language and preference', () => {
  it.each<[string, unknown, 'de' | 'en', string]>([
    ['manual choice stands on any system', { language: 'de', languagePreference: 'manual' }, 'en', 'de'],
    ['manual choice is made valid', { language: 'fr', languagePreference: 'manual' }, 'en', 'de'],
    ['manual without a language follows the system', { language: '', languagePreference: 'manual' }, 'en', 'en'],
    ['stored English stays on a German system', { language: 'en', languagePreference: 'system' }, 'de', 'en'],
    ['stored German stays on a German system', { language: 'de' }, 'de', 'de'],
    ['stored German becomes English on an English system', { language: 'de', languagePreference: 'system' }, 'en', 'en'],
    ['nothing stored', undefined, 'en', 'en'],
    ['not an object', 'en', 'de', 'de'],
  ])('%s', (_name, ui, system, expected) => {
    expect(storedLanguage(ui, system)).toBe(expected);
  });

  it.each<[unknown, string]>([
    [{ languagePreference: 'manual' }, 'manual'],
    [{ languagePreference: 'system' }, 'system'],
    [{ languagePreference: 'MANUAL' }, 'system'],
    [{}, 'system'],
    [null, 'system'],
  ])('preference of %j is %s', (ui, expected) => {
    expect(storedPreference(ui)).toBe(expected);
  });
});

describe('choosing a language', () => {
  it.each([
    ['en', { language: 'en', languagePreference: 'manual', statusText: 'Language changed to English.' }],
    [' EN ', { language: 'en', languagePreference: 'manual', statusText: 'Language changed to English.' }],
    ['de', { language: 'de', languagePreference: 'manual', statusText: 'Sprache auf Deutsch umgestellt.' }],
    ['xx', { language: 'de', languagePreference: 'manual', statusText: 'Sprache auf Deutsch umgestellt.' }],
  ])('%j', (code, expected) => {
    expect(chooseLanguage(code)).toEqual(expected);
  });

  it('knows only the two codes and their labels', () => {
    expect([normalizeLanguage(' En'), normalizeLanguage('en-US'), normalizeLanguage(7)]).toEqual(['en', 'de', 'de']);
    expect([languageInfo('en').label, languageInfo('de').shortLabel, languageInfo('?').label]).toEqual(['English', 'DE', 'Deutsch']);
  });
});
