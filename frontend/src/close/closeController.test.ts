import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SavedQueueEntry } from '../bridge/records';
import { installFakeRuntime, removeFakeRuntime, type FakeRuntime, type Handler } from '../testing/fakeRuntime';
import { QueueStore } from '../queue/queueStore';
import { testJob, testQueue, type TestQueue } from '../queue/testJobs';
import { CloseController } from './closeController';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('close prompts', () => {
  afterEach(() => removeFakeRuntime());

  it('holds the launches while closing, sends the answer once, and refuses a second while sending', async () => {
    const answers: unknown[][] = [];
    let release: (taken: boolean) => void = () => {};
    installFakeRuntime({
      RespondToDownloadClose: (...args: unknown[]) => {
        answers.push(args);
        return new Promise<boolean>((resolve) => (release = resolve));
      },
    });
    const queue = new QueueStore();
    const closer = new CloseController(queue);
    closer.handleState(true);
    expect(queue.launchesAllowed()).toBe(false);
    expect(closer.snapshot()).toMatchObject({ closing: true, prompt: { id: '' } });
    closer.handlePrompt({ id: 'close-1', kind: 'confirm' });
    closer.answer(true);
    closer.answer(false);
    expect(answers).toEqual([['close-1', true]]);
    release(false);
    await settle();
    expect(closer.snapshot()).toMatchObject({ sending: false, failed: true });
    closer.handlePrompt({ id: 'close-2', kind: 'error' });
    closer.answer(true); // an error prompt is always answered no
    expect(answers[1]).toEqual(['close-2', false]);
    closer.handleState(false);
    expect(closer.snapshot().closing).toBe(false);
    expect(queue.launchesAllowed()).toBe(true);
  });

  it('pauses every waiting job when the close begins, with no automatic retry left to fire', async () => {
    vi.useFakeTimers();
    try {
      const fake = installFakeRuntime({ DownloadMedia: () => new Promise(() => {}), CleanupIncompleteDownloads: () => 0 });
      const q = testQueue();
      const closer = new CloseController(q.store);
      q.store.update(() => [testJob(1, { status: 'waiting', retryNotBefore: Date.now() + 12_000 }), testJob(2, { status: 'finished' })]);
      closer.handleState(true);
      expect(q.store.snapshot().map((j) => [j.status, j.progressPhase, j.detail, j.pendingLaunchOptions, j.retryNotBefore])).toEqual([
        ['paused', 'paused', 'Vor dem Beenden pausiert. Kann fortgesetzt werden.', null, 0],
        ['finished', '', 'Download wird vorbereitet…', { retry: false }, 0],
      ]);
      expect(q.statuses.at(-1)).toBe('Downloads werden vor dem Beenden angehalten …');
      // No retry fires while the close runs.
      await vi.advanceTimersByTimeAsync(20_000);
      expect(fake.callsOf('DownloadMedia')).toHaveLength(0);
      expect(q.store.job(1)?.status).toBe('paused');
      // Giving up the close lets the job it paused go on, at once.
      closer.handleState(false);
      await vi.advanceTimersByTimeAsync(0);
      expect(fake.callsOf('DownloadMedia').map(([r]) => (r as { jobId: number }).jobId)).toEqual([1]);
      expect(q.statuses.at(-1)).not.toBe('Downloads werden vor dem Beenden angehalten …');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the close snapshot', () => {
  let pendingLaunch: (() => void) | null;
  let loaded: boolean;
  let q: TestQueue;
  let fake: FakeRuntime;
  let closer: CloseController;

  function setUp(submit: Handler = () => null) {
    pendingLaunch = null;
    loaded = true;
    fake = installFakeRuntime({
      DownloadMedia: () =>
        new Promise(
          (resolve) =>
            (pendingLaunch = () => resolve({ success: false, canceled: true, message: 'Download pausiert. KAVRIN wird beendet.', outcome: 'paused' })),
        ),
      CleanupIncompleteDownloads: () => 0,
      SubmitQueueCloseSnapshot: submit,
      RespondToDownloadClose: () => true,
    });
    q = testQueue();
    closer = new CloseController(q.store, { snapshot: () => ({ loaded }) });
  }

  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    removeFakeRuntime();
  });

  it('waits for a launch still settling, then sends every job as a saved entry', async () => {
    setUp();
    q.store.update(() => [
      testJob(1),
      testJob(2, { status: 'failed', sourceError: { code: 'GEO_BLOCKED', source: 'x', provider: 'generic', technicalDetails: 'HTTP 451', retryable: false } }),
    ]);
    await vi.advanceTimersByTimeAsync(0);
    expect(q.store.launchesInFlight()).toBe(1);
    closer.handleState(true);
    closer.handlePrompt({ id: 'close-1', kind: 'snapshot', saveQueue: true });
    await vi.advanceTimersByTimeAsync(500);
    expect(fake.callsOf('SubmitQueueCloseSnapshot')).toHaveLength(0);
    pendingLaunch!();
    await vi.advanceTimersByTimeAsync(25);
    const [[id, entries]] = fake.callsOf('SubmitQueueCloseSnapshot') as [[string, SavedQueueEntry[]]];
    expect(id).toBe('close-1');
    expect(entries.map((e) => [e.id, e.status, e.request.runToken, e.request.analysisValidated, e.sourceError?.technicalDetails])).toEqual([
      [1, 'paused', '', false, undefined],
      [2, 'failed', '', false, ''],
    ]);
    expect(fake.callsOf('RespondToDownloadClose')).toHaveLength(0);
    // The dialog stays busy while the back end works on the snapshot.
    expect(closer.snapshot()).toMatchObject({ closing: true, prompt: { id: 'close-1', kind: 'snapshot' } });
  });

  it.each([
    ['a launch that never settles', () => {}],
    ['a saved queue never loaded', () => (loaded = false)],
    ['an enqueue that never ends', () => q.store.enqueueStarted()],
  ])('answers no after ten seconds of %s', async (_name, hold) => {
    setUp();
    q.store.update(() => [testJob(1)]);
    await vi.advanceTimersByTimeAsync(0);
    if (_name !== 'a launch that never settles') pendingLaunch!();
    await vi.advanceTimersByTimeAsync(0);
    hold();
    closer.handlePrompt({ id: 'close-2', kind: 'snapshot' });
    await vi.advanceTimersByTimeAsync(9_900);
    expect(fake.callsOf('RespondToDownloadClose')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(200);
    expect(fake.callsOf('RespondToDownloadClose')).toEqual([['close-2', false]]);
    expect(fake.callsOf('SubmitQueueCloseSnapshot')).toHaveLength(0);
  });

  it('answers no when the back end refuses the list', async () => {
    setUp(() => {
      throw new Error('Ungültige gespeicherte Downloadparameter');
    });
    closer.handlePrompt({ id: 'close-3', kind: 'snapshot' });
    await vi.advanceTimersByTimeAsync(50);
    expect(fake.callsOf('SubmitQueueCloseSnapshot')).toHaveLength(1);
    expect(fake.callsOf('RespondToDownloadClose')).toEqual([['close-3', false]]);
  });
});

describe('a page busy past its question', () => {
  afterEach(() => removeFakeRuntime());

  it('shows the question the back end asks now instead of staying on "pausing"', async () => {
    installFakeRuntime({
      SubmitQueueCloseSnapshot: () => {
        throw new Error('Die Warteschleifen-Anfrage ist nicht mehr aktuell');
      },
      RespondToDownloadClose: () => false,
      GetDownloadClosePrompt: () => ({ id: 'close-7', kind: 'confirm', saveQueue: true }),
    });
    const closer = new CloseController(new QueueStore());
    closer.handleState(true);
    closer.handlePrompt({ id: 'close-6', kind: 'snapshot', saveQueue: true });
    await vi.waitFor(() => expect(closer.snapshot().prompt.id).toBe('close-7'));
    expect(closer.snapshot()).toMatchObject({ closing: true, prompt: { kind: 'confirm' }, sending: false, failed: false });
  });
});

describe('a prompt pending when the page starts', () => {
  afterEach(() => removeFakeRuntime());

  it('is shown, unless a close message arrived since the page asked', async () => {
    let answer: (prompt: unknown) => void = () => {};
    const fake = installFakeRuntime({ GetDownloadClosePrompt: () => new Promise((resolve) => (answer = resolve)) });
    const closer = new CloseController(new QueueStore());
    const stop = closer.start();
    answer({ id: 'close-4', kind: 'confirm', saveQueue: true });
    await settle();
    expect(closer.snapshot()).toMatchObject({ closing: true, prompt: { id: 'close-4', kind: 'confirm', saveQueue: true } });
    stop();

    const later = new CloseController(new QueueStore());
    const stopLater = later.start();
    fake.emit('download-close-state', false);
    answer({ id: 'close-5', kind: 'confirm' });
    await settle();
    expect(later.snapshot().closing).toBe(false);
    stopLater();
  });
});
