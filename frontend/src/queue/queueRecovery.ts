// The list kept across a crash of the page: when the page's process ends,
// the window loads the page again while the back end goes on; the page
// loaded then continues from the list the window kept for it, following
// each run that was under way to its end.

import type { AwaitedDownloadRun, DownloadRequest, DownloadedFile } from '../bridge/records';
import { call, hasMethod, runtime } from '../bridge/runtime';
import { twin } from '../i18n';
import { isJobStatus, isRunning, type QueueJob } from './jobs';
import { whole, withHistory } from './queueRules';
import { QueueScheduler } from './queueScheduler';

/** A run the back end did not know when the page came back: the job goes back in line. */
export const REQUEUED_AFTER_CRASH = twin('Nach einem Absturz der Anzeige erneut eingeplant.', 'Scheduled again after the display crashed.');

export abstract class QueueRecovery extends QueueScheduler {
  // ---- The list kept by the window ------------------------------------------
  // When the page's process ends, the window loads the page again while the
  // back end goes on; the page loaded then continues from the list the
  // window kept for it (recover). Kept once per turn after any change that
  // is more than a run's progress, from the moment the list is the page's
  // own (the saved queue loaded).
  protected keeping = false;
  protected keepPending = false;

  startKeeping(): void {
    this.keeping = true;
    this.keepSoon();
  }

  protected keepSoon(): void {
    if (!this.keeping || this.keepPending || typeof runtime()?.window.keepState !== 'function') return;
    this.keepPending = true;
    queueMicrotask(() => {
      this.keepPending = false;
      runtime()?.window.keepState?.(JSON.stringify({ jobs: this.jobs }));
    });
  }

  /**
   * Continues from the list kept for this page: each run that was under
   * way is followed to its end (its progress events merge again), a retry
   * keeps its time, and waiting jobs wait for the scheduler as before.
   */
  recover(jobs: readonly QueueJob[]): void {
    this.replaceJobs(jobs);
    const now = Date.now();
    for (const job of jobs) {
      if (isRunning(job) && job.activeRunToken) void this.follow(job);
      else if (job.status === 'waiting' && (job.retryNotBefore || 0) > now) this.startRetryTimer(job.id, job.retryNotBefore);
    }
  }

  protected async follow(job: QueueJob): Promise<void> {
    const id = job.id;
    const token = job.activeRunToken;
    const sent: DownloadRequest = { ...job.request, runToken: token };
    this.inFlight.set(id, token);
    this.lastToken.set(id, token);
    let answer: AwaitedDownloadRun | null = null;
    if (hasMethod('AwaitDownloadRun')) {
      try {
        answer = await call('AwaitDownloadRun', id, token);
      } catch (error) {
        await this.settleRun(id, token, sent, Promise.reject(error));
        return;
      }
    }
    if (answer?.known && answer.result) {
      await this.settleRun(id, token, sent, Promise.resolve(answer.result));
      return;
    }
    // The back end never saw this run (the page ended before its call went
    // out) or has forgotten it: the job goes back in line and goes on from
    // what its staging folder still holds.
    if (this.inFlight.get(id) === token) this.inFlight.delete(id);
    this.patch(id, (j) => ({
      status: 'waiting',
      progressPhase: 'queued',
      activeRunToken: '',
      detail: REQUEUED_AFTER_CRASH,
      retryNotBefore: 0,
      pendingLaunchOptions: { retry: false, attempt: whole(j.attempt, 1), resume: true, preserveProgress: false },
      history: withHistory(j.history, REQUEUED_AFTER_CRASH),
    }));
  }

  // The files of finished jobs that an earlier run (or the page before this
  // one) published: the library judges them by its first listing already.
  protected readonly earlierFiles = new WeakSet<readonly DownloadedFile[]>();

  /** Whether a finished job's files come from the restored queue, not from a download of this page. */
  fromEarlierRun(files: readonly DownloadedFile[]): boolean {
    return this.earlierFiles.has(files);
  }

  /** The restored saved queue in place of the list. */
  replaceJobs(jobs: readonly QueueJob[]): void {
    for (const timer of this.retryTimers.values()) clearTimeout(timer);
    this.retryTimers.clear();
    for (const job of jobs) if (job.status === 'finished' && job.files) this.earlierFiles.add(job.files);
    this.update(() => [...jobs]);
  }
}

/**
 * The job list the window kept for this page when the page before it ended
 * (see QueueStore.recover); null when there is none, as at every start of
 * the program.
 */
export async function keptJobs(): Promise<QueueJob[] | null> {
  const read = runtime()?.window.keptState;
  if (typeof read !== 'function') return null;
  try {
    const text = await read();
    if (typeof text !== 'string' || text === '') return null;
    const kept: unknown = JSON.parse(text);
    const jobs = (kept as { jobs?: unknown } | null)?.jobs;
    if (!Array.isArray(jobs)) return null;
    return jobs.filter(
      (j): j is QueueJob => typeof j === 'object' && j !== null && typeof j.id === 'number' && typeof j.status === 'string' && isJobStatus(j.status),
    );
  } catch {
    return null;
  }
}
