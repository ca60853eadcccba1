// @vitest-environment happy-dom
// A file a finished download published and that is gone since looks
// missing in the library: a badge of its own, not the green of a file that
// is there, and only what can still be done: show the folder it was in, or
// take the entry off the list. Nothing is played, renamed or deleted.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import type { LibraryFileEntry } from '../bridge/records';
import { snapshotEntryOf } from '../queue/savedQueue';
import { testJob } from '../queue/testJobs';
import { $, $$, backEnd, click, freshPageForEachTest, mountPage, navigate, settle, statusText } from '../testing/pageHarness';

freshPageForEachTest({ librarySaving: false });

const LIB = '/lib';
const FOLDER = `${LIB}/Serie`;
const PAGE_TEST_MS = 20_000;

const listed: LibraryFileEntry = {
  name: 'Teil 10.mp4',
  path: `${FOLDER}/Teil 10.mp4`,
  type: 'Video',
  container: 'MP4',
  sizeBytes: 2048,
  modifiedAt: '2026-02-01T00:00:00Z',
};
const libraryRow = (name: string) => $$('.library-row').find((r) => r.querySelector('.library-row-name')?.textContent === name);
const labels = (scope: Element | null) => Array.from(scope?.querySelectorAll('button') ?? []).map((b) => b.textContent);

describe('a missing file in the library', () => {
  it.each([
    [
      'de',
      {
        missing: 'Fehlt',
        there: 'Fertig',
        actions: ['Im Ordner zeigen', 'Aus Liste entfernen'],
        opened: 'Ordner geöffnet: Teil 1',
        removed: 'Aus der Liste entfernt: Teil 1',
        gone: 'Datei nicht mehr vorhanden',
        size: 'Nicht gefunden',
      },
    ],
    [
      'en',
      {
        missing: 'Missing',
        there: 'Done',
        actions: ['Show in folder', 'Remove from list'],
        opened: 'Folder opened: Teil 1',
        removed: 'Removed from the list: Teil 1',
        gone: 'File no longer there',
        size: 'Not found',
      },
    ],
  ])(
    'has its own badge and only the folder and the list to act on (%s)',
    async (language, said) => {
      const job = snapshotEntryOf(testJob(2, { status: 'finished', title: 'Teil 1', folder: FOLDER, files: [{ path: `${FOLDER}/Teil 1.mp4` }] }));
      const fake = backEnd({
        GetSavedQueue: () => ({ enabled: true, entries: [{ ...job, request: { ...job.request, targetDir: FOLDER } }] }),
        ListLibraryFiles: () => [listed],
        RefreshLibraryFiles: () => [listed],
        RepairMissingLibraryVideoThumbnails: () => ({ created: 0 }),
        OpenPath: () => null,
        ShowPathInFolder: () => null,
        DeleteLibraryFile: () => null,
      });
      mountPage({ libraryFolder: LIB, language, languagePreference: 'manual' });
      await settle(150);
      navigate('library');
      click($('[data-testid="library-refresh"]'));
      await settle(100);

      const missing = libraryRow('Teil 1')!;
      const pill = missing.querySelector('.pill')!;
      expect(pill.textContent).toBe(said.missing);
      expect(pill.className).toContain('pill-danger');
      expect(libraryRow('Teil 10')!.querySelector('.pill')!.className).toContain('pill-success');
      expect(libraryRow('Teil 10')!.querySelector('.pill')!.textContent).toBe(said.there);

      click(missing);
      await settle();
      const detail = $('[data-testid="library-detail"]')!;
      expect(detail.querySelector('.pill')!.className).toContain('pill-danger');
      expect(labels(detail)).toEqual(said.actions);
      expect(detail.querySelectorAll('.status-row dd')[1].textContent).toBe(said.size);
      act(() => {
        missing.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 40, clientY: 40 }));
      });
      await settle();
      expect(labels($('[data-testid="library-menu"]'))).toEqual([said.actions[0]]);
      click($<HTMLElement>('[data-testid="library-menu"] [role="menuitem"]'));
      await settle();

      // The folder it was in opens; the file itself is not asked for.
      expect(fake.callsOf('OpenPath')).toEqual([[FOLDER]]);
      expect(fake.callsOf('ShowPathInFolder')).toEqual([]);
      expect(statusText()).toBe(said.opened);

      click($('[data-testid="library-forget"]'));
      await settle();
      expect(libraryRow('Teil 1')).toBeUndefined();
      expect(statusText()).toBe(said.removed);
      expect(fake.callsOf('DeleteLibraryFile')).toEqual([]);
      // It stays off the list when the folder is read again, and its job still says the file is gone.
      click($('[data-testid="library-refresh"]'));
      await settle(100);
      expect(libraryRow('Teil 1')).toBeUndefined();
      expect(libraryRow('Teil 10')).toBeDefined();
      navigate('queue');
      await settle();
      expect($('[data-job-id="2"] .job-detail')!.textContent).toBe(said.gone);
    },
    PAGE_TEST_MS,
  );
});
