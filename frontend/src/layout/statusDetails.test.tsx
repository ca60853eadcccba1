// @vitest-environment happy-dom
// A failure told only in the status line (open a file, show it in its
// folder, the queue's "Im Ordner") says its cause and what to do in the
// page's language, with no path; the system's own text stays reachable
// from the line: a "Details" button beside the status opens it, folded as
// every dialog folds it and untranslated. The next status takes the button
// and the panel with it.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import type { LibraryFileEntry } from '../bridge/records';
import { bridgeError } from '../bridge/runtime';
import { queueStore } from '../queue/queueStore';
import { testJob } from '../queue/testJobs';
import { $, $$, backEnd, click, freshPageForEachTest, mountPage, navigate, started, statusText, until } from '../testing/pageHarness';

freshPageForEachTest({ librarySaving: false });

const FOLDER = '/lib/Einzeltitel/Video';
const entry: LibraryFileEntry = {
  name: 'clip.mp4',
  path: `${FOLDER}/clip.mp4`,
  type: 'Video',
  container: 'MP4',
  sizeBytes: 2048,
  modifiedAt: '2026-01-01T00:00:00Z',
};

const RIGHTS = {
  de: 'Dir fehlen die Rechte, diese Datei zu öffnen. Prüfe ihre Rechte und versuche es dann erneut.',
  en: 'You lack the permission to open this file. Check its permissions, then try again.',
  details: `stat ${FOLDER}/clip.mp4: Permission denied`,
};
const NO_OPENER = {
  de: 'Zum Öffnen fehlt das Programm „xdg-open“. Installiere das Paket xdg-utils und versuche es dann erneut.',
  en: 'The program „xdg-open” needed for opening is missing. Install the package xdg-utils, then try again.',
  details: 'exec: "xdg-open": executable file not found in $PATH',
};
const GONE_FOLDER = {
  de: 'Der Ordner ist nicht mehr vorhanden. Prüfe, ob sein Laufwerk angeschlossen ist, und aktualisiere die Bibliothek.',
  en: 'The folder is no longer there. Check that its drive is connected, then refresh the library.',
  details: `stat ${FOLDER}: No such file or directory`,
};
const CLOSE = { de: 'Schließen', en: 'Close' } as const;

const detailsButton = () => $<HTMLButtonElement>('[data-testid="status-details-button"]');
const panel = () => $('[data-testid="status-details"]');

/** Opens the details from the status line and checks them against the failure. */
async function expectDetailsBehindTheStatus(said: string, details: string, language: 'de' | 'en') {
  await until(() => expect(statusText()).toBe(said));
  expect(statusText()).not.toContain('/lib');
  expect(detailsButton()!.textContent).toBe('Details');
  expect(detailsButton()!.getAttribute('aria-expanded')).toBe('false');
  // The button sits in the status line, between the status and the progress slot.
  expect(detailsButton()!.closest('footer')).toBe($('footer.app-footer'));
  expect(detailsButton()!.previousElementSibling).toBe($('[data-testid="status-text"]'));
  expect(panel()).toBeNull();
  click(detailsButton());
  await until(() => expect(panel()).not.toBeNull());
  expect(detailsButton()!.getAttribute('aria-expanded')).toBe('true');
  expect(panel()!.querySelector('.footer-details-message')!.textContent).toBe(said);
  const folded = panel()!.querySelector('[data-testid="message-details"]')!;
  expect(folded.querySelector('summary')!.textContent).toBe('Details');
  expect(folded.querySelector('pre')!.textContent).toBe(details);
  expect(folded.querySelector('pre')!.hasAttribute('data-no-i18n')).toBe(true);
  const close = Array.from(panel()!.querySelectorAll('button')).find((b) => b.textContent === CLOSE[language]);
  expect(close).toBeDefined();
  click(close);
  await until(() => expect(panel()).toBeNull());
  expect(detailsButton()!.getAttribute('aria-expanded')).toBe('false');
}

describe('a failure told in the status line', () => {
  it.each(['de', 'en'] as const)('keeps its system text behind a Details button for an open and a reveal in the library (%s)', async (language) => {
    let openRefusal = { text: RIGHTS.de, details: RIGHTS.details };
    const fake = backEnd({
      ListLibraryFiles: () => [entry],
      OpenLibraryFile: () => {
        if (openRefusal.text === '') return null;
        throw bridgeError(openRefusal.text, 'failed', openRefusal.details);
      },
      ShowPathInFolder: () => {
        throw bridgeError(GONE_FOLDER.de, 'failed', GONE_FOLDER.details);
      },
      OpenPath: () => {
        throw bridgeError(GONE_FOLDER.de, 'failed', GONE_FOLDER.details);
      },
    });
    mountPage({ libraryFolder: '/lib', language, languagePreference: 'manual' });
    await started();
    navigate('library');
    await until(() => $$('.library-row').length === 1);
    click($('.library-row'));
    const detailButtons = () => $$<HTMLButtonElement>('.library-detail-actions button');

    // Play: the file cannot be read.
    click(detailButtons()[0]);
    await expectDetailsBehindTheStatus(RIGHTS[language], RIGHTS.details, language);

    // Again without the desktop's opener: the new failure brings its own details.
    openRefusal = { text: NO_OPENER.de, details: NO_OPENER.details };
    click(detailsButton());
    await until(() => expect(panel()).not.toBeNull());
    click(detailButtons()[0]);
    await until(() => expect(statusText()).toBe(NO_OPENER[language]));
    expect(panel()).toBeNull();
    await expectDetailsBehindTheStatus(NO_OPENER[language], NO_OPENER.details, language);

    // "Im Ordner zeigen": the reveal fails, and so does its folder.
    click(detailButtons()[1]);
    await until(() => expect(fake.callsOf('OpenPath')).toHaveLength(1));
    await expectDetailsBehindTheStatus(GONE_FOLDER[language], GONE_FOLDER.details, language);

    // A success takes the line, and the button with it.
    openRefusal = { text: '', details: '' };
    click(detailButtons()[0]);
    await until(() => expect(statusText()).toBe(language === 'en' ? 'File opened: clip' : 'Datei geöffnet: clip'));
    expect(detailsButton()).toBeNull();
    expect(panel()).toBeNull();
  });

  it.each(['de', 'en'] as const)('keeps the system text of the queue\'s failed "Im Ordner" (%s)', async (language) => {
    backEnd({
      ListLibraryFiles: () => [],
      ShowPathInFolder: () => {
        throw bridgeError(GONE_FOLDER.de, 'failed', GONE_FOLDER.details);
      },
      OpenPath: () => {
        throw bridgeError(GONE_FOLDER.de, 'failed', GONE_FOLDER.details);
      },
    });
    mountPage({ libraryFolder: '/lib', language, languagePreference: 'manual' });
    await started();
    act(() => queueStore.update(() => [testJob(3, { title: 'clip', folder: FOLDER, status: 'failed' })]));
    await act(() => queueStore.showInFolder(3));
    await expectDetailsBehindTheStatus(GONE_FOLDER[language], GONE_FOLDER.details, language);
  });
});
