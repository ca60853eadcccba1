// The close: a closing window pauses every waiting job (no retry fires any
// more) and records the runs it stopped; a close given up lets them go on,
// the stopped downloads first.

import { cleanValue } from '../state/format';
import type { LaunchOptions } from './jobs';
import { closeGivenUpResumingText, HISTORY, launchOptionsFor, QUEUE_TEXTS, withHistory } from './queueRules';
import { QueueRecovery } from './queueRecovery';

export abstract class QueueClose extends QueueRecovery {
  // Jobs that a close paused (waiting ones with the launch they had planned,
  // running ones to resume): they go on when the close is given up.
  protected readonly pausedByClose = new Map<number, LaunchOptions | null>();
  // Of those, the ones that were running when the close came: they get the
  // slots back first when the close is given up, before any job that had
  // not started.
  protected readonly ranAtClose = new Set<number>();
  // What the jobs that had not started said before the close paused them.
  protected readonly detailBeforeClose = new Map<number, string>();

  /**
   * The window is closing: no automatic retry fires any more, and every
   * waiting job becomes a paused one that can be resumed later.
   */
  pauseWaitingForClose(): void {
    for (const timer of this.retryTimers.values()) clearTimeout(timer);
    this.retryTimers.clear();
    for (const job of this.jobs) {
      if (job.status !== 'waiting') continue;
      this.pausedByClose.set(job.id, job.pendingLaunchOptions ?? null);
      this.detailBeforeClose.set(job.id, job.detail);
    }
    this.update((jobs) =>
      jobs.some((j) => j.status === 'waiting')
        ? jobs.map((j) =>
            j.status === 'waiting'
              ? {
                  ...j,
                  status: 'paused',
                  progressPhase: 'paused',
                  retryNotBefore: 0,
                  pendingLaunchOptions: null,
                  detail: QUEUE_TEXTS.pausedForClose,
                }
              : j,
          )
        : jobs,
    );
    this.status(QUEUE_TEXTS.closing);
  }

  /**
   * The close was given up ("Weiterarbeiten"): the jobs it paused wait
   * again, in their queue order, to resume where they stopped; the
   * scheduler starts them as slots allow.
   */
  resumeAfterClose(): void {
    const held = new Map(this.pausedByClose);
    const ran = new Set(this.ranAtClose);
    const details = new Map(this.detailBeforeClose);
    this.pausedByClose.clear();
    this.ranAtClose.clear();
    this.detailBeforeClose.clear();
    const resumed = this.jobs.filter((j) => held.has(j.id) && j.status === 'paused' && !this.inFlight.has(j.id));
    // The downloads the close stopped go on first, in their order; the
    // jobs that had not started wait again behind them.
    const goingOn = resumed.filter((j) => ran.has(j.id));
    this.resumeFirst = new Set(goingOn.map((j) => j.id));
    if (resumed.length > 0) {
      const ids = new Set(resumed.map((j) => j.id));
      this.update((jobs) =>
        jobs.map((j) => {
          if (!ids.has(j.id)) return j;
          const line = ran.has(j.id) ? HISTORY.resumeQueued : (details.get(j.id) ?? j.detail);
          return {
            ...j,
            status: 'waiting',
            progressPhase: 'queued',
            retryNotBefore: 0,
            pendingLaunchOptions: held.get(j.id) ?? launchOptionsFor(j),
            detail: line,
            history: ran.has(j.id) ? withHistory(j.history, line) : j.history,
          };
        }),
      );
    }
    this.status(goingOn.length > 0 ? closeGivenUpResumingText(goingOn.map((j) => cleanValue(j.title))) : QUEUE_TEXTS.closeGivenUp);
  }

  protected pausedByCloseRun(id: number): void {
    this.pausedByClose.set(id, null);
    this.ranAtClose.add(id);
  }
}
