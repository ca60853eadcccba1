import { afterEach, describe, expect, it } from 'vitest';
import type { NormalizedSourceError } from '../analysis/sourceErrors';
import type { DownloadRequest, DownloadStatus, SavedQueueEntry } from '../bridge/records';
import { bridgeError } from '../bridge/runtime';
import { installFakeRuntime, removeFakeRuntime, type Handler } from '../testing/fakeRuntime';
import { RESTORED_GROUP, SAVED_QUEUE_TEXTS, SavedQueue, restoredJobOf, snapshotEntryOf } from './savedQueue';
import { testJob, testQueue } from './testJobs';

const settle = async () => {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
};

const DAMAGED = 'Die gespeicherte Warteschleife ist beschädigt oder gehört zu einer neueren Version. Die Datei bleibt unverändert.';
const LOCKED = 'Warteschleife nicht verfügbar. Bitte eine eventuell zweite KAVRIN-Instanz schließen und erneut versuchen.';

function entry(id: number, status: DownloadStatus, change: Partial<SavedQueueEntry> = {}): SavedQueueEntry {
  const request: DownloadRequest = {
    jobId: id,
    runToken: `${id}-old-token`,
    thumbnail: 'https://example.org/t.jpg',
    analysisValidated: true,
    url: `https://example.org/v/${id}`,
    source: 'youtube',
    targetDir: '/lib/Serie',
    playlistTitle: 'Serie',
    playlistIndex: 2,
    playlistCount: 5,
    episodeNumbering: true,
    seasonNumber: 1,
    episodeNumber: 2,
  };
  return { id, title: `Titel ${id}`, group: 'Serie', meta: 'Video · 720p · MP4', status, detail: 'Letzter Stand', duration: 61.5, request, ...change };
}

afterEach(() => removeFakeRuntime());

describe('a restored job', () => {
  it.each<[DownloadStatus, string, string, number, boolean, string, boolean]>([
    ['loading', 'paused', 'paused', 0, false, SAVED_QUEUE_TEXTS.restored.de, true],
    ['waiting', 'paused', 'paused', 0, false, SAVED_QUEUE_TEXTS.restored.de, true],
    ['processing', 'paused', 'paused', 0, false, SAVED_QUEUE_TEXTS.restored.de, true],
    ['paused', 'paused', 'paused', 0, false, SAVED_QUEUE_TEXTS.restored.de, true],
    ['finished', 'finished', 'finished', 100, true, 'Letzter Stand', false],
    ['failed', 'failed', 'failed', 0, false, 'Letzter Stand', false],
    ['canceled', 'canceled', 'failed', 0, false, 'Letzter Stand', false],
  ])('saved as %s comes back as %s', (saved, status, phase, progress, known, detail, restart) => {
    const job = restoredJobOf(entry(7, saved));
    expect(job).toMatchObject({ status, progressPhase: phase, progress, progressKnown: known, detail, restartFromBeginning: restart });
    expect(job.lastError).toBe(status === 'failed' ? 'Letzter Stand' : '');
    expect(job.history).toEqual([SAVED_QUEUE_TEXTS.restored.de]);
  });

  it('says that a download the back end kept is saved when it starts again', () => {
    const kept = restoredJobOf(entry(9, 'paused', { keptDownload: true }));
    expect(kept).toMatchObject({ status: 'paused', detail: SAVED_QUEUE_TEXTS.restoredKept.de, restartFromBeginning: true });
    expect(kept.history).toEqual([SAVED_QUEUE_TEXTS.restoredKept.de]);
    // A failed one keeps the back end's word on why it failed.
    expect(restoredJobOf(entry(10, 'failed', { keptDownload: true })).detail).toBe('Letzter Stand');
    // The page never claims a kept download in its snapshot.
    expect(snapshotEntryOf(kept)).not.toHaveProperty('keptDownload');
  });

  it('starts again from nothing: no run token, no thumbnail, analysed again, first attempt, with its numbering', () => {
    const job = restoredJobOf(entry(7, 'paused'));
    expect(job.request).toMatchObject({ jobId: 7, runToken: '', thumbnail: '', analysisValidated: false, url: 'https://example.org/v/7' });
    // One the analysis had named is sent as analysed: its file gets the title its row shows.
    expect(restoredJobOf(entry(7, 'paused', { analysed: true })).request).toMatchObject({ analysisValidated: true, runToken: '' });
    expect(job).toMatchObject({
      activeRunToken: '',
      adapter: 'yt-dlp',
      source: 'youtube',
      folder: '/lib/Serie',
      playlist: 'Serie',
      playlistIndex: 2,
      playlistCount: 5,
      episodeNumbering: true,
      seasonNumber: 1,
      episodeNumber: 2,
      duration: 61.5,
      attempt: 1,
      maxAttempts: 3,
      retryNotBefore: 0,
      pendingLaunchOptions: null,
      actualVideoQuality: '',
    });
  });

  it('joins the single downloads when it has no group, and keeps its source error', () => {
    const job = restoredJobOf(
      entry(8, 'failed', {
        group: '',
        sourceError: { code: 'GEO_BLOCKED', source: 'https://example.org/v/8', technicalDetails: '', retryable: false, autoRetryable: false },
      }),
    );
    expect(job.group).toBe(RESTORED_GROUP);
    expect(job.sourceError).toMatchObject({ code: 'GEO_BLOCKED', retryable: false });
  });
});

describe('a snapshot entry', () => {
  it('keeps what the saved queue stores and drops what belongs to one run', () => {
    const job = testJob(5, {
      status: 'paused',
      activeRunToken: '5-run',
      request: { ...testJob(5).request, runToken: '5-run', thumbnail: 'https://example.org/t.jpg', analysisValidated: true },
      sourceError: {
        code: 'UNKNOWN_SOURCE_ERROR',
        source: 'https://example.org/v/5',
        provider: 'generic',
        technicalDetails: 'HTTP 503',
        retryable: true,
        autoRetryable: true,
      },
      duration: Number.NaN,
    });
    const saved = snapshotEntryOf(job);
    expect(saved).toMatchObject({ id: 5, title: 'Titel 5', group: 'Direktdownloads', meta: 'Video · 1080p · MP4', status: 'paused', duration: 0 });
    expect(saved.request).toMatchObject({ jobId: 5, runToken: '', thumbnail: '', analysisValidated: false, url: 'https://example.org/v/5' });
    expect(saved.analysed).toBe(true);
    expect(snapshotEntryOf(testJob(6, { request: { ...testJob(6).request, analysisValidated: false } }))).not.toHaveProperty('analysed');
    expect(saved.sourceError).toEqual({
      code: 'UNKNOWN_SOURCE_ERROR',
      source: 'https://example.org/v/5',
      technicalDetails: '',
      retryable: true,
      autoRetryable: false,
    });
    expect(snapshotEntryOf(testJob(6))).not.toHaveProperty('sourceError');
    // One without a code is none: the back end would leave the whole entry out.
    const codeless = testJob(7, { sourceError: { message: 'x' } as unknown as NormalizedSourceError });
    expect(snapshotEntryOf(codeless)).not.toHaveProperty('sourceError');
  });

  it('missing texts become empty and a paused job comes back as one to start again', () => {
    const job = { ...testJob(9, { status: 'paused' }), title: undefined, meta: undefined } as unknown as ReturnType<typeof testJob>;
    const saved = snapshotEntryOf(job);
    expect([saved.title, saved.meta]).toEqual(['', '']);
    expect(restoredJobOf(saved)).toMatchObject({ id: 9, status: 'paused', restartFromBeginning: true, request: { url: 'https://example.org/v/9' } });
  });
});

describe('loading the saved queue', () => {
  function setUp(handlers: Record<string, Handler>) {
    const fake = installFakeRuntime({ DownloadMedia: () => new Promise(() => {}), CleanupIncompleteDownloads: () => 0, ...handlers });
    const q = testQueue();
    const saved = new SavedQueue(q.store);
    return { fake, q, saved };
  }

  it('replaces the list with the restored jobs, shows the switch and lets downloads start', async () => {
    const { q, saved } = setUp({ GetSavedQueue: () => ({ enabled: true, entries: [entry(1, 'loading'), entry(2, 'finished')] }) });
    q.store.update(() => [testJob(99, { status: 'finished' })]);
    const loading = saved.load();
    expect(saved.snapshot()).toMatchObject({ loading: true, ready: false });
    expect(q.store.launchesAllowed()).toBe(false);
    await loading;
    expect(q.store.snapshot().map((j) => `${j.id}:${j.status}`)).toEqual(['1:paused', '2:finished']);
    expect(saved.snapshot()).toMatchObject({ loading: false, loaded: true, ready: true, enabled: true, error: '' });
    expect(q.store.launchesAllowed()).toBe(true);
    expect(q.store.isSavedQueueOpen()).toBe(true);
  });

  it('counts as loaded and ready without the method', async () => {
    const { q, saved } = setUp({});
    q.store.setGates({ savedQueueReady: false });
    await saved.load();
    expect(saved.snapshot()).toMatchObject({ loaded: true, ready: true, enabled: false });
    expect(q.store.launchesAllowed()).toBe(true);
    expect(q.store.isSavedQueueOpen()).toBe(false);
  });

  it('after a damaged file starts nothing until the user goes on without saving, and then writes nothing', async () => {
    const { fake, q, saved } = setUp({
      GetSavedQueue: () => {
        throw new Error(DAMAGED);
      },
      SetQueuePersistence: () => null,
    });
    await saved.load();
    expect(saved.snapshot()).toMatchObject({ ready: false, error: 'unavailable', detail: DAMAGED, mayGoOnWithout: true });
    q.store.addBatch([testJob(1)]);
    await settle();
    expect(fake.callsOf('DownloadMedia')).toHaveLength(0);

    // "Erneut versuchen" asks again and fails again the same way.
    await saved.load();
    expect(fake.callsOf('GetSavedQueue')).toHaveLength(2);
    expect(saved.snapshot().ready).toBe(false);

    saved.goOnWithoutSaving();
    await settle();
    expect(saved.snapshot()).toMatchObject({ ready: true, loaded: true, enabled: false, withoutSaving: true, error: '' });
    expect(fake.callsOf('DownloadMedia').map(([r]) => (r as DownloadRequest).jobId)).toEqual([1]);
    // Saving stays off for this run: the switch does nothing, the file is never written.
    await saved.setEnabled(true);
    expect(fake.callsOf('SetQueuePersistence')).toHaveLength(0);
    expect(saved.snapshot().enabled).toBe(false);
  });

  it('offers no way around a second instance holding the queue', async () => {
    const { q, saved } = setUp({
      GetSavedQueue: () => {
        throw bridgeError(LOCKED, 'locked');
      },
    });
    await saved.load();
    expect(saved.snapshot()).toMatchObject({ ready: false, detail: LOCKED, mayGoOnWithout: false });
    saved.goOnWithoutSaving();
    expect(saved.snapshot().ready).toBe(false);
    expect(q.store.launchesAllowed()).toBe(false);
  });

  // The failure's kind decides, never its words.
  it.each<[string, Error, boolean]>([
    ['a held lock worded otherwise', bridgeError('Schon offen.', 'locked'), false],
    ['a damaged file worded like a held lock', bridgeError(LOCKED, 'failed'), true],
    ['a failure that does not come from the back end', new Error(LOCKED), true],
  ])('tells %s by its kind', async (_, failure, mayGoOnWithout) => {
    const { saved } = setUp({
      GetSavedQueue: () => {
        throw failure;
      },
    });
    await saved.load();
    expect(saved.snapshot()).toMatchObject({ ready: false, error: 'unavailable', mayGoOnWithout });
  });

  it('switches saving, keeps the old choice when the back end refuses, and leaves it alone while closing', async () => {
    let refuse = false;
    const { fake, q, saved } = setUp({
      GetSavedQueue: () => ({ enabled: false, entries: [] }),
      SetQueuePersistence: () => {
        if (refuse) throw new Error('Die Warteschleife ist gerade beschäftigt');
        return null;
      },
    });
    await saved.setEnabled(true); // not ready yet: ignored
    expect(fake.callsOf('SetQueuePersistence')).toHaveLength(0);
    await saved.load();
    const switching = saved.setEnabled(true);
    expect(saved.snapshot().busy).toBe(true);
    await saved.setEnabled(false); // busy: ignored
    await switching;
    expect(saved.snapshot()).toMatchObject({ busy: false, enabled: true, error: '' });
    refuse = true;
    await saved.setEnabled(false);
    expect(saved.snapshot()).toMatchObject({ busy: false, enabled: true, error: 'saveError' });
    expect(SAVED_QUEUE_TEXTS.saveError.de).toBe('Die Einstellung konnte nicht gespeichert werden. Deine bisherige Auswahl bleibt erhalten.');
    refuse = false;
    q.store.setGates({ closing: true });
    await saved.setEnabled(false);
    expect(fake.callsOf('SetQueuePersistence')).toEqual([[true], [false]]);
  });
});

// The page's process ends while downloads run: the window keeps the page's
// list and loads the page again, and the back end goes on. The page loaded
// then continues from the kept list, not from the saved queue it restored
// at start, and follows each run that was under way to its end.
describe('a page loaded again after the one before it ended', () => {
  function page(handlers: Record<string, Handler>, kept: { text: string }) {
    const fake = installFakeRuntime({ CleanupIncompleteDownloads: () => 0, ...handlers });
    fake.runtime.window.keepState = (text: string) => {
      kept.text = text;
    };
    fake.runtime.window.keptState = () => Promise.resolve(kept.text);
    const q = testQueue();
    return { fake, q, saved: new SavedQueue(q.store) };
  }

  it('goes on with the kept list and follows the runs that were under way to their end', async () => {
    const kept = { text: '' };
    const first = page({ GetSavedQueue: () => ({ enabled: false, entries: [] }), DownloadMedia: () => new Promise(() => {}) }, kept);
    await first.saved.load();
    first.q.store.addBatch([testJob(1), testJob(2), testJob(3)]);
    await settle();
    const running = first.fake.callsOf('DownloadMedia').map(([r]) => r as DownloadRequest);
    expect(running.map((r) => r.jobId)).toEqual([1, 2]);
    // A run's progress alone is not kept again.
    const keptBefore = kept.text;
    first.q.store.handleProgressEvent(
      { jobId: 1, runToken: running[0].runToken, phase: 'downloading', status: 'loading', progress: 40, progressKnown: true },
      'de',
    );
    await settle();
    expect(kept.text).toBe(keptBefore);
    removeFakeRuntime();

    // The page loaded again; both runs go on in the back end.
    const ends = new Map<unknown, (answer: unknown) => void>();
    const second = page(
      {
        GetSavedQueue: () => ({ enabled: false, entries: [entry(50, 'paused')] }),
        DownloadMedia: () => new Promise(() => {}),
        AwaitDownloadRun: (jobId: unknown) => new Promise((resolve) => ends.set(jobId, resolve)),
      },
      kept,
    );
    await second.saved.load();
    await settle();
    const store = second.q.store;
    expect(store.snapshot().map((j) => `${j.id}:${j.status}`)).toEqual(['1:loading', '2:loading', '3:waiting']);
    expect(second.fake.callsOf('AwaitDownloadRun')).toEqual([
      [1, running[0].runToken],
      [2, running[1].runToken],
    ]);
    // The two runs count against the limit: nothing new starts.
    expect(second.fake.callsOf('DownloadMedia')).toHaveLength(0);
    // Their events merge again.
    store.handleProgressEvent({ jobId: 2, runToken: running[1].runToken, phase: 'downloading', status: 'loading', progress: 70, progressKnown: true }, 'de');
    expect(store.job(2)?.progress).toBe(70);
    ends.get(1)?.({ known: true, result: { success: true, outputDir: '/lib/Einzeltitel/Video', outcome: 'completed' } });
    await settle();
    expect(store.snapshot().map((j) => `${j.id}:${j.status}`)).toEqual(['1:finished', '2:loading', '3:loading']);
    expect(second.q.refreshed).toEqual(['/lib']);
    expect(second.fake.callsOf('DownloadMedia').map(([r]) => (r as DownloadRequest).jobId)).toEqual([3]);
    ends.get(2)?.({ known: true, result: { success: false, canceled: true, message: 'Download pausiert.', outcome: 'paused' } });
    await settle();
    expect(store.job(2)?.status).toBe('paused');
    // A later "Erneut versuchen" keeps the list it recovered.
    await second.saved.load();
    expect(store.snapshot().map((j) => j.id)).toEqual([1, 2, 3]);
  });

  it('puts a run the back end never saw back in line, to go on from its partial download', async () => {
    const launched = testJob(4, { status: 'loading', activeRunToken: '4-gone', progressPhase: 'downloading' });
    const kept = { text: JSON.stringify({ jobs: [launched] }) };
    const { fake, q, saved } = page(
      {
        GetSavedQueue: () => ({ enabled: false, entries: [] }),
        DownloadMedia: () => new Promise(() => {}),
        AwaitDownloadRun: () => ({ known: false }),
      },
      kept,
    );
    await saved.load();
    await settle();
    const relaunched = fake.callsOf('DownloadMedia').map(([r]) => r as DownloadRequest);
    expect(relaunched.map((r) => r.jobId)).toEqual([4]);
    expect(relaunched[0].runToken).not.toBe('4-gone');
    expect(q.store.job(4)?.history).toContain('Nach einem Absturz der Anzeige erneut eingeplant.');
    expect(q.store.job(4)?.detail).toBe('Download wird fortgesetzt (Versuch 1/3)...');
  });

  it('restores the saved queue as usual when nothing was kept', async () => {
    const { q, saved } = page({ GetSavedQueue: () => ({ enabled: true, entries: [entry(1, 'loading')] }) }, { text: '' });
    await saved.load();
    expect(q.store.snapshot().map((j) => `${j.id}:${j.status}`)).toEqual(['1:paused']);
  });
});
