// @vitest-environment happy-dom
// The library's listings through the whole page: a library folder reached
// through a link is listed and changed under the folder it resolves to; a
// file deleted while a listing runs never comes back; only the running
// listing of the current load shows its count, beside the status line's
// text; and while the listing after a rename holds downloads, it says why.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import type { LibraryFileEntry } from '../bridge/records';
import { translateDynamic } from '../i18n';
import { queueStore } from '../queue/queueStore';
import { testJob } from '../queue/testJobs';
import { $, $$, backEnd, click, deferred, freshPageForEachTest, mountPage, navigate, setValue, settle, statusText } from '../testing/pageHarness';

const entry = (path: string, modifiedAt = '2026-01-01T00:00:00Z'): LibraryFileEntry => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  type: 'Video',
  container: 'MP4',
  sizeBytes: 2048,
  modifiedAt,
});

const progressText = () => $('[data-testid="status-progress"]')?.textContent ?? '';
const rowNames = () => $$('.library-row-name').map((e) => e.textContent);

/** A progress event of the back end, as the page receives it. */
function progress(fake: ReturnType<typeof backEnd>, folder: string, done: number, total: number, files: LibraryFileEntry[] = []): void {
  act(() => fake.emit('library-listing-progress', { folder, root: folder, done, total, text: '', files }));
}

function selectRow(name: string): void {
  click($$('.library-row').find((row) => row.querySelector('.library-row-name')?.textContent === name));
}

freshPageForEachTest({ librarySaving: false });

const PAGE_TEST_MS = 20_000;

describe('the library listings', () => {
  it(
    'lists a linked library folder under the folder it resolves to, and acts there',
    async () => {
      const link = '/home/nutzer/Videos';
      const real = '/mnt/platte/Videos';
      const fake = backEnd({
        CheckLibraryFolder: (path) =>
          path === link ? { state: 'found', label: 'Vorhanden', detail: link, root: real } : { state: 'invalid', label: 'Pfad ungültig' },
        ListLibraryFiles: (root) => (root === real ? [entry(`${real}/Reise/01.mp4`), entry(`${real}/Abend.mp4`, '2026-01-02T00:00:00Z')] : []),
        RefreshLibraryFiles: (root) => (root === real ? [entry(`${real}/Reise/01.mp4`), entry(`${real}/Abend.mp4`, '2026-01-02T00:00:00Z')] : []),
        RepairMissingLibraryVideoThumbnails: () => ({ created: 0 }),
        DeleteLibraryFile: () => null,
      });
      mountPage({ libraryFolder: link });
      await settle(150);
      navigate('library');
      await settle();
      expect(rowNames()).toEqual(['Abend', '01']);
      click($('[data-testid="library-refresh"]'));
      await settle();
      selectRow('Abend');
      click($('[data-testid="library-delete"]'));
      click($('[data-testid="library-delete-confirm"]'));
      await settle();
      expect(rowNames()).toEqual(['01']);
      const calls = fake.calls.filter((c) => !['CheckComponents', 'CheckLibraryFolder', 'CancelAnalysis'].includes(c.method)).map((c) => [c.method, c.args]);
      expect(calls).toEqual([
        ['ListLibraryFiles', [real]],
        ['RepairMissingLibraryVideoThumbnails', [real]],
        ['RefreshLibraryFiles', [real]],
        ['DeleteLibraryFile', [`${real}/Abend.mp4`]],
      ]);
    },
    PAGE_TEST_MS,
  );

  it(
    'never brings back a file deleted while a listing runs',
    async () => {
      const refresh = deferred<LibraryFileEntry[]>();
      const files = ['/lib/a.mp4', '/lib/b.mp4', '/lib/c.mp4'];
      const fake = backEnd({
        ListLibraryFiles: () => files.map((p) => entry(p)),
        RefreshLibraryFiles: () => refresh.promise,
        DeleteLibraryFile: () => null,
      });
      mountPage({ libraryFolder: '/lib' });
      await settle(150);
      navigate('library');
      await settle();
      expect(rowNames()).toEqual(['a', 'b', 'c']);
      // A refresh lists the folder again, slowly; its progress brings b first.
      click($('[data-testid="library-refresh"]'));
      await settle();
      progress(fake, '/lib', 1, 3, [entry('/lib/b.mp4')]);
      await settle();
      selectRow('b');
      click($('[data-testid="library-delete"]'));
      click($('[data-testid="library-delete-confirm"]'));
      await settle();
      expect(statusText()).toBe('Datei gelöscht: b');
      expect(rowNames()).toEqual(['a', 'c']);
      // The listing had read b before it went: neither its progress nor its answer brings it back.
      progress(fake, '/lib', 3, 3, [entry('/lib/b.mp4'), entry('/lib/c.mp4')]);
      await settle();
      expect(rowNames()).toEqual(['a', 'c']);
      refresh.resolve(files.map((p) => entry(p)));
      await settle();
      expect(rowNames()).toEqual(['a', 'c']);
      // A listing that starts after the deletion is taken as it is.
      click($('[data-testid="library-refresh"]'));
      await settle();
      expect(fake.callsOf('RefreshLibraryFiles')).toHaveLength(2);
    },
    PAGE_TEST_MS,
  );

  it(
    'shows only the progress of the listing the current load waits for',
    async () => {
      const repair = deferred<unknown>();
      const refresh = deferred<LibraryFileEntry[]>();
      const fake = backEnd({
        ListLibraryFiles: () => [entry('/lib/a.mp4')],
        RepairMissingLibraryVideoThumbnails: () => repair.promise,
        RefreshLibraryFiles: () => refresh.promise,
      });
      mountPage({ libraryFolder: '/lib' });
      await settle(150);
      navigate('library');
      await settle();
      click($('[data-testid="library-refresh"]'));
      await settle();
      const repairing = 'Bibliothek wird aktualisiert; fehlende Vorschaubilder werden ergänzt…';
      expect(statusText()).toBe(repairing);
      // The repair runs: a listing of the folder that another load started is not this load's.
      progress(fake, '/lib', 4, 9, [entry('/lib/old.mp4')]);
      await settle();
      expect(statusText()).toBe(repairing);
      expect(rowNames()).toEqual(['a']);
      repair.resolve({ created: 0 });
      await settle();
      expect(fake.callsOf('RefreshLibraryFiles')).toHaveLength(1);
      progress(fake, '/lib', 1, 2, [entry('/lib/new.mp4')]);
      await settle();
      // The count shows beside what the user asked for, not over it.
      expect(progressText()).toBe('1 von 2 Dateien gelesen');
      expect(statusText()).toBe(repairing);
      // Another folder's listing is not this load's either.
      progress(fake, '/other', 7, 8, []);
      await settle();
      expect(progressText()).toBe('1 von 2 Dateien gelesen');
      refresh.resolve([entry('/lib/a.mp4'), entry('/lib/new.mp4')]);
      await settle();
      expect(statusText()).toBe('Bibliothek aktualisiert.');
      expect($('[data-testid="status-progress"]')).toBeNull();
    },
    PAGE_TEST_MS,
  );

  it(
    'says why downloads wait while the library is listed again after a folder rename',
    async () => {
      const rename = deferred<unknown>();
      const relist = deferred<LibraryFileEntry[]>();
      const listings = [Promise.resolve([entry('/lib/Serie/01.mp4'), entry('/lib/Serie/02.mp4')]), relist.promise];
      const fake = backEnd({
        ListLibraryFiles: () => listings.shift() ?? [],
        PreviewLibraryContainerRename: () => ({ valid: true, changed: true, currentName: 'Serie', newName: 'Staffel' }),
        RenameLibraryContainer: () => rename.promise,
        DownloadMedia: () => new Promise(() => {}),
        CleanupIncompleteDownloads: () => 0,
      });
      mountPage({ libraryFolder: '/lib' });
      await settle(150);
      navigate('library');
      await settle();
      click($('.library-tab:nth-child(4)') ?? $$('.library-tab').find((t) => t.textContent?.startsWith('Playlists')));
      await settle();
      expect(rowNames()).toEqual(['Serie']);
      click($('[data-testid="library-rename"]'));
      setValue($<HTMLInputElement>('[data-testid="library-rename-input"]'), 'Staffel');
      await settle(250);
      click($('[data-testid="library-rename-submit"]'));
      await settle();
      // A download is queued while the rename is saved: it waits.
      act(() => queueStore.update(() => [testJob(1, { folder: '/lib/Einzeltitel/Video' })]));
      rename.resolve({ oldPath: '/lib/Serie', newPath: '/lib/Staffel', name: 'Staffel', title: 'Staffel', entries: [] });
      await settle();
      const holds = 'Downloads warten, bis die Bibliothek neu gelesen ist.';
      // Beside the rename's outcome, which stays.
      expect(progressText()).toBe(holds);
      expect(statusText()).toBe('Playlist/Sammlung umbenannt: Staffel');
      expect(translateDynamic(holds, 'en')).toBe('Downloads wait until the library has been read again.');
      progress(fake, '/lib', 1, 2, []);
      await settle();
      const counting = 'Downloads warten auf die Bibliothek: 1 von 2 gelesen';
      expect(progressText()).toBe(counting);
      expect(translateDynamic(counting, 'en')).toBe('Downloads wait for the library: 1 of 2 read');
      expect(fake.callsOf('DownloadMedia')).toHaveLength(0);
      relist.resolve([entry('/lib/Staffel/01.mp4'), entry('/lib/Staffel/02.mp4')]);
      await settle();
      expect(statusText()).toBe('Playlist/Sammlung umbenannt: Staffel');
      expect($('[data-testid="status-progress"]')).toBeNull();
      expect(fake.callsOf('DownloadMedia')).toHaveLength(1);
    },
    PAGE_TEST_MS,
  );
});
