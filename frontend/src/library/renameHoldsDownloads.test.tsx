// @vitest-environment happy-dom
// While a library rename is saved and the library listed again, no download
// starts into the folders being renamed, and the controls that would start
// one say so by being disabled.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import type { LibraryFileEntry } from '../bridge/records';
import { queueStore } from '../queue/queueStore';
import { testJob } from '../queue/testJobs';
import { $, backEnd, button, click, deferred, freshPageForEachTest, mountPage, navigate, setValue, settle, started, until } from '../testing/pageHarness';

const file = (name: string): LibraryFileEntry => ({
  name,
  path: `/lib/${name}`,
  type: 'Video',
  container: 'mp4',
  sizeBytes: 2048,
  modifiedAt: '2026-01-01T00:00:00Z',
});

freshPageForEachTest({ librarySaving: false });

const row = (id: number) => $(`.job-row[data-job-id="${id}"]`)!;

describe('a library rename', () => {
  it('holds every launch until the rename is saved and the library listed again', async () => {
    const rename = deferred<unknown>();
    const listings = [Promise.resolve([file('alt.mp4')])];
    const relist = deferred<LibraryFileEntry[]>();
    listings.push(relist.promise);
    const fake = backEnd({
      ListLibraryFiles: () => listings.shift() ?? [],
      PreviewLibraryFileRename: () => ({ valid: true, changed: true, currentName: 'alt.mp4', newName: 'neu.mp4' }),
      RenameLibraryFile: () => rename.promise,
      DownloadMedia: () => new Promise(() => {}),
      CleanupIncompleteDownloads: () => 0,
    });
    mountPage({ libraryFolder: '/lib' });
    await started();
    navigate('library');
    await until(() => $('.library-row'));
    click($('[data-testid="library-rename"]'));
    setValue($<HTMLInputElement>('[data-testid="library-rename-input"]'), 'neu');
    // The name's preview has come back once the dialog takes the rename.
    const submit = () => $<HTMLButtonElement>('[data-testid="library-rename-submit"]');
    await until(() => submit()?.disabled === false);
    click(submit());
    await until(() => expect(submit()?.textContent).toBe('Umbenennen…'));
    expect(fake.callsOf('RenameLibraryFile')).toHaveLength(1);

    act(() => queueStore.update(() => [testJob(1), testJob(2, { status: 'paused', restartFromBeginning: true }), testJob(3, { status: 'paused' })]));
    navigate('start');
    await settle();
    expect(fake.callsOf('DownloadMedia')).toHaveLength(0);
    const preview = $('[data-testid="start-queue"]')!;
    expect(button('Starten', preview)?.disabled).toBe(true);
    setValue($<HTMLInputElement>('[data-testid="quick-link-input"]'), 'https://example.org/v/9');
    expect($<HTMLButtonElement>('[data-testid="quick-submit"]')!.disabled).toBe(true);
    navigate('queue');
    expect(button('Pausierte neu starten')?.disabled).toBe(true);
    // The rows' and the job dialog's start buttons are held too, and so is
    // a start or launch asked for in any other way.
    expect(button('Starten', row(1))?.disabled).toBe(true);
    expect(button('Fortsetzen', row(3))?.disabled).toBe(true);
    click(button('…', row(3)));
    expect(button('Fortsetzen', $('[data-testid="job-dialog"]')!)?.disabled).toBe(true);
    click(button('Schließen', $('[data-testid="job-dialog"]')!));
    await act(async () => {
      queueStore.start(3);
      await queueStore.launch(3);
    });
    expect(fake.callsOf('DownloadMedia')).toHaveLength(0);
    expect(queueStore.job(3)!.status).toBe('paused');

    // Saved, but the library is still being listed again: still held.
    rename.resolve({ oldPath: '/lib/alt.mp4', newPath: '/lib/neu.mp4', baseName: 'neu', thumbnailPath: '' });
    await until(() => expect(fake.callsOf('ListLibraryFiles').length).toBeGreaterThanOrEqual(2));
    await settle();
    expect(fake.callsOf('DownloadMedia')).toHaveLength(0);
    expect(button('Pausierte neu starten')?.disabled).toBe(true);

    relist.resolve([file('neu.mp4')]);
    await until(() => expect(button('Pausierte neu starten')?.disabled).toBe(false));
    await until(() => expect(fake.callsOf('DownloadMedia').map(([r]) => (r as { jobId: number }).jobId)).toEqual([1]));
    click(button('Fortsetzen', row(3)));
    await until(() => expect(fake.callsOf('DownloadMedia').map(([r]) => (r as { jobId: number }).jobId)).toEqual([1, 3]));
    navigate('start');
    await until(() => expect($<HTMLButtonElement>('[data-testid="quick-submit"]')!.disabled).toBe(false));
  }, 20_000);
});
