// @vitest-environment happy-dom
import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, expect, it } from 'vitest';
import { LanguageProvider, UserText, useLanguage } from './LanguageProvider';
import type { LanguageCode } from './languages';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let reactRoot: Root | undefined;

afterEach(() => {
  act(() => reactRoot?.unmount());
  reactRoot = undefined;
  document.body.innerHTML = '';
});

let setLanguage: (language: LanguageCode) => void = () => {};
let setStatus: (status: string) => void = () => {};

function Page() {
  const { language, t, tm } = useLanguage();
  const [status, updateStatus] = useState('Bibliothek aktualisiert.');
  setStatus = updateStatus;
  return (
    <main>
      <h1 id="twin">{t('Startseite')}</h1>
      <p id="code">{language}</p>
      <p id="message">{tm('  Ungültiger Download-Tempordner.')}</p>
      <p id="status">{status}</p>
      <UserText title="Schließen">
        <span id="title">Schließen</span>
      </UserText>
    </main>
  );
}

function App() {
  const [language, update] = useState<LanguageCode>('en');
  setLanguage = update;
  return (
    <LanguageProvider language={language}>
      <Page />
    </LanguageProvider>
  );
}

const text = (id: string) => document.getElementById(id)?.textContent;

it('follows the language across renders, leaving user text alone', async () => {
  document.body.innerHTML = '<div id="root"></div>';
  reactRoot = createRoot(document.getElementById('root') as HTMLElement);
  await act(async () => reactRoot?.render(<App />));
  expect(document.documentElement.lang).toBe('en');
  expect([text('twin'), text('code'), text('message'), text('status'), text('title')]).toEqual([
    'Home',
    'en',
    '  Invalid download staging folder.',
    'Library refreshed.',
    'Schließen',
  ]);
  expect(document.querySelector('[data-no-i18n]')?.getAttribute('title')).toBe('Schließen');

  await act(async () => setStatus('Komponentenstatus aktualisiert.'));
  expect(text('status')).toBe('Component status refreshed.');

  await act(async () => setLanguage('de'));
  expect(document.documentElement.lang).toBe('de');
  expect([text('twin'), text('code'), text('message'), text('status'), text('title')]).toEqual([
    'Startseite',
    'de',
    '  Ungültiger Download-Tempordner.',
    'Komponentenstatus aktualisiert.',
    'Schließen',
  ]);

  // the DOM translation for German is live: a new status stays German
  await act(async () => setStatus('Vorlage gelöscht.'));
  expect(text('status')).toBe('Vorlage gelöscht.');
});
