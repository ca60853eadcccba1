import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DownloadProgressEvent, DownloadRequest, DownloadResult, SourceErrorInfo } from '../bridge/records';
import { bridgeError } from '../bridge/runtime';
import { installFakeRuntime, removeFakeRuntime, type FakeRuntime, type Handler } from '../testing/fakeRuntime';
import { makeRunToken, mergeProgressEvent, readPhase, type JobStatus, type QueueJob } from './jobs';
import { testJob, testQueue, type TestQueue } from './testJobs';

interface Pending {
  request: DownloadRequest;
  resolve(result: DownloadResult): void;
  reject(error: unknown): void;
}

let pending: Pending[];
let fake: FakeRuntime;
let q: TestQueue;

function runtime(extra: Record<string, Handler> = {}) {
  fake = installFakeRuntime({
    DownloadMedia: (request) => new Promise((resolve, reject) => pending.push({ request: request as DownloadRequest, resolve, reject })),
    CleanupIncompleteDownloads: () => 0,
    ...extra,
  });
}

/** Lets microtasks and resolved calls run. */
async function flush() {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}

const job = (id: number) => q.store.job(id)!;
const statuses = () => q.store.snapshot().map((j) => `${j.id}:${j.status}`);
const lastStatus = () => q.statuses[q.statuses.length - 1];
const call = (id: number) => pending.filter((p) => p.request.jobId === id).at(-1)!;

beforeEach(() => {
  vi.useFakeTimers();
  pending = [];
  q = testQueue();
});
afterEach(() => {
  vi.useRealTimers();
  removeFakeRuntime();
});

describe('the scheduler', () => {
  it.each([
    ['linux', 2],
    ['darwin', 3],
  ])('runs %s downloads %i at a time and starts the next once a launch has returned', async (platform, limit) => {
    runtime();
    q.platform = platform;
    q.store.addBatch([1, 2, 3, 4].map((id) => testJob(id)));
    await flush();
    expect(pending.map((p) => p.request.jobId)).toEqual([1, 2, 3].slice(0, limit));
    expect(q.store.snapshot().filter((j) => j.status === 'loading')).toHaveLength(limit);
    call(1).resolve({ success: true, message: '', outputDir: '/lib/Einzeltitel/Video', outcome: 'completed' });
    await flush();
    expect(pending.map((p) => p.request.jobId)).toEqual([1, 2, 3, 4].slice(0, limit + 1));
  });

  it('starts a newer batch before older waiting jobs, in its own order', async () => {
    runtime();
    q.store.addBatch([testJob(1, { status: 'loading' }), testJob(2, { status: 'loading' })]);
    q.store.addBatch([testJob(10)]);
    q.store.addBatch([testJob(20, { group: 'Liste' }), testJob(21, { group: 'Liste' })]);
    expect(statuses()).toEqual(['20:waiting', '21:waiting', '10:waiting', '1:loading', '2:loading']);
    q.store.update((jobs) => jobs.map((j) => (j.id === 1 || j.id === 2 ? { ...j, status: 'finished' } : j)));
    await flush();
    expect(pending.map((p) => p.request.jobId)).toEqual([20, 21]);
  });

  it('launches nothing while the saved queue is not ready or the window closes, and everything after', async () => {
    runtime();
    q.store.setGates({ savedQueueReady: false });
    q.store.addBatch([testJob(1)]);
    await flush();
    q.store.setGates({ savedQueueReady: true, closing: true });
    await flush();
    expect(pending).toHaveLength(0);
    q.store.setGates({ closing: false });
    await flush();
    expect(pending.map((p) => p.request.jobId)).toEqual([1]);
  });

  it('gives every launch its own token that starts with the job id, and sends it with the request', async () => {
    runtime();
    q.store.addBatch([testJob(42)]);
    await flush();
    const first = call(42).request.runToken!;
    expect(first).toMatch(/^42-/);
    expect(job(42).activeRunToken).toBe(first);
    call(42).resolve(toolFailure('ERROR: HTTP Error 503'));
    await flush();
    vi.advanceTimersByTime(12_000);
    await flush();
    expect(call(42).request.runToken).toMatch(/^42-/);
    expect(call(42).request.runToken).not.toBe(first);
    expect(makeRunToken('a b/c')).toMatch(/^a-b-c-/);
  });

  it('marks a job without a link as failed instead of launching it', async () => {
    runtime();
    const broken = testJob(5);
    broken.request = { ...broken.request, url: '' };
    await q.store.launch(5);
    q.store.addBatch([broken]);
    await q.store.launch(5);
    expect([job(5).status, job(5).detail, lastStatus()]).toEqual(['failed', 'Downloadparameter fehlen.', 'Downloadparameter fehlen.']);
    expect(pending).toHaveLength(0);
  });
});

describe('the end of a run', () => {
  it('finishes a job, cleans the library folder of remainders and lists it again', async () => {
    runtime();
    q.store.addBatch([testJob(1)]);
    await flush();
    call(1).resolve({ success: true, message: '', outputDir: '/lib/Einzeltitel/Video', outcome: 'completed' });
    await flush();
    expect(job(1)).toMatchObject({ status: 'finished', progress: 100, progressPhase: 'finished', detail: 'Download abgeschlossen' });
    expect(job(1).history.at(-1)).toBe('Download abgeschlossen');
    expect(fake.callsOf('CleanupIncompleteDownloads')).toEqual([['/lib']]);
    expect(q.refreshed).toEqual(['/lib']);
    expect(q.statuses).toContain('Download abgeschlossen: Titel 1');
  });

  // The result's outcome decides, never the words of its message.
  it.each<[string, DownloadResult, string, string]>([
    [
      'a pause reported by the back end',
      { success: false, canceled: true, message: 'Download pausiert.', outcome: 'paused' },
      'paused',
      'Download pausiert: Titel 1',
    ],
    [
      'a pause at closing',
      { success: false, canceled: true, message: 'Download pausiert. KAVRIN wird beendet.', outcome: 'paused' },
      'paused',
      'Download pausiert: Titel 1',
    ],
    ['a pause worded otherwise', { success: false, canceled: true, message: 'Angehalten.', outcome: 'paused' }, 'paused', 'Download pausiert: Titel 1'],
    ['a cancel', { success: false, canceled: true, message: 'Download abgebrochen.', outcome: 'canceled' }, 'canceled', 'Download abgebrochen.'],
    [
      'a cancel whose message begins like a pause',
      { success: false, canceled: true, message: 'Download pausiert. Dann abgebrochen.', outcome: 'canceled' },
      'canceled',
      'Download pausiert. Dann abgebrochen.',
    ],
    [
      'a skip',
      { success: true, message: 'Datei bereits vorhanden. Download übersprungen.', outcome: 'skipped' },
      'finished',
      'Download übersprungen, Datei bereits vorhanden: Titel 1',
    ],
  ])('reads %s', async (_, result, status, said) => {
    runtime();
    q.store.addBatch([testJob(1)]);
    await flush();
    call(1).resolve(result);
    await flush();
    expect([job(1).status, lastStatus()]).toEqual([status, said]);
  });

  it('cleans up the job folder after a cancel and a failure', async () => {
    runtime();
    q.store.addBatch([testJob(1, { folder: '/a' }), testJob(2, { folder: '/b' })]);
    await flush();
    call(1).resolve({ success: false, canceled: true, message: '', outcome: 'canceled' });
    call(2).resolve({ success: false, message: 'Zielordner fehlt', outcome: 'failed' });
    await flush();
    expect(fake.callsOf('CleanupIncompleteDownloads')).toEqual([['/a'], ['/b']]);
  });
});

// A tool's failure as the back end reports it: classified, with its flags.
const toolFailure = (details: string, autoRetryable = true): DownloadResult => ({
  success: false,
  message: 'Beim Verarbeiten dieser Quelle ist ein unbekannter Fehler aufgetreten. Bitte versuche es erneut.',
  sourceError: { code: 'UNKNOWN_SOURCE_ERROR', source: 'generic', technicalDetails: details, retryable: true, autoRetryable },
  outcome: 'failed',
});

describe('automatic retries', () => {
  it('retries a temporary failure twice, 12 s after each, then gives up', async () => {
    runtime();
    q.store.addBatch([testJob(1)]);
    for (let attempt = 1; attempt <= 3; attempt += 1) {
      await flush();
      expect(pending).toHaveLength(attempt);
      call(1).resolve(toolFailure('ERROR: HTTP Error 500: Internal Server Error'));
      await flush();
      if (attempt < 3) {
        expect(job(1)).toMatchObject({ status: 'waiting', attempt: attempt + 1 });
        expect(lastStatus()).toBe(`Temporärer Fehler. Automatischer Retry geplant: Titel 1 (Versuch ${attempt + 1}/3).`);
        vi.advanceTimersByTime(11_999);
        await flush();
        expect(pending).toHaveLength(attempt);
        vi.advanceTimersByTime(1);
      }
    }
    expect(job(1).status).toBe('failed');
    expect(job(1).history).toContain('Download erneut gestartet (Versuch 3/3)');
    expect(job(1).history.at(-1)).toBe('Download fehlgeschlagen');
  });

  // Whether a failure is retried comes from its fields: the source error's
  // flags, the kind of a rejection; never from the words of its message.
  const storageFailure: SourceErrorInfo = { code: 'TARGET_FOLDER_FULL', retryable: true, autoRetryable: false };
  it.each<[string, boolean, (id: number) => void]>([
    ['a tool failure the back end may retry', true, (id) => call(id).resolve(toolFailure('ERROR: HTTP Error 502'))],
    ['a tool failure that can never succeed', false, (id) => call(id).resolve(toolFailure('ERROR: HTTP Error 404', false))],
    ['a full target folder', false, (id) => call(id).resolve({ success: false, message: 'voll', sourceError: storageFailure, outcome: 'failed' })],
    ['a job refused before its tool ran', false, (id) => call(id).resolve({ success: false, message: 'HTTP Error 502', outcome: 'failed' })],
    ['a refused link', false, (id) => call(id).resolve({ success: false, message: 'x', refusal: 'live', outcome: 'failed' })],
    ['a back end that failed by itself', true, (id) => call(id).reject(bridgeError('Verbindung verloren', 'failed'))],
    ['a request the back end refused', false, (id) => call(id).reject(bridgeError('Ungültiger Download-Auftrag', 'badArguments'))],
    ['a call that was stopped', false, (id) => call(id).reject(bridgeError('Download läuft weiter', 'canceled'))],
    ['no back end at all', false, (id) => call(id).reject(new Error('Verbindung verloren'))],
  ])('%s: retried %s', async (_, retried, end) => {
    runtime();
    q.store.addBatch([testJob(1)]);
    await flush();
    end(1);
    await flush();
    expect(job(1).status).toBe(retried ? 'waiting' : 'failed');
  });

  // The same failure is retried the same way whatever words its folder,
  // file or title hold.
  it('decides the same for the same failure in any folder and of any title', async () => {
    const messages = [
      'ERROR: Connection reset by peer: /media/clip.part',
      'ERROR: Verbindung getrennt: /media/Deleted Scenes/clip.part',
      'ERROR: HTTP Error 503 while downloading "Live Stream Highlights"',
      'ERROR: removed private drm protected abgebrochen zielordner: /Live/clip.part',
    ];
    const ends: Array<[string, (id: number, message: string) => void]> = [
      ['a classified tool failure', (id, message) => call(id).resolve(toolFailure(message))],
      ['an unclassified failure', (id, message) => call(id).resolve({ success: false, message, outcome: 'failed' })],
      ['a rejection of the back end', (id, message) => call(id).reject(bridgeError(message, 'failed'))],
      ['a rejection without a back end', (id, message) => call(id).reject(new Error(message))],
    ];
    runtime();
    const decisions: string[] = [];
    let id = 0;
    for (const [what, end] of ends) {
      const seen = new Set<JobStatus>();
      for (const message of messages) {
        id += 1;
        q.store.addBatch([testJob(id, { title: message })]);
        await flush();
        end(id, message);
        await flush();
        seen.add(job(id).status);
      }
      decisions.push(`${what}: ${[...seen].join(',')}`);
    }
    expect(decisions).toEqual([
      'a classified tool failure: waiting',
      'an unclassified failure: failed',
      'a rejection of the back end: waiting',
      'a rejection without a back end: failed',
    ]);
  });

  it('retries a classified failure only when its code allows it', async () => {
    runtime();
    q.store.addBatch([testJob(1), testJob(2)]);
    await flush();
    call(1).resolve({ success: false, message: 'x', sourceError: { code: 'UNKNOWN_SOURCE_ERROR', autoRetryable: true }, outcome: 'failed' });
    call(2).resolve({ success: false, message: 'x', sourceError: { code: 'GEO_BLOCKED', autoRetryable: true }, outcome: 'failed' });
    await flush();
    expect([job(1).status, job(2).status]).toEqual(['waiting', 'failed']);
    expect(job(2).sourceError?.code).toBe('GEO_BLOCKED');
  });

  it('does nothing when the job changed before the retry time', async () => {
    runtime();
    q.store.addBatch([testJob(1)]);
    await flush();
    call(1).resolve(toolFailure('ERROR: HTTP Error 500'));
    await flush();
    await q.store.cancel(1);
    vi.advanceTimersByTime(12_000);
    await flush();
    expect([job(1).status, pending.length]).toEqual(['canceled', 1]);
  });
});

describe('progress events', () => {
  const running = (change: Partial<QueueJob> = {}) => testJob(1, { status: 'loading', progressPhase: 'preparing', activeRunToken: 'run-2', ...change });

  it.each<[string, number[], number[]]>([
    ['never go back', [40, 35, 60], [40, 40, 60]],
    ['stop at 99 before the end', [100], [99]],
  ])('percentages %s', (_, sent, shown) => {
    let j = running();
    const seen: number[] = [];
    for (const progress of sent) {
      const merged = mergeProgressEvent(j, { jobId: 1, runToken: 'run-2', phase: 'downloading', status: 'loading', progress });
      if (merged.accepted) j = merged.job;
      seen.push(j.progress);
    }
    expect(seen).toEqual(shown);
  });

  it.each<[string, Partial<QueueJob>, Record<string, unknown>, string | null]>([
    ['another run', {}, { runToken: 'run-1', phase: 'downloading' }, 'run-token'],
    ['downloading after a pause', { status: 'paused', progressPhase: 'paused' }, { runToken: 'run-2', phase: 'downloading' }, 'phase'],
    ['preparing after downloading', { progressPhase: 'downloading', progressKnown: true }, { runToken: 'run-2', phase: 'preparing' }, 'phase'],
    ['finished after postprocessing', { progressPhase: 'postprocessing' }, { runToken: 'run-2', phase: 'finished', status: 'finished' }, null],
  ])('an event of %s', (_, change, event, rejected) => {
    const merged = mergeProgressEvent(running(change), { jobId: 1, ...event });
    expect(merged.accepted ? null : merged.reason).toBe(rejected);
  });

  it.each<[string, string | undefined, string]>([
    ['a known word is taken', 'processing', 'processing'],
    ['an unknown word gives the status of the phase', 'downloading', 'loading'],
    ['no word gives the status of the phase', undefined, 'loading'],
  ])('a status word: %s', (_, status, shown) => {
    // The page reads every event's words at run time, ones the back end does not have too.
    const event = { jobId: 1, runToken: 'run-2', phase: 'downloading', status } as DownloadProgressEvent;
    const merged = mergeProgressEvent(running(), event);
    expect(merged.accepted && merged.job.status).toBe(shown);
  });

  it.each<[unknown, unknown, boolean, string]>([
    ['Downloading', 'waiting', false, 'downloading'],
    ['', 'loading', true, 'downloading'],
    ['', 'paused', false, 'paused'],
    ['', 'constructor', false, 'waiting'],
    [undefined, 'toString', false, 'waiting'],
  ])('the phase of phase %j and status %j', (phase, status, known, expected) => {
    expect(readPhase(phase, status, known)).toBe(expected);
  });

  it('shows the bytes of a transfer of unknown size until a percentage comes', async () => {
    runtime();
    q.store.addBatch([testJob(1)]);
    await flush();
    const token = call(1).request.runToken!;
    const bytesEvent = (downloadedBytes: number, speed: number): DownloadProgressEvent => ({
      jobId: 1,
      runToken: token,
      phase: 'downloading',
      status: 'loading',
      indeterminate: true,
      downloadedBytes,
      speed,
      detail: 'bytes',
    });
    q.store.handleProgressEvent(bytesEvent(12_400_000, 1_100_000), 'de');
    expect(job(1)).toMatchObject({ progressKnown: false, downloadedBytes: 12_400_000 });
    expect(lastStatus()).toBe('12,4 MB · 1,1 MB/s');
    q.store.handleProgressEvent(bytesEvent(13_500_000, 1_100_000), 'en');
    expect(lastStatus()).toBe('13.5 MB · 1.1 MB/s');
    expect(job(1).downloadedBytes).toBe(13_500_000);
    q.store.handleProgressEvent({ jobId: 1, runToken: token, phase: 'downloading', status: 'loading', progress: 60, progressKnown: true, detail: 'x' }, 'de');
    expect(job(1)).toMatchObject({ progressKnown: true, progress: 60, downloadedBytes: 0 });
  });

  it('drops events of an earlier launch and merges those of the current one with their details', async () => {
    runtime();
    q.store.addBatch([testJob(1, { videoQualityPending: true, meta: 'Video · bis 1080p · MP4' })]);
    await flush();
    const token = call(1).request.runToken!;
    q.store.handleProgressEvent({ jobId: 1, runToken: 'old', phase: 'downloading', progress: 50 }, 'de');
    expect(job(1).progress).toBe(0);
    q.store.handleProgressEvent(
      {
        jobId: 1,
        runToken: token,
        phase: 'downloading',
        status: 'loading',
        progress: 42.5,
        detail: 'Ø 3.2 MiB/s · Restzeit 00:12',
        speed: 3.2 * 1024 * 1024,
        eta: 12,
        historyEntry: 'Download läuft',
        actualVideoQuality: '1080p60',
      },
      'en',
    );
    expect(job(1)).toMatchObject({
      progress: 42.5,
      progressKnown: true,
      detail: 'Ø 3.2 MiB/s · Restzeit 00:12',
      meta: 'Video · 1080p60 · MP4',
      videoQualityPending: false,
    });
    expect(job(1).history.at(-1)).toBe('Download läuft');
    // The status line words the rate from the numbers, in the page's language.
    expect(lastStatus()).toBe('Ø 3.2 MiB/s · 00:12 left');
    q.store.handleProgressEvent({ jobId: 1, runToken: token, phase: 'failed', status: 'failed', detail: 'ERROR: This video is private' }, 'de');
    expect([job(1).status, job(1).detail]).toEqual(['failed', 'ERROR: This video is private']);
    q.store.handleProgressEvent({ jobId: 1, runToken: token, phase: 'finished' }, 'de');
    expect(job(1).status).toBe('failed');
  });
});

describe('actions on one job', () => {
  it('pauses a running job with its run token and resumes it', async () => {
    runtime({ PauseDownloadRun: () => true });
    q.store.addBatch([testJob(1)]);
    await flush();
    const token = call(1).request.runToken;
    await q.store.pause(1);
    expect(fake.callsOf('PauseDownloadRun')).toEqual([[1, token]]);
    expect([job(1).status, lastStatus()]).toEqual(['paused', 'Job pausiert.']);
    // The run then ends as cancelled; the user's pause decides how it reads.
    call(1).resolve({ success: false, canceled: true, message: 'Download abgebrochen.', outcome: 'canceled' });
    await flush();
    expect(job(1).status).toBe('paused');
    q.store.start(1);
    await flush();
    expect(job(1)).toMatchObject({ status: 'loading', detail: 'Download wird fortgesetzt (Versuch 1/3)...' });
    expect(job(1).history.at(-1)).toBe('Download fortgesetzt');
  });

  it('lets a resumed job wait when every slot is busy', async () => {
    runtime();
    q.platform = 'darwin';
    q.store.addBatch([
      testJob(1, { status: 'paused' }),
      testJob(2, { status: 'loading' }),
      testJob(3, { status: 'loading' }),
      testJob(4, { status: 'processing' }),
    ]);
    q.store.start(1);
    expect(job(1)).toMatchObject({ status: 'waiting', detail: 'Wartet auf freien Slot (3 parallel).' });
    expect(lastStatus()).toBe('Job eingeplant. Maximal 3 Downloads gleichzeitig.');
    expect(job(1).pendingLaunchOptions).toMatchObject({ resume: true });
  });

  it.each<[string, Handler, string, string]>([
    [
      'answered false while its call runs',
      () => false,
      'loading',
      'Die fertige Datei wird bereits gespeichert – der Abbruch kam zu spät. Der Download wird abgeschlossen.',
    ],
    ['rejected', () => Promise.reject(new Error('x')), 'failed', 'Abbrechen ist fehlgeschlagen.'],
    ['answered true', () => true, 'canceled', 'Job abgebrochen.'],
  ])('cancels a running job whose cancel is %s', async (_, answer, status, said) => {
    runtime({ CancelDownloadRun: answer });
    q.store.addBatch([testJob(1)]);
    await flush();
    await q.store.cancel(1);
    expect([job(1).status, lastStatus()]).toEqual([status, said]);
  });

  it('keeps the file a refused cancel came too late for, and ends finished saying so', async () => {
    runtime({ CancelDownloadRun: () => false });
    q.store.addBatch([testJob(1)]);
    await flush();
    await q.store.cancel(1);
    expect(job(1).history.at(-1)).toBe('Abbruch kam zu spät: Die fertige Datei wurde bereits gespeichert');
    expect(lastStatus()).not.toContain('bereits beendet');
    call(1).resolve({ success: true, message: 'Download abgeschlossen.', outcome: 'completed', files: [{ path: '/m/a.mkv' }] });
    await flush();
    expect(job(1).status).toBe('finished');
    expect(job(1).history).toContain('Abbruch kam zu spät: Die fertige Datei wurde bereits gespeichert');
  });

  it('says a job had ended only when its call answered before the refused stop', async () => {
    runtime({
      PauseDownloadRun: () => {
        call(1).resolve({ success: true, message: 'Download abgeschlossen.', outcome: 'completed' });
        return flush().then(() => false);
      },
    });
    q.store.addBatch([testJob(1)]);
    await flush();
    await q.store.pause(1);
    expect([job(1).status, lastStatus()]).toEqual(['finished', 'Der Job war bereits beendet und konnte nicht mehr pausiert werden.']);
    expect(job(1).history.join('|')).not.toContain('zu spät');
  });

  it('keeps a paused job whose partial download cannot be discarded yet', async () => {
    runtime({ DiscardDownloadPartial: () => false });
    q.store.addBatch([testJob(1, { status: 'paused', activeRunToken: 'r1' })]);
    await q.store.cancel(1);
    await q.store.remove(1);
    expect([job(1).status, lastStatus()]).toEqual(['paused', 'Download ist noch beschäftigt. Bitte kurz warten und erneut versuchen.']);
    expect(fake.callsOf('DiscardDownloadPartial')).toEqual([
      [1, 'r1'],
      [1, 'r1'],
    ]);
  });

  it('retries by hand from the first attempt, and keeps that plan when the cancelled run ends late', async () => {
    runtime({ CancelDownloadRun: () => true });
    q.store.addBatch([testJob(1, { attempt: 3 })]);
    await flush();
    await q.store.cancel(1);
    q.store.retry(1);
    expect(job(1)).toMatchObject({ status: 'waiting', attempt: 1, detail: 'Neu eingeplant' });
    call(1).resolve({ success: false, canceled: true, message: 'Download abgebrochen.', outcome: 'canceled' });
    await flush();
    // The late end of the cancelled run leaves the retry alone, which then launches.
    expect(job(1).status).toBe('loading');
    expect(pending).toHaveLength(2);
    expect(job(1).detail).toBe('Download wird erneut vorbereitet (Versuch 1/3)...');
  });
});

describe('actions on a group', () => {
  const group = (status: JobStatus, id: number, change: Partial<QueueJob> = {}) => testJob(id, { group: 'Liste', status, ...change });

  it('retries the failed and cancelled jobs that may be retried by hand', () => {
    runtime();
    q.store.setGates({ savedQueueReady: false });
    q.store.addBatch([
      group('failed', 1),
      group('canceled', 2),
      group('failed', 3, { sourceError: { code: 'DRM_PROTECTED', source: '', provider: 'generic', technicalDetails: '' } }),
      group('finished', 4),
      testJob(5, { status: 'failed' }),
    ]);
    q.store.retryGroup('Liste');
    expect(statuses()).toEqual(['1:waiting', '2:waiting', '3:failed', '4:finished', '5:failed']);
    expect(lastStatus()).toBe('Fehler/Abbrüche der Gruppe neu geplant: Liste');
  });

  it.each<['failed' | 'canceled' | 'finished', number, string]>([
    ['failed', 0, 'Keine fehlgeschlagenen Jobs zum Entfernen: Liste'],
    ['canceled', 1, '1 abgebrochener Job entfernt: Liste'],
    ['finished', 2, '2 abgeschlossene Jobs entfernt: Liste'],
  ])('removes the "%s" jobs of a group (%i)', (status, count, said) => {
    runtime();
    q.store.setGates({ savedQueueReady: false });
    q.store.addBatch([group('finished', 1), group('finished', 2), group('canceled', 3), testJob(4, { status: 'finished' })]);
    expect(q.store.removeFromGroup('Liste', status)).toHaveLength(count);
    expect(lastStatus()).toBe(said);
    expect(q.store.snapshot().some((j) => j.id === 4)).toBe(true);
  });

  it('cancels a whole group, running jobs through the back end', async () => {
    runtime({ CancelDownloadRun: () => true, DiscardDownloadPartial: () => true });
    q.store.addBatch([group('waiting', 1), group('waiting', 2), group('paused', 3)]);
    await flush();
    expect(await q.store.cancelGroup('Liste')).toBe(true);
    expect(statuses()).toEqual(['1:canceled', '2:canceled', '3:canceled']);
    expect(fake.callsOf('CancelDownloadRun').map(([id]) => id)).toEqual([1, 2]);
    expect(fake.callsOf('DiscardDownloadPartial').map(([id]) => id)).toEqual([3]);
    call(1).resolve({ success: false, canceled: true, message: 'Download abgebrochen.', outcome: 'canceled' });
    await flush();
    expect(job(1).status).toBe('canceled');
  });

  it('cancels nothing when a waiting job cannot be discarded, after discarding those before it', async () => {
    let n = 0;
    runtime({ DiscardDownloadPartial: () => ++n === 1 });
    q.store.setGates({ savedQueueReady: false });
    q.store.addBatch([group('waiting', 1), group('waiting', 2)]);
    expect(await q.store.cancelGroup('Liste')).toBe(false);
    expect(statuses()).toEqual(['1:waiting', '2:waiting']);
    expect(lastStatus()).toBe('Download ist noch beschäftigt. Bitte kurz warten und erneut versuchen.');
  });
});

describe('a queue of a thousand jobs', () => {
  it('merges five hundred progress events into a list of a thousand jobs', async () => {
    runtime();
    q.platform = 'linux';
    q.store.setGates({ savedQueueReady: false });
    q.store.addBatch(
      Array.from({ length: 1000 }, (_, i) => testJob(i + 1, { status: i < 2 ? 'loading' : 'waiting', activeRunToken: i < 2 ? `t${i + 1}` : '' })),
    );
    const started = performance.now();
    for (let p = 1; p <= 500; p += 1) q.store.handleProgressEvent({ jobId: 2, runToken: 't2', phase: 'downloading', status: 'loading', progress: p / 5 }, 'de');
    const perEvent = (performance.now() - started) / 500;
    expect(job(2).progress).toBe(99);
    expect(perEvent).toBeLessThan(5);
  });
});
