// @vitest-environment happy-dom
// A finished job holds its file by the path the program gave it: a rename
// of the file or of its folder in the library answers the old and new
// paths, and the queue's jobs, the library's rows, the start page's recent
// downloads and the counts of missing files take the new path at once,
// before the library is listed again. A file is missing only when a listing
// lacks it under every name the program gave it, and the first listing
// after a start judges the restored queue's files as well.
import { describe, expect, it } from 'vitest';
import type { LibraryFileEntry, SavedQueueEntry } from '../bridge/records';
import { snapshotEntryOf } from '../queue/savedQueue';
import { queueStore } from '../queue/queueStore';
import { testJob } from '../queue/testJobs';
import { $, $$, backEnd, button, click, deferred, freshPageForEachTest, mountPage, navigate, setValue, settle, until } from '../testing/pageHarness';

freshPageForEachTest({ librarySaving: false });

const LIB = '/lib';
const PAGE_TEST_MS = 20_000;

const entry = (path: string, modifiedAt = '2026-01-01T00:00:00Z'): LibraryFileEntry => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  type: 'Video',
  container: 'MP4',
  sizeBytes: 2048,
  modifiedAt,
});

/** A finished job of an earlier run, as the saved queue gives it back. */
function savedFinished(id: number, title: string, path: string): SavedQueueEntry {
  const folder = path.slice(0, path.lastIndexOf('/'));
  const saved = snapshotEntryOf(testJob(id, { status: 'finished', title, folder, files: [{ path }] }));
  return { ...saved, request: { ...saved.request, targetDir: folder } };
}

const footer = () => $('[data-testid="footer-counts"]')?.textContent ?? '';
const rowNames = () => $$('.library-row-name').map((e) => e.textContent);
const pills = () => $$('.library-row .pill').map((e) => e.textContent);
const jobRow = (id: number) => $(`.job-row[data-job-id="${id}"]`)!;
const selectedName = () => $('.library-row.selected .library-row-name')?.textContent;
const jobPaths = () => queueStore.snapshot().map((j) => (j.files ?? []).map((f) => f.path));

type Rename = {
  name: string;
  /** How the dialog is reached: the Playlists tab for a folder. */
  folder: boolean;
  target: string;
  newName: string;
  method: 'RenameLibraryFile' | 'RenameLibraryContainer';
  preview: 'PreviewLibraryFileRename' | 'PreviewLibraryContainerRename';
  answer: unknown;
  after: string[];
  renamedRow: string;
};

const RENAMES: Rename[] = [
  {
    name: 'a folder',
    folder: true,
    target: 'Video',
    newName: 'Filme',
    method: 'RenameLibraryContainer',
    preview: 'PreviewLibraryContainerRename',
    // The back end names the files it moved; one of them only by the folder.
    answer: {
      changed: true,
      oldPath: '/lib/Video',
      newPath: '/lib/Filme',
      name: 'Filme',
      title: 'Filme',
      entries: [{ oldPath: '/lib/Video/clip1.mp4', newPath: '/lib/Filme/clip1.mp4', album: 'Filme' }],
    },
    after: ['/lib/Filme/clip1.mp4', '/lib/Filme/clip2.mp4'],
    renamedRow: 'clip1',
  },
  {
    name: 'a file',
    folder: false,
    target: 'clip1',
    newName: 'Anfang',
    method: 'RenameLibraryFile',
    preview: 'PreviewLibraryFileRename',
    answer: { changed: true, oldPath: '/lib/Video/clip1.mp4', newPath: '/lib/Video/Anfang.mp4', name: 'Anfang.mp4', baseName: 'Anfang' },
    after: ['/lib/Video/Anfang.mp4', '/lib/Video/clip2.mp4'],
    renamedRow: 'Anfang',
  },
];

describe('one owner for the path of a downloaded file', () => {
  it.each(RENAMES)(
    'a rename of $name carries the finished jobs, the rows and the counts along at once',
    async (c) => {
      const before = ['/lib/Video/clip1.mp4', '/lib/Video/clip2.mp4'];
      const relist = deferred<LibraryFileEntry[]>();
      const listings: Array<Promise<LibraryFileEntry[]> | LibraryFileEntry[]> = [before.map((p, i) => entry(p, `2026-01-0${i + 1}T00:00:00Z`)), relist.promise];
      const fake = backEnd({
        GetSavedQueue: () => ({ enabled: true, entries: [savedFinished(1, 'clip1', before[0]), savedFinished(2, 'clip2', before[1])] }),
        ListLibraryFiles: () => listings.shift() ?? [],
        [c.preview]: () => ({ valid: true, changed: true, currentName: c.target, newName: c.newName }),
        [c.method]: () => c.answer,
        ShowPathInFolder: () => null,
      });
      mountPage({ libraryFolder: LIB });
      navigate('library');
      await until(() => expect(fake.callsOf('ListLibraryFiles')).toHaveLength(1));
      await until(() => expect(queueStore.snapshot()).toHaveLength(2));
      await until(() => expect(footer()).toContain('Fehlende Dateien 0'));
      if (c.folder) click($$('.library-tab').find((t) => t.textContent?.startsWith('Playlists')));
      await until(() => expect(rowNames()).toContain(c.target));
      click($$('.library-row').find((r) => r.querySelector('.library-row-name')?.textContent === c.target));
      click($('[data-testid="library-rename"]'));
      setValue($<HTMLInputElement>('[data-testid="library-rename-input"]'), c.newName);
      const submit = () => $<HTMLButtonElement>('[data-testid="library-rename-submit"]');
      await until(() => submit()?.disabled === false);
      click(submit());
      await until(() => expect(fake.callsOf('ListLibraryFiles')).toHaveLength(2));

      // The library is still being listed again: every holder has the new path already.
      expect(jobPaths()).toEqual(c.after.map((p) => [p]));
      expect(queueStore.snapshot().map((j) => j.fileGone === true)).toEqual([false, false]);
      expect(footer()).toContain('Fehlende Dateien 0');
      expect(pills()).not.toContain('Fehlt');
      navigate('start');
      await until(() =>
        expect(
          $$('.recent-item')
            .map((e) => e.getAttribute('data-path'))
            .sort(),
        ).toEqual([...c.after].sort()),
      );

      // The new listing has the files under their new names: nothing is missing.
      relist.resolve(c.after.map((p, i) => entry(p, `2026-01-0${i + 1}T00:00:00Z`)));
      navigate('library');
      if (c.folder) click($$('.library-tab').find((t) => t.textContent?.startsWith('Alle')));
      await until(() => expect($('[data-testid="library-refresh"]')?.hasAttribute('disabled')).toBe(false));
      await settle();
      expect(pills()).not.toContain('Fehlt');
      expect(footer()).toContain('Fehlende Dateien 0');
      navigate('queue');
      await until(() => jobRow(1));
      expect(jobRow(1).textContent).not.toContain('Datei nicht mehr vorhanden');
      click(button('Öffnen', jobRow(1)));
      await until(() => expect(selectedName()).toBe(c.renamedRow));
    },
    PAGE_TEST_MS,
  );

  it.each([
    ['the saved queue comes back before the first listing answers', 'queue first'],
    ['the first listing answers before the saved queue comes back', 'listing first'],
  ])(
    'a file deleted before a start is missing by the first listing: %s',
    async (_, order) => {
      const saved = deferred<{ enabled: boolean; entries: SavedQueueEntry[] }>();
      const listing = deferred<LibraryFileEntry[]>();
      const fake = backEnd({
        GetSavedQueue: () => saved.promise,
        ListLibraryFiles: () => listing.promise,
      });
      mountPage({ libraryFolder: LIB });
      await until(() => expect(fake.callsOf('ListLibraryFiles')).toHaveLength(1));
      const entries = [savedFinished(1, 'weg', '/lib/Video/weg.mp4'), savedFinished(2, 'da', '/lib/Video/da.mp4')];
      if (order === 'queue first') {
        saved.resolve({ enabled: true, entries });
        await until(() => expect(queueStore.snapshot()).toHaveLength(2));
        listing.resolve([entry('/lib/Video/da.mp4')]);
      } else {
        listing.resolve([entry('/lib/Video/da.mp4')]);
        await settle();
        saved.resolve({ enabled: true, entries });
      }
      await until(() => expect(footer()).toContain('Fehlende Dateien 1'));
      expect(fake.callsOf('ListLibraryFiles')).toHaveLength(1);
      navigate('queue');
      await until(() => jobRow(1));
      expect(jobRow(1).textContent).toContain('Datei nicht mehr vorhanden');
      expect(jobRow(2).textContent).not.toContain('Datei nicht mehr vorhanden');
      navigate('library');
      await until(() => expect(rowNames()).toContain('weg'));
      expect(pills().filter((p) => p === 'Fehlt')).toHaveLength(1);
    },
    PAGE_TEST_MS,
  );
});
