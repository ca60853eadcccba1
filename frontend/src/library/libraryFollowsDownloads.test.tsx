// @vitest-environment happy-dom
// The library that the whole page builds follows what happens on disk: a
// finished download lists the folder again (the start page's newest files,
// the library page and the finished job's "Zur Bibliothek" see the file),
// overlapping listings never show an older answer, and the settings'
// refresh repairs thumbnails before it lists.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import type { DownloadResult, LibraryFileEntry } from '../bridge/records';
import { queueStore } from '../queue/queueStore';
import { testJob } from '../queue/testJobs';
import { $, $$, backEnd, button, click, deferred, freshPageForEachTest, mountPage, navigate, settle, started, statusText, until } from '../testing/pageHarness';

const entry = (name: string, modifiedAt: string): LibraryFileEntry => ({
  name,
  path: `/lib/Einzeltitel/Video/${name}`,
  type: 'Video',
  container: 'mp4',
  sizeBytes: 2048,
  modifiedAt,
});

freshPageForEachTest();

const PAGE_TEST_MS = 20_000;

describe('the library after downloads', () => {
  it(
    'lists the folder again after each finished job, and a late older listing never wins',
    async () => {
      const listings: Array<ReturnType<typeof deferred<LibraryFileEntry[]>>> = [];
      const runs = new Map<number, ReturnType<typeof deferred<DownloadResult>>>();
      const fake = backEnd({
        ListLibraryFiles: () => {
          const answer = deferred<LibraryFileEntry[]>();
          listings.push(answer);
          return answer.promise;
        },
        DownloadMedia: (request) => {
          const run = deferred<DownloadResult>();
          runs.set((request as { jobId: number }).jobId, run);
          return run.promise;
        },
        CleanupIncompleteDownloads: () => 0,
      });
      mountPage({ libraryFolder: '/lib' });
      await started();
      // The load of the library folder at start: empty.
      await until(() => expect(listings).toHaveLength(1));
      act(() => listings[0].resolve([]));
      await until(() =>
        expect($('[data-testid="recent-downloads"]')?.textContent).toContain('Hier erscheinen deine heruntergeladenen Videos und Audiodateien.'),
      );

      act(() => queueStore.update(() => [testJob(1), testJob(2)]));
      await until(() => expect([...runs.keys()].sort()).toEqual([1, 2]));
      const published = (name: string) =>
        ({ success: true, outputDir: '/lib/Einzeltitel/Video', files: [{ path: `/lib/Einzeltitel/Video/${name}` }], outcome: 'completed' }) as DownloadResult;
      act(() => runs.get(1)!.resolve(published('Titel 1.mp4')));
      await until(() => expect(listings).toHaveLength(2));
      act(() => runs.get(2)!.resolve(published('Titel 2.mp4')));
      await until(() => expect(listings).toHaveLength(3));
      // One listing per finished job, both of the library folder.
      expect(fake.callsOf('ListLibraryFiles').slice(1)).toEqual([['/lib'], ['/lib']]);
      // The newer listing answers first; the older one, late, is dropped.
      act(() => listings[2].resolve([entry('Titel 2.mp4', '2026-12-13T10:02:00Z'), entry('Titel 1.mp4', '2026-12-13T10:01:00Z')]));
      await until(() => expect($('[data-testid="start-library-card"]')?.textContent).toMatch(/Videos\s*2/));
      act(() => listings[1].resolve([entry('Titel 1.mp4', '2026-12-13T10:01:00Z')]));
      await settle();

      const recent = $('[data-testid="recent-downloads"]')!.textContent ?? '';
      expect(recent).toContain('Titel 2');
      expect(recent).toContain('Titel 1');
      expect($('[data-testid="start-library-card"]')!.textContent).toMatch(/Videos\s*2/);

      // The finished job finds the file it published in the library.
      navigate('queue');
      click($('[data-job-id="1"] .more-button'));
      click(button('Zur Bibliothek', $('[data-testid="job-dialog"]')!));
      await until(() => expect($('[data-testid="library-detail"]')?.textContent).toContain('Titel 1'));
      expect($('[data-testid="library-page"]')).not.toBeNull();
      expect($('[data-testid="library-empty"]')).toBeNull();
    },
    PAGE_TEST_MS,
  );

  it(
    'on "Bibliothek aktualisieren" repairs missing thumbnails, lists again with new probes and says what it did',
    async () => {
      const repair = deferred<{ created: number; failed: number }>();
      const fake = backEnd({
        ListLibraryFiles: () => [],
        RepairMissingLibraryVideoThumbnails: () => repair.promise,
        RefreshLibraryFiles: () => [entry('Neu.mp4', '2026-12-13T09:00:00Z')],
      });
      mountPage({ libraryFolder: '/lib' });
      await started();
      navigate('settings');
      click(button('Bibliothek aktualisieren'));
      await until(() => expect(fake.callsOf('RepairMissingLibraryVideoThumbnails')).toEqual([['/lib']]));
      expect(button('Aktualisiere…')?.disabled).toBe(true);
      expect(fake.callsOf('RefreshLibraryFiles')).toHaveLength(0);
      act(() => repair.resolve({ created: 1, failed: 0 }));
      await until(() => expect(statusText()).toBe('Bibliothek aktualisiert · 1 Vorschaubild ergänzt.'));
      expect(fake.callsOf('RefreshLibraryFiles')).toEqual([['/lib']]);
      expect(button('Bibliothek aktualisieren')?.disabled).toBe(false);
      const entries = $$('.status-row').find((r) => r.querySelector('dt')?.textContent === 'Einträge in der Bibliothek');
      expect(entries?.querySelector('dd')?.textContent).toBe('1');
    },
    PAGE_TEST_MS,
  );
});
