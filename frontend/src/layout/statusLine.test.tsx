// @vitest-environment happy-dom
// The status line keeps what the user did: a finished download's or a
// rename's confirmation stays while the library is listed again, whose
// count shows beside it and goes when the listing ends; the next thing the
// user does takes the line.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import type { DownloadResult, LibraryFileEntry } from '../bridge/records';
import { queueStore } from '../queue/queueStore';
import { testJob } from '../queue/testJobs';
import { $, $$, backEnd, click, deferred, freshPageForEachTest, mountPage, navigate, setValue, started, statusText, until } from '../testing/pageHarness';

freshPageForEachTest({ librarySaving: false });

const FOLDER = '/lib/Einzeltitel/Video';
const entry = (name: string): LibraryFileEntry => ({
  name,
  path: `${FOLDER}/${name}`,
  type: 'Video',
  container: 'MP4',
  sizeBytes: 2048,
  modifiedAt: '2026-01-01T00:00:00Z',
});
const progressText = () => $('[data-testid="status-progress"]')?.textContent ?? '';

const TEXTS = {
  de: {
    done: 'Download abgeschlossen: clip2',
    counting: '1 von 3 Dateien gelesen',
    renamed: 'Datei umbenannt: Anfang',
    searched: 'Bibliothek',
    merging: 'Nachbearbeitung läuft',
  },
  en: {
    done: 'Download completed: clip2',
    counting: '1 of 3 files read',
    renamed: 'File renamed: Anfang',
    searched: 'Library',
    merging: 'Post-processing in progress',
  },
} as const;

describe('the status line', () => {
  it.each(['de', 'en'] as const)(
    'keeps a confirmation while the library counts its files beside it (%s)',
    async (language) => {
      const said = TEXTS[language];
      const listings: Array<ReturnType<typeof deferred<LibraryFileEntry[]>>> = [];
      const run = deferred<DownloadResult>();
      const fake = backEnd({
        ListLibraryFiles: () => {
          const answer = deferred<LibraryFileEntry[]>();
          listings.push(answer);
          return answer.promise;
        },
        DownloadMedia: () => run.promise,
        CleanupIncompleteDownloads: () => 0,
        PreviewLibraryFileRename: () => ({ valid: true, changed: true, currentName: 'clip2.mp4', newName: 'Anfang.mp4' }),
        RenameLibraryFile: () => ({ changed: true, oldPath: `${FOLDER}/clip2.mp4`, newPath: `${FOLDER}/Anfang.mp4`, name: 'Anfang.mp4', baseName: 'Anfang' }),
      });
      mountPage({ libraryFolder: '/lib', language, languagePreference: 'manual' });
      await started();
      await until(() => expect(listings).toHaveLength(1));
      act(() => listings[0].resolve([entry('clip1.mp4')]));

      act(() => queueStore.update(() => [testJob(2, { title: 'clip2', folder: FOLDER })]));
      await until(() => expect(fake.callsOf('DownloadMedia')).toHaveLength(1));
      act(() => run.resolve({ success: true, message: '', outputDir: FOLDER, files: [{ path: `${FOLDER}/clip2.mp4` }], outcome: 'completed' }));
      await until(() => expect(listings).toHaveLength(2));
      await until(() => expect(statusText()).toBe(said.done));
      // The listing after the download counts its files beside the confirmation.
      for (const done of [0, 1]) act(() => fake.emit('library-listing-progress', { folder: '/lib', root: '/lib', done, total: 3, text: '', files: [] }));
      await until(() => expect(progressText()).toBe(said.counting));
      expect(statusText()).toBe(said.done);
      act(() => listings[1].resolve([entry('clip1.mp4'), entry('clip2.mp4')]));
      await until(() => expect($('[data-testid="status-progress"]')).toBeNull());
      expect(statusText()).toBe(said.done);

      // A rename the user does takes the line, and keeps it through its listing.
      navigate('library');
      await until(() => $$('.library-row').length === 2);
      click($$('.library-row').find((r) => r.querySelector('.library-row-name')?.textContent === 'clip2'));
      click($('[data-testid="library-rename"]'));
      setValue($<HTMLInputElement>('[data-testid="library-rename-input"]'), 'Anfang');
      const submit = () => $<HTMLButtonElement>('[data-testid="library-rename-submit"]');
      await until(() => submit()?.disabled === false);
      click(submit());
      await until(() => expect(listings).toHaveLength(3));
      await until(() => expect(statusText()).toBe(said.renamed));
      act(() => fake.emit('library-listing-progress', { folder: '/lib', root: '/lib', done: 1, total: 3, text: '', files: [] }));
      await until(() => expect(progressText()).toBe(said.counting));
      expect(statusText()).toBe(said.renamed);
      act(() => listings[2].resolve([entry('clip1.mp4'), entry('Anfang.mp4')]));
      await until(() => expect($('[data-testid="status-progress"]')).toBeNull());
      expect(statusText()).toBe(said.renamed);
    },
    20_000,
  );

  // Another download still running reports beside the confirmation, never
  // over it, and its text goes with its run; the user's next action takes
  // the line.
  it.each(['de', 'en'] as const)(
    "keeps a confirmation while another download's progress shows beside it (%s)",
    async (language) => {
      const said = TEXTS[language];
      const run = deferred<DownloadResult>();
      let listed = [entry('clip1.mp4')];
      const fake = backEnd({
        ListLibraryFiles: () => listed,
        DownloadMedia: () => run.promise,
        CleanupIncompleteDownloads: () => 0,
        PreviewLibraryFileRename: () => ({ valid: true, changed: true, currentName: 'clip2.mp4', newName: 'Anfang.mp4' }),
        RenameLibraryFile: () => ({ changed: true, oldPath: `${FOLDER}/clip2.mp4`, newPath: `${FOLDER}/Anfang.mp4`, name: 'Anfang.mp4', baseName: 'Anfang' }),
      });
      mountPage({ libraryFolder: '/lib', language, languagePreference: 'manual' });
      await started();
      // Job 3 runs already (its run is the back end's); job 2 is started now.
      act(() =>
        queueStore.update(() => [
          testJob(3, { title: 'clip3', folder: FOLDER, status: 'loading', activeRunToken: 'run-3' }),
          testJob(2, { title: 'clip2', folder: FOLDER }),
        ]),
      );
      await until(() => expect(fake.callsOf('DownloadMedia')).toHaveLength(1));
      const step = (phase: string, detail: string) =>
        act(() =>
          fake.emit('download-progress', {
            jobId: 3,
            runToken: 'run-3',
            phase,
            status: phase === 'postprocessing' ? 'processing' : 'loading',
            progress: 40,
            detail,
          }),
        );
      step('downloading', 'Ø 10 KiB/s');
      await until(() => expect(progressText()).toBe('Ø 10 KiB/s'));
      listed = [entry('clip1.mp4'), entry('clip2.mp4')];
      act(() => run.resolve({ success: true, message: '', outputDir: FOLDER, files: [{ path: `${FOLDER}/clip2.mp4` }], outcome: 'completed' }));
      await until(() => expect(statusText()).toBe(said.done));

      step('downloading', 'Ø 20 KiB/s');
      step('postprocessing', 'Nachbearbeitung läuft');
      await until(() => expect(progressText()).toBe(said.merging));
      expect(statusText()).toBe(said.done);
      // Its run ended: its text goes, the confirmation stays.
      act(() => queueStore.update((jobs) => jobs.map((j) => (j.id === 3 ? { ...j, status: 'paused' as const } : j))));
      await until(() => expect($('[data-testid="status-progress"]')).toBeNull());
      expect(statusText()).toBe(said.done);

      navigate('library');
      await until(() => $$('.library-row').length === 2);
      click($$('.library-row').find((r) => r.querySelector('.library-row-name')?.textContent === 'clip2'));
      click($('[data-testid="library-rename"]'));
      setValue($<HTMLInputElement>('[data-testid="library-rename-input"]'), 'Anfang');
      const submit = () => $<HTMLButtonElement>('[data-testid="library-rename-submit"]');
      await until(() => submit()?.disabled === false);
      click(submit());
      await until(() => expect(statusText()).toBe(said.renamed));
    },
    20_000,
  );

  // A transfer of unknown size shows its bytes and rate beside the status;
  // switched to the other language while it shows, the numbers are written
  // in that language at once, not when the next report comes.
  it('words a running transfer in the language switched to', async () => {
    const fake = backEnd({ DownloadMedia: () => deferred<DownloadResult>().promise, CleanupIncompleteDownloads: () => 0, ListLibraryFiles: () => [] });
    mountPage({ libraryFolder: '/lib', language: 'de', languagePreference: 'manual' });
    await started();
    act(() => queueStore.update(() => [testJob(4, { title: 'clip4', folder: FOLDER, status: 'loading', activeRunToken: 'run-4' })]));
    act(() =>
      fake.emit('download-progress', {
        jobId: 4,
        runToken: 'run-4',
        phase: 'downloading',
        status: 'loading',
        progress: 0,
        progressKnown: false,
        downloadedBytes: 1_234_000,
        speed: 92_900,
        detail: '',
      }),
    );
    await until(() => expect(progressText()).toBe('1,2 MB · 92,9 kB/s'));
    navigate('settings');
    await until(() => expect($('[data-language="en"]')).not.toBeNull());
    click($('[data-language="en"]'));
    await until(() => expect(progressText()).toBe('1.2 MB · 92.9 kB/s'));
  });
});
