// @vitest-environment happy-dom
// A refused rename or delete says its cause and what to do in the page's
// language, in its dialog, which stays open; the system's own text (an
// operation and its path) lies folded under it as the details,
// untranslated, and never in the message.
import { describe, expect, it } from 'vitest';
import type { LibraryFileEntry } from '../bridge/records';
import { bridgeError } from '../bridge/runtime';
import { $, $$, backEnd, click, freshPageForEachTest, mountPage, navigate, setValue, started, statusText, until } from '../testing/pageHarness';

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
const GONE_SYSTEM = `Bibliotheksdatei kann nicht sicher umbenannt werden: lstat ${FOLDER}/clip.mp4: No such file or directory`;
const FULL_SYSTEM = `write ${FOLDER}/_thumbs/Neu.mp4.jpg: No space left on device`;

const CASES = [
  {
    what: 'a preview of a file gone meanwhile',
    preview: {
      valid: false,
      changed: false,
      sanitized: false,
      message:
        'Die Datei oder ihr Ordner wurde inzwischen verschoben, umbenannt oder gelöscht; die Datei behält ihren Namen. Aktualisiere die Bibliothek und versuche es dann erneut.',
      details: GONE_SYSTEM,
    },
    submit: false,
    details: GONE_SYSTEM,
    en: 'The file or its folder was moved, renamed or deleted meanwhile; the file keeps its name. Refresh the library, then try again.',
  },
  {
    what: 'a rename the full drive refused',
    preview: { valid: true, changed: true, sanitized: false, currentName: 'clip.mp4', newName: 'Neu.mp4' },
    submit: true,
    message: 'Das Laufwerk ist voll; die Datei behält ihren Namen. Gib Speicherplatz frei und versuche es dann erneut.',
    details: FULL_SYSTEM,
    en: 'The drive is full; the file keeps its name. Free some space, then try again.',
  },
] as const;

describe('a refused rename', () => {
  it.each(CASES.flatMap((c) => (['de', 'en'] as const).map((language) => [c.what, language, c] as const)))(
    '%s (%s)',
    async (_what, language, c) => {
      const german = 'message' in c ? c.message : c.preview.message;
      backEnd({
        ListLibraryFiles: () => [entry],
        PreviewLibraryFileRename: () => c.preview,
        RenameLibraryFile: () => {
          throw bridgeError('message' in c ? c.message : '', 'failed', c.details);
        },
      });
      mountPage({ libraryFolder: '/lib', language, languagePreference: 'manual' });
      await started();
      navigate('library');
      await until(() => $$('.library-row').length === 1);
      click($('.library-row'));
      click($('[data-testid="library-rename"]'));
      setValue($<HTMLInputElement>('[data-testid="library-rename-input"]'), 'Neu');
      const dialog = () => $('[data-testid="library-rename-dialog"]')!;
      if (c.submit) {
        const submit = () => $<HTMLButtonElement>('[data-testid="library-rename-submit"]');
        await until(() => submit()?.disabled === false);
        click(submit());
      }
      const note = () => dialog().querySelector('.library-dialog-error')?.textContent ?? '';
      await until(() => expect(note()).toBe(language === 'en' ? c.en : german));
      expect(note()).not.toContain(FOLDER);
      const details = dialog().querySelector('[data-testid="message-details"]')!;
      expect(details.querySelector('summary')!.textContent).toBe('Details');
      expect(details.querySelector('pre')!.textContent).toBe(c.details);
      expect(details.hasAttribute('open')).toBe(false);
    },
    20_000,
  );
});

describe('a refused delete', () => {
  const TRASH_SYSTEM = `write /lib/.Trash-0/info/clip.mp4.trashinfo: No space left on device`;
  const german = 'Das Laufwerk ist voll; die Datei bleibt, wo sie ist. Gib Speicherplatz frei und versuche es dann erneut.';
  const english = 'The drive is full; the file stays where it is. Free some space, then try again.';
  it.each(['de', 'en'] as const)(
    "stays in its dialog with the drive's words as details (%s)",
    async (language) => {
      const fake = backEnd({
        ListLibraryFiles: () => [entry],
        DeleteLibraryFile: () => {
          throw bridgeError(german, 'failed', TRASH_SYSTEM);
        },
      });
      mountPage({ libraryFolder: '/lib', language, languagePreference: 'manual' });
      await started();
      navigate('library');
      await until(() => $$('.library-row').length === 1);
      click($('.library-row'));
      click($('[data-testid="library-delete"]'));
      click($('[data-testid="library-delete-confirm"]'));
      const said = language === 'en' ? english : german;
      const dialog = () => $('[data-testid="library-delete-dialog"]');
      await until(() => expect(dialog()?.querySelector('.library-dialog-error')?.textContent).toBe(said));
      expect(fake.callsOf('DeleteLibraryFile')).toHaveLength(1);
      expect(statusText()).toBe(said);
      expect(dialog()!.querySelector('[data-testid="message-details"] pre')!.textContent).toBe(TRASH_SYSTEM);
      // The file is still listed; the dialog closes when the user says so.
      expect($$('.library-row')).toHaveLength(1);
      click([...dialog()!.querySelectorAll('button')].find((b) => b.textContent === (language === 'en' ? 'Cancel' : 'Abbrechen')));
      await until(() => expect(dialog()).toBeNull());
      // The status line still tells of it, and leads to the same details.
      expect(statusText()).toBe(said);
      click($('[data-testid="status-details-button"]'));
      await until(() => expect($('[data-testid="status-details"] pre')?.textContent).toBe(TRASH_SYSTEM));
    },
    20_000,
  );
});
