// @vitest-environment happy-dom
// "Weiterarbeiten" in the close dialog gives the close up: the downloads it
// paused go on and the status line no longer says that they are stopping.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import type { DownloadRequest, DownloadResult } from '../bridge/records';
import { queueStore } from '../queue/queueStore';
import { testJob } from '../queue/testJobs';
import { $, backEnd, button, click, deferred, freshPageForEachTest, mountPage, settle, started, statusText, until } from '../testing/pageHarness';

freshPageForEachTest({ closing: false });

describe('keeping on working after a close', () => {
  it.each([
    ['de', 'Weiterarbeiten', 'Downloads werden vor dem Beenden angehalten …', 'Beenden abgebrochen. Fortgesetzt: „Video 1“, „Video 2“'],
    ['en', 'Keep working', 'Stopping downloads before quitting …', 'Quit canceled. Resuming: “Video 1”, “Video 2”'],
  ])(
    'gives the slots back to the downloads the close stopped, in their order (%s)',
    async (language, keepWorking, stopping, resuming) => {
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
      // Two videos run (the parallel limit); one the user paused before.
      act(() =>
        queueStore.update(() => [testJob(1, { title: 'Video 1' }), testJob(2, { title: 'Video 2' }), testJob(4, { status: 'paused', detail: 'vom Nutzer' })]),
      );
      await until(() => expect(runs.map((r) => r.request.jobId)).toEqual([1, 2]));
      // Two episodes are added later, ahead of them in the list; they wait for a slot.
      act(() => queueStore.addBatch([testJob(5, { title: 'Folge 1', group: 'Podcast' }), testJob(6, { title: 'Folge 2', group: 'Podcast' })]));
      await settle();
      expect(runs).toHaveLength(2);

      act(() => fake.emit('download-close-state', true));
      await until(() => expect(statusText()).toBe(stopping));
      act(() => {
        for (const run of runs)
          run.answer.resolve({ success: false, canceled: true, message: 'Download pausiert. KAVRIN wird beendet.', outcome: 'paused' } as DownloadResult);
      });
      const statuses = () => Object.fromEntries(queueStore.snapshot().map((j) => [j.id, j.status]));
      await until(() => expect(statuses()).toEqual({ 1: 'paused', 2: 'paused', 4: 'paused', 5: 'paused', 6: 'paused' }));
      act(() => fake.emit('download-close-prompt', { id: 'close-1', kind: 'confirm' }));
      await until(() => $('[data-testid="close-dialog"]'));
      click(button(keepWorking, $('[data-testid="close-dialog"]')!));
      expect(fake.callsOf('RespondToDownloadClose')).toEqual([['close-1', false]]);
      // The answer has arrived once the dialog's buttons take clicks again.
      await until(() => button(keepWorking, $('[data-testid="close-dialog"]')!)?.disabled === false);
      act(() => fake.emit('download-close-state', false));
      await until(() => runs.length === 4 && statusText() !== stopping);
      await settle();

      expect($('[data-testid="close-dialog"]')).toBeNull();
      // The status names the downloads that go on.
      expect(statusText()).toBe(resuming);
      // The two that ran go on where they stopped, first; the episodes that
      // had not started keep waiting and say what they said before; the one
      // the user paused stays paused.
      expect(runs.slice(2).map((r) => r.request.jobId)).toEqual([1, 2]);
      expect([1, 2].map((id) => queueStore.job(id)!.history.at(-1))).toEqual(['Download fortgesetzt', 'Download fortgesetzt']);
      expect(statuses()).toEqual({ 1: 'loading', 2: 'loading', 4: 'paused', 5: 'waiting', 6: 'waiting' });
      expect([5, 6].map((id) => queueStore.job(id)!.detail)).toEqual(['Download wird vorbereitet…', 'Download wird vorbereitet…']);
      // Once a resumed download ends, the next waiting job takes its slot.
      act(() =>
        runs[2].answer.resolve({
          success: true,
          outputDir: '/lib/Einzeltitel/Video',
          files: [{ path: '/lib/Einzeltitel/Video/Video 1.mp4' }],
          outcome: 'completed',
        } as DownloadResult),
      );
      await until(() => expect(runs.map((r) => r.request.jobId)).toEqual([1, 2, 1, 2, 5]));
    },
    20_000,
  );
});
