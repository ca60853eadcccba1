// The queue's texts (status line and job history) and the rules on one job
// that the store, the group actions and the views share.
import { sourceErrorIsRetryable } from '../analysis/sourceErrors';
import { twin } from '../i18n';
import type { JobStatus, LaunchOptions, QueueJob } from './jobs';

export const QUEUE_TEXTS = {
  noBackend: twin('Download-Backend ist in diesem Modus nicht verfügbar.', 'The download backend is not available in this mode.'),
  missingParameters: 'Downloadparameter fehlen.',
  busy: twin('Download ist noch beschäftigt. Bitte kurz warten und erneut versuchen.', 'The download is still busy. Please wait a moment and try again.'),
  alreadyRunning: 'Dieser Job läuft bereits.',
  paused: 'Job pausiert.',
  pauseTooLate: 'Der Job war bereits beendet und konnte nicht mehr pausiert werden.',
  pauseFailed: 'Pausieren ist fehlgeschlagen.',
  cancelled: 'Job abgebrochen.',
  waitingCancelled: 'Wartender Job abgebrochen.',
  cancelTooLate: 'Der Job war bereits beendet und konnte nicht mehr abgebrochen werden.',
  cancelFailed: 'Abbrechen ist fehlgeschlagen.',
  retried: 'Job erneut eingeplant.',
  removed: 'Job entfernt.',
  folderFailed: 'Ordner konnte nicht geöffnet werden.',
  downloadCancelled: 'Download abgebrochen.',
  pausedDetail: twin('Download pausiert. Kann fortgesetzt werden.', 'Download paused. Can be resumed.'),
  userCancelled: twin('Vom Nutzer abgebrochen', 'Canceled by the user'),
  pausedForClose: twin('Vor dem Beenden pausiert. Kann fortgesetzt werden.', 'Paused before quitting. Can be resumed.'),
  closing: twin('Downloads werden vor dem Beenden angehalten …', 'Stopping downloads before quitting …'),
  closeGivenUp: twin('Beenden abgebrochen. KAVRIN bleibt geöffnet.', 'Quit canceled. KAVRIN stays open.'),
} as const;

/**
 * The status after a given-up close: the downloads it stopped, by name, go
 * on (two names at most, then how many more, so the line stays short).
 */
export function closeGivenUpResumingText(names: readonly string[]): string {
  const shown = names.slice(0, 2).map((n) => `„${n}“`);
  const more = names.length - shown.length;
  const de = `Beenden abgebrochen. Fortgesetzt: ${shown.join(', ')}${more > 0 ? ` und ${more} weitere` : ''}`;
  const en = `Quit canceled. Resuming: ${shown.map((n) => `“${n.slice(1, -1)}”`).join(', ')}${more > 0 ? ` and ${more} more` : ''}`;
  return twin(de, en);
}

export const HISTORY = {
  finished: 'Download abgeschlossen',
  skipped: twin('Datei bereits vorhanden. Download übersprungen.', 'File already exists. Download skipped.'),
  paused: twin('Pausiert vom Nutzer', 'Paused by the user'),
  cancelled: QUEUE_TEXTS.userCancelled,
  failed: twin('Download fehlgeschlagen', 'Download failed'),
  missing: twin('Downloadparameter fehlen', 'Download parameters are missing'),
  started: twin('Download gestartet', 'Download started'),
  resumed: twin('Download fortgesetzt', 'Download resumed'),
  waitingForSlot: twin('Wartet auf freien Slot', 'Waiting for a free slot'),
  resumeQueued: twin('Nach abgebrochenem Beenden zum Fortsetzen eingeplant', 'Scheduled to resume after quitting was canceled'),
  retried: twin('Erneut eingeplant', 'Scheduled again'),
  groupRetried: twin('Über Gruppenaktion erneut eingeplant', 'Scheduled again by a group action'),
  cancelFailed: twin('Abbrechen fehlgeschlagen', 'Canceling failed'),
  restartQueued: twin('Zum Neustart von vorne eingeplant', 'Queued to start again from the beginning'),
} as const;

export function withHistory(history: readonly string[], line: string, unlessLast = true): string[] {
  if (unlessLast && history[history.length - 1] === line) return [...history];
  return [...history, line];
}

export function whole(value: unknown, fallback: number): number {
  const n = typeof value === 'number' ? Math.floor(value) : Number.NaN;
  return Number.isFinite(n) && n > 0 ? n : fallback;
}

/** Launch options for starting a job by hand (resume a paused one, otherwise a new attempt). */
export function launchOptionsFor(job: QueueJob): LaunchOptions {
  const resume = job.status === 'paused' && !job.restartFromBeginning;
  return {
    retry: job.restartFromBeginning || job.status === 'failed' || job.status === 'canceled',
    attempt: whole(job.attempt, 1),
    resume,
    preserveProgress: resume,
  };
}

/** Every "Abgebrochen" job; a "Fehler" job without a source error or whose error may be retried. */
export function mayRetryByHand(job: QueueJob): boolean {
  if (job.status === 'canceled') return true;
  if (job.status !== 'failed') return false;
  return !job.sourceError || sourceErrorIsRetryable(job.sourceError);
}

/** A job that "Abbrechen" applies to: one that runs, waits or is paused. */
export function isCancellable(job: QueueJob): boolean {
  return job.status === 'loading' || job.status === 'processing' || job.status === 'waiting' || job.status === 'paused';
}

/**
 * Whether cancelling the job throws away what it downloaded: a running or
 * paused job, or a waiting one that already got part of its file. Such a
 * cancel is asked about first, from the row and from the job dialog alike;
 * a job that has nothing yet is cancelled at once (and can be tried again).
 */
export function cancelLosesProgress(job: QueueJob): boolean {
  if (job.status === 'loading' || job.status === 'processing' || job.status === 'paused') return true;
  return job.status === 'waiting' && (job.progress > 0 || job.pendingLaunchOptions?.resume === true);
}

/** A restored job that can only start again from the beginning. */
export function canRestartFromBeginning(job: QueueJob, inFlight: boolean): boolean {
  return job.status === 'paused' && job.restartFromBeginning && (job.request?.url ?? '').trim() !== '' && !inFlight;
}

/** The job states a group action removes. */
export type RemovableStatus = Extract<JobStatus, 'failed' | 'canceled' | 'finished'>;

export const REMOVAL_WORDS: Record<RemovableStatus, { one: [string, string]; many: [string, string]; none: [string, string] }> = {
  failed: {
    one: ['1 fehlgeschlagener Job entfernt: ', '1 failed job removed: '],
    many: [' fehlgeschlagene Jobs entfernt: ', ' failed jobs removed: '],
    none: ['Keine fehlgeschlagenen Jobs zum Entfernen: ', 'No failed jobs to remove: '],
  },
  canceled: {
    one: ['1 abgebrochener Job entfernt: ', '1 canceled job removed: '],
    many: [' abgebrochene Jobs entfernt: ', ' canceled jobs removed: '],
    none: ['Keine abgebrochenen Jobs zum Entfernen: ', 'No canceled jobs to remove: '],
  },
  finished: {
    one: ['1 abgeschlossener Job entfernt: ', '1 completed job removed: '],
    many: [' abgeschlossene Jobs entfernt: ', ' completed jobs removed: '],
    none: ['Keine abgeschlossenen Jobs zum Entfernen: ', 'No completed jobs to remove: '],
  },
};

/** The group of single links has an English name; every other group is the user's playlist. */
export function groupEnglish(group: string): string {
  return group === 'Direktdownloads' ? 'Direct downloads' : group;
}
