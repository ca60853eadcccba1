// @vitest-environment happy-dom
// A finished job finds its file by the path the download named, never by
// its title: "Teil 1" opens Teil 1 beside a "Teil 10" listed first, and a
// file that was deleted is said to be gone and counted as missing, never
// shown as another file. A row restored from a saved queue written before
// jobs kept their files has no file to open: no entry is guessed for it by
// its title.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import type { DownloadResult, LibraryFileEntry, SavedQueueEntry } from '../bridge/records';
import { $, $$, backEnd, button, click, freshPageForEachTest, mountPage, navigate, settle, started, statusText, until } from '../testing/pageHarness';
import { queueStore } from './queueStore';
import { snapshotEntryOf } from './savedQueue';
import { testJob } from './testJobs';

freshPageForEachTest({ librarySaving: false });

const LIB = '/lib';
const FOLDER = `${LIB}/Serie`;
const PAGE_TEST_MS = 20_000;

const entry = (path: string, modifiedAt: string): LibraryFileEntry => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  type: 'Video',
  container: 'MP4',
  sizeBytes: 2048,
  modifiedAt,
});

const finished = (path: string): DownloadResult => ({
  success: true,
  message: 'Download abgeschlossen.',
  outputDir: FOLDER,
  files: [{ path, thumbnailPath: `${FOLDER}/_thumbs/Teil 1.jpg` }],
  outcome: 'completed',
});

const selectedName = () => $('.library-row.selected .library-row-name')?.textContent;
const footer = () => $('[data-testid="footer-counts"]')?.textContent ?? '';
const row = (id: number) => $(`[data-job-id="${id}"]`)!;
const refreshButton = () => $<HTMLButtonElement>('[data-testid="library-refresh"]');

describe('the file of a finished job', () => {
  it(
    'is the one its download published, and a deleted one is missing',
    async () => {
      // "Teil 10" is newer, so the listing shows it before "Teil 1".
      let listed = [entry(`${FOLDER}/Teil 10.mp4`, '2026-02-01T00:00:00Z'), entry(`${FOLDER}/Teil 1.mp4`, '2026-01-01T00:00:00Z')];
      const fake = backEnd({
        DownloadMedia: () => finished(`${FOLDER}/Teil 1.mp4`),
        ListLibraryFiles: () => listed,
        RefreshLibraryFiles: () => listed,
        RepairMissingLibraryVideoThumbnails: () => ({ created: 0 }),
        CleanupIncompleteDownloads: () => 0,
        DeleteLibraryFile: (path) => {
          listed = listed.filter((e) => e.path !== path);
          return null;
        },
      });
      mountPage({ libraryFolder: LIB });
      await started();
      act(() => queueStore.addBatch([testJob(1, { title: 'Teil 1', folder: FOLDER, request: { ...testJob(1).request, targetDir: FOLDER } })]));
      await until(() => expect(queueStore.job(1)!.status).toBe('finished'));
      expect(fake.callsOf('DownloadMedia')).toHaveLength(1);

      navigate('queue');
      click(button('Öffnen', row(1)));
      await until(() => expect(statusText()).toBe('Bibliothek geöffnet: Teil 1'));
      expect(selectedName()).toBe('Teil 1');
      expect(footer()).toContain('Fehlende Dateien 0');

      // Deleted to the trash from the library page.
      click($('[data-testid="library-delete"]'));
      click($('[data-testid="library-delete-confirm"]'));
      await until(() => expect(footer()).toContain('Fehlende Dateien 1'));
      expect(fake.callsOf('DeleteLibraryFile')).toEqual([[`${FOLDER}/Teil 1.mp4`]]);
      const missing = $$('.library-row').find((r) => r.querySelector('.library-row-name')?.textContent === 'Teil 1');
      expect(missing?.textContent).toContain('Fehlt');

      navigate('queue');
      expect(row(1).querySelector('.job-detail')!.textContent).toBe('Datei nicht mehr vorhanden');
      click(button('Öffnen', row(1)));
      await until(() => expect(statusText()).toBe('Datei nicht mehr vorhanden: Teil 1'));
      expect(selectedName()).toBe('Teil 1');
      navigate('queue');
      click(button('Im Ordner', row(1)));
      expect(statusText()).toBe('Datei nicht mehr vorhanden: Teil 1');
      expect(fake.callsOf('ShowPathInFolder')).toEqual([]);

      // A listing read again still counts it; removing the job ends it.
      navigate('library');
      const listings = fake.callsOf('RefreshLibraryFiles').length + fake.callsOf('ListLibraryFiles').length;
      click($('[data-testid="library-refresh"]'));
      await until(() => fake.callsOf('RefreshLibraryFiles').length + fake.callsOf('ListLibraryFiles').length > listings && !refreshButton()!.disabled);
      expect(footer()).toContain('Fehlende Dateien 1');
      act(() => queueStore.update((jobs) => jobs.filter((j) => j.id !== 1)));
      await until(() => expect(footer()).toContain('Fehlende Dateien 0'));
    },
    PAGE_TEST_MS,
  );

  it(
    'is not missing before a listing that started after its download has read it, and opens once it has',
    async () => {
      // The file appears when the download publishes it; the listing the
      // page starts then is held until the checks have looked.
      const listed = [entry(`${FOLDER}/Teil 10.mp4`, '2026-02-01T00:00:00Z')];
      let release: (() => void) | null = null;
      let listings = 0;
      backEnd({
        DownloadMedia: () => {
          listed.push(entry(`${FOLDER}/Teil 1.mp4`, '2026-03-01T00:00:00Z'));
          return finished(`${FOLDER}/Teil 1.mp4`);
        },
        ListLibraryFiles: () => {
          listings += 1;
          if (listings === 1) return [...listed];
          return new Promise((resolve) => {
            release = () => resolve([...listed]);
          });
        },
        RepairMissingLibraryVideoThumbnails: () => ({ created: 0 }),
        CleanupIncompleteDownloads: () => 0,
      });
      mountPage({ libraryFolder: LIB });
      await started();
      act(() => queueStore.addBatch([testJob(1, { title: 'Teil 1', folder: FOLDER, request: { ...testJob(1).request, targetDir: FOLDER } })]));
      // Finished, and the listing it started is held.
      await until(() => {
        expect(queueStore.job(1)!.status).toBe('finished');
        expect(release).not.toBeNull();
      });
      navigate('queue');
      expect(row(1).querySelector('.job-detail')!.textContent).not.toBe('Datei nicht mehr vorhanden');
      expect(footer()).toContain('Fehlende Dateien 0');

      // "Öffnen" before the listing has the file: the library opens and
      // selects it once the listing does, never another entry meanwhile.
      click(button('Öffnen', row(1)));
      await settle();
      expect($('[data-testid="library-list"]')).not.toBeNull();
      expect(selectedName()).toBeUndefined();
      act(() => (release as unknown as () => void)());
      await until(() => expect(selectedName()).toBe('Teil 1'));
      expect(footer()).toContain('Fehlende Dateien 0');
    },
    PAGE_TEST_MS,
  );

  it(
    'keeps its files through the saved queue, and an older saved row is given no entry by its title',
    async () => {
      const withFiles = snapshotEntryOf(testJob(2, { status: 'finished', title: 'Teil 1', files: [{ path: `${FOLDER}/Teil 1.mp4` }] }));
      expect(withFiles.files).toEqual([{ path: `${FOLDER}/Teil 1.mp4` }]);
      const older: SavedQueueEntry = { ...withFiles, id: 3, title: 'Teil 10', request: { ...withFiles.request, jobId: 3, targetDir: FOLDER } };
      delete older.files;
      backEnd({
        GetSavedQueue: () => ({ enabled: true, entries: [{ ...withFiles, request: { ...withFiles.request, targetDir: FOLDER } }, older] }),
        ListLibraryFiles: () => [entry(`${FOLDER}/Teil 10.mp4`, '2026-02-01T00:00:00Z'), entry(`${FOLDER}/Teil 1.mp4`, '2026-01-01T00:00:00Z')],
        RepairMissingLibraryVideoThumbnails: () => ({ created: 0 }),
      });
      mountPage({ libraryFolder: LIB });
      await started();
      navigate('library');
      await until(() => $$('.library-row').length === 2);
      navigate('queue');
      await until(() => row(3));
      click(button('Öffnen', row(2)));
      await until(() => expect(selectedName()).toBe('Teil 1'));
      navigate('queue');
      click(button('Öffnen', row(3)));
      await until(() => expect($('[data-testid="library-page"]')).not.toBeNull());
      await settle();
      expect(selectedName()).toBe('Teil 1');
    },
    PAGE_TEST_MS,
  );
});
