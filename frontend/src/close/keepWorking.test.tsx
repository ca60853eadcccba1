// @vitest-environment happy-dom
// "Weiterarbeiten" in the close dialog gives the close up: the downloads it
// paused go on and the status line no longer says that they are stopping.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import type { DownloadRequest, DownloadResult } from '../bridge/records';
import { queueStore } from '../queue/queueStore';
import { testJob } from '../queue/testJobs';
import { $, backEnd, button, click, deferred, freshPageForEachTest, mountPage, started, statusText, until } from '../testing/pageHarness';

freshPageForEachTest({ closing: false });

describe('keeping on working after a close', () => {
  it.each([
    ['de', 'Weiterarbeiten', 'Downloads werden vor dem Beenden angehalten …'],
    ['en', 'Keep working', 'Stopping downloads before quitting …'],
  ])('resumes the jobs the close paused and leaves the others as they were (%s)', async (language, keepWorking, stopping) => {
    const runs: Array<{ request: DownloadRequest; answer: ReturnType<typeof deferred<DownloadResult>> }> = [];
    const fake = backEnd({
      DownloadMedia: (request) => {
        const answer = deferred<DownloadResult>();
        runs.push({ request: request as DownloadRequest, answer });
        return answer.promise;
      },
      RespondToDownloadClose: () => true,
      CleanupIncompleteDownloads: () => 0,
    });
    mountPage({ libraryFolder: '/lib', language, languagePreference: 'manual' });
    // The start-up check has said its word before the close speaks.
    await started();
    // Two run (the parallel limit), one waits, one the user paused before.
    act(() => queueStore.update(() => [testJob(1), testJob(2), testJob(3), testJob(4, { status: 'paused', detail: 'vom Nutzer' })]));
    await until(() => expect(runs.map((r) => r.request.jobId)).toEqual([1, 2]));

    act(() => fake.emit('download-close-state', true));
    await until(() => expect(statusText()).toBe(stopping));
    act(() => {
      for (const run of runs) run.answer.resolve({ success: false, canceled: true, message: 'Download pausiert. KAVRIN wird beendet.', outcome: 'paused' } as DownloadResult);
    });
    await until(() => expect(queueStore.snapshot().map((j) => j.status)).toEqual(['paused', 'paused', 'paused', 'paused']));
    act(() => fake.emit('download-close-prompt', { id: 'close-1', kind: 'confirm' }));
    await until(() => $('[data-testid="close-dialog"]'));
    click(button(keepWorking, $('[data-testid="close-dialog"]')!));
    expect(fake.callsOf('RespondToDownloadClose')).toEqual([['close-1', false]]);
    // The answer has arrived once the dialog's buttons take clicks again.
    await until(() => button(keepWorking, $('[data-testid="close-dialog"]')!)?.disabled === false);
    act(() => fake.emit('download-close-state', false));
    await until(() => runs.length === 4 && statusText() !== stopping);

    expect($('[data-testid="close-dialog"]')).toBeNull();
    expect(statusText()).toBe(language === 'en' ? 'Quit canceled. The stopped downloads are resuming.' : 'Beenden abgebrochen. Die angehaltenen Downloads werden fortgesetzt.');
    // The two that ran go on where they stopped; the one that waited waits
    // for a slot; the one the user paused stays paused.
    expect(runs.slice(2).map((r) => r.request.jobId)).toEqual([1, 2]);
    expect([1, 2].map((id) => queueStore.job(id)!.history.at(-1))).toEqual(['Download fortgesetzt', 'Download fortgesetzt']);
    expect(queueStore.snapshot().map((j) => j.status)).toEqual(['loading', 'loading', 'waiting', 'paused']);
  }, 20_000);
});
