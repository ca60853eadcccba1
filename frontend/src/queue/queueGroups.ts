// The queue's actions on a whole group (retry, remove by state, cancel all,
// restart the restored jobs), apart from the scheduler: they change the
// list and reach the store's run tables only through GroupQueue.
import { namedTwin } from '../i18n';
import { isRunning, MAX_ATTEMPTS, type QueueJob } from './jobs';
import { canRestartFromBeginning, groupEnglish, HISTORY, mayRetryByHand, QUEUE_TEXTS, REMOVAL_WORDS, withHistory, type RemovableStatus } from './queueRules';

/** What the group actions need of the store. */
export interface GroupQueue {
  snapshot(): readonly QueueJob[];
  update(change: (jobs: readonly QueueJob[]) => readonly QueueJob[]): void;
  isInFlight(id: number): boolean;
  launchesAllowed(): boolean;
  discard(id: number): Promise<boolean>;
  /** Drops the jobs' retry timers, with `run` also their last run tokens. */
  forget(ids: Iterable<number>, run: boolean): void;
  /** The jobs are being cancelled: no retry, a cancel intent, no launch in flight for those not running. */
  markCancelling(ids: ReadonlySet<number>): void;
  /** Asks the back end to stop the running jobs. */
  stopRunning(jobs: readonly QueueJob[]): void;
  status(text: string): void;
}

function groupJobs(queue: GroupQueue, group: string): QueueJob[] {
  return queue.snapshot().filter((j) => j.group === group);
}

/** "Fehler/Abbruch erneut versuchen". */
export function retryGroup(queue: GroupQueue, group: string): void {
  const ids = new Set(
    groupJobs(queue, group)
      .filter(mayRetryByHand)
      .map((j) => j.id),
  );
  queue.forget(ids, false);
  queue.update((jobs) =>
    jobs.map((j) =>
      ids.has(j.id)
        ? {
            ...j,
            status: 'waiting',
            progress: 0,
            attempt: 1,
            maxAttempts: MAX_ATTEMPTS,
            lastError: '',
            sourceError: null,
            retryNotBefore: 0,
            pendingLaunchOptions: { retry: true, attempt: 1 },
            detail: HISTORY.groupRetried,
            history: withHistory(j.history, HISTORY.groupRetried, false),
          }
        : j,
    ),
  );
  queue.status(namedTwin('Fehler/Abbrüche der Gruppe neu geplant: ', 'Group failures/cancellations scheduled again: ', group, groupEnglish(group)));
}

/** "Fehlgeschlagene entfernen", "Abgebrochene entfernen", "Abgeschlossene entfernen"; answers the removed ids. */
export function removeFromGroup(queue: GroupQueue, group: string, status: RemovableStatus): number[] {
  const ids = groupJobs(queue, group)
    .filter((j) => j.status === status)
    .map((j) => j.id);
  const gone = new Set(ids);
  queue.forget(ids, true);
  if (ids.length > 0) queue.update((jobs) => jobs.filter((j) => !gone.has(j.id)));
  const words = REMOVAL_WORDS[status];
  const en = groupEnglish(group);
  if (ids.length === 0) queue.status(namedTwin(words.none[0], words.none[1], group, en));
  else if (ids.length === 1) queue.status(namedTwin(words.one[0], words.one[1], group, en));
  else queue.status(namedTwin(`${ids.length}${words.many[0]}`, `${ids.length}${words.many[1]}`, group, en));
  return ids;
}

/**
 * "Alles abbrechen" after its confirmation. Answers whether the
 * confirmation may close: false when a partial download could not be
 * discarded (nothing is cancelled then).
 */
export async function cancelGroup(queue: GroupQueue, group: string): Promise<boolean> {
  const affected = groupJobs(queue, group).filter((j) => isRunning(j) || j.status === 'waiting' || j.status === 'paused');
  if (affected.length === 0) return true;
  for (const job of affected) {
    if (job.status === 'waiting' || job.status === 'paused') {
      if (!(await queue.discard(job.id))) return false;
    }
  }
  const ids = new Set(affected.map((j) => j.id));
  const running = queue.snapshot().filter((j) => ids.has(j.id) && isRunning(j));
  queue.markCancelling(ids);
  queue.update((jobs) =>
    jobs.map((j) =>
      ids.has(j.id)
        ? {
            ...j,
            status: 'canceled',
            progressPhase: 'canceled',
            pendingLaunchOptions: null,
            detail: QUEUE_TEXTS.userCancelled,
            history: withHistory(j.history, HISTORY.cancelled),
          }
        : j,
    ),
  );
  queue.stopRunning(running);
  queue.status(namedTwin('Alle aktiven Jobs der Gruppe wurden abgebrochen: ', 'All active jobs in the group were canceled: ', group, groupEnglish(group)));
  return true;
}

/** "Pausierte neu starten": the group's restored jobs start again from the beginning. */
export function restartGroup(queue: GroupQueue, group: string): void {
  if (!queue.launchesAllowed()) return;
  const ids = new Set(
    groupJobs(queue, group)
      .filter((j) => canRestartFromBeginning(j, queue.isInFlight(j.id)))
      .map((j) => j.id),
  );
  queue.forget(ids, false);
  queue.update((jobs) =>
    jobs.map((j) =>
      ids.has(j.id)
        ? {
            ...j,
            status: 'waiting',
            progress: 0,
            progressKnown: false,
            progressPhase: 'queued',
            retryNotBefore: 0,
            detail: HISTORY.restartQueued,
            history: withHistory(j.history, HISTORY.restartQueued, false),
            pendingLaunchOptions: { resume: false, preserveProgress: false, retry: true, attempt: 1 },
          }
        : j,
    ),
  );
  queue.status(namedTwin('Gruppe eingeplant: ', 'Group scheduled: ', group, groupEnglish(group)));
}
