// @vitest-environment happy-dom
// A job whose file was already there published nothing: the page says it
// was skipped (its row, its status word, its history, the status line) and
// never that it downloaded, also after the queue was saved and restored.
import { describe, expect, it } from 'vitest';
import type { SavedQueueEntry } from '../bridge/records';
import { $, backEnd, button, click, deferred, freshPageForEachTest, mountPage, navigate, pasteLink, settle, statusText } from '../testing/pageHarness';
import { queueStore } from './queueStore';
import { snapshotEntryOf } from './savedQueue';

freshPageForEachTest();

const media = {
  title: 'Folge 2: Intro',
  source: 'example.org',
  webpage: 'https://example.org/folge-2.mp3',
  formats: { videoQualities: ['best'], audioQualities: ['best'], bestVideo: 'best', bestAudio: 'best', hasRealMedia: true, audioOnly: true },
};
const SKIPPED = 'Datei bereits vorhanden. Download übersprungen.';

describe('a skipped job', () => {
  it('is shown as skipped everywhere, and a finished one as finished', async () => {
    const results = [deferred<unknown>(), deferred<unknown>()];
    let n = 0;
    const fake = backEnd({
      GetMediaInfo: () => media,
      PreviewDownloadFilename: () => ({ success: true, filename: 'Folge 2 - Intro.mp3', exact: true, representative: false }),
      DownloadMedia: () => results[n++].promise,
      CleanupIncompleteDownloads: () => 0,
    });
    mountPage({ libraryFolder: '/lib' });
    await settle(150);
    for (let i = 0; i < 2; i += 1) {
      navigate('download');
      pasteLink('https://example.org/folge-2.mp3');
      click($('[data-testid="analyze-button"]'));
      await settle(30);
      click(button('Download starten'));
      await settle(50);
    }
    const [second, first] = queueStore.snapshot();
    results[0].resolve({ success: true, message: SKIPPED, outputDir: '/lib/Einzeltitel/Audio', outcome: 'skipped' });
    await settle(30);
    expect(statusText()).toBe('Download übersprungen, Datei bereits vorhanden: Folge 2: Intro');
    results[1].resolve({ success: true, message: 'Download abgeschlossen.', outputDir: '/lib/Einzeltitel/Audio', outcome: 'completed' });
    await settle(30);
    expect(fake.callsOf('DownloadMedia')).toHaveLength(2);

    const skipped = queueStore.job(first.id)!;
    expect([skipped.status, skipped.detail, skipped.history.at(-1)]).toEqual(['finished', SKIPPED, SKIPPED]);
    expect(skipped.history).not.toContain('Download abgeschlossen');
    expect(queueStore.job(second.id)!.history.at(-1)).toBe('Download abgeschlossen');

    navigate('queue');
    await settle();
    const row = (id: number) => $(`[data-job-id="${id}"]`)!;
    expect(row(first.id).querySelector('.status-chip')!.textContent).toBe('Übersprungen');
    expect(row(first.id).querySelector('.job-detail')!.textContent).toBe(SKIPPED);
    expect(row(second.id).querySelector('.status-chip')!.textContent).toBe('Fertig');
    expect(row(second.id).querySelector('.job-detail')!.textContent).toBe('Download abgeschlossen');

    // Saved at a close and restored at the next start, it is still skipped.
    const saved: SavedQueueEntry = snapshotEntryOf(skipped);
    expect(saved.outcome).toBe('skipped');
    expect(snapshotEntryOf(queueStore.job(second.id)!).outcome).toBeUndefined();
  });

  it('comes back skipped from the saved queue', async () => {
    const entry: SavedQueueEntry = {
      id: 7,
      title: 'Folge 1: Intro',
      group: 'Direktdownloads',
      meta: '',
      status: 'finished',
      detail: SKIPPED,
      duration: 0,
      request: {
        jobId: 7,
        url: 'https://example.org/folge-1.mp3',
        targetDir: '/lib',
        mode: 'audio',
        videoQuality: '',
        videoFormat: '',
        audioQuality: 'best',
        audioFormat: 'mp3',
        pattern: '{title}',
        conflictRule: 'skip',
      },
      outcome: 'skipped',
    };
    backEnd({ GetSavedQueue: () => ({ enabled: true, entries: [entry] }) });
    mountPage({ libraryFolder: '/lib' });
    await settle(150);
    navigate('queue');
    await settle();
    expect($('[data-job-id="7"] .status-chip')!.textContent).toBe('Übersprungen');
    expect($('[data-job-id="7"] .job-detail')!.textContent).toBe(SKIPPED);
  });
});
