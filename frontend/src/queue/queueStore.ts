// The download queue lives in these files, outside React (like the analysis
// controller): the job list, the scheduler with its parallel limit, a run
// token per launch, the progress events, automatic retries and the user's
// actions on jobs and groups. The back end runs one job per DownloadMedia
// call; everything else about the queue is decided here. React only
// subscribes to the list.
//
// The queue is built in layers, each on the one before: its state
// (queueCore.ts), the scheduler and attempts (queueScheduler.ts), the list
// kept across a crash (queueRecovery.ts), the close (queueClose.ts), and
// here the user's actions on jobs and groups.

import { useSyncExternalStore } from 'react';
import { revealInFileManager } from '../bridge/reveal';
import { bridgeErrorDetails, call, hasMethod } from '../bridge/runtime';
import { errorMessage } from '../state/checks';
import { cleanValue } from '../state/format';
import { namedTwin } from '../i18n';
import { MAX_ATTEMPTS, YT_DLP_ADAPTER, isRunning, type QueueJob } from './jobs';
import type { LibraryItem } from '../library/libraryItems';
import { libraryItemOfJob } from './libraryMatch';
import { isMissing } from '../library/missingFiles';
import { cancelGroup, removeFromGroup, restartGroup, retryGroup } from './queueGroups';
import { HISTORY, launchOptionsFor, QUEUE_TEXTS, withHistory, type RemovableStatus } from './queueRules';
import { QueueClose } from './queueClose';
import type { QueueGates } from './queueCore';

export { gatesOpen, type QueueGates, type QueueHost } from './queueCore';
export { keptJobs, REQUEUED_AFTER_CRASH } from './queueRecovery';

/** "Datei nicht mehr vorhanden: clip". */
function fileGoneStatus(name: string): string {
  return namedTwin('Datei nicht mehr vorhanden: ', 'File no longer there: ', cleanValue(name));
}

export class QueueStore extends QueueClose {
  // ---- Actions on one job ---------------------------------------------

  /** "Starten", "Fortsetzen", "Neu starten". */
  start(id: number): void {
    const job = this.job(id);
    // While a gate is closed nothing starts, not even later: the job stays as it is.
    if (!job || !this.launchesAllowed()) return;
    if (isRunning(job)) {
      this.status(QUEUE_TEXTS.alreadyRunning);
      return;
    }
    if (this.inFlight.has(id)) {
      this.status(QUEUE_TEXTS.busy);
      return;
    }
    this.clearRetryTimer(id);
    const options = launchOptionsFor(job);
    const limit = this.limit();
    if (this.jobs.filter(isRunning).length >= limit) {
      this.patch(id, (j) => ({
        status: 'waiting',
        detail: `Wartet auf freien Slot (${limit} parallel).`,
        retryNotBefore: 0,
        pendingLaunchOptions: options,
        history: withHistory(j.history, HISTORY.waitingForSlot, false),
      }));
      this.status(`Job eingeplant. Maximal ${limit} Downloads gleichzeitig.`);
      return;
    }
    void this.launch(id, undefined, options);
  }

  private pauseMethod(): 'PauseDownloadRun' | 'PauseDownload' | null {
    return hasMethod('PauseDownloadRun') ? 'PauseDownloadRun' : hasMethod('PauseDownload') ? 'PauseDownload' : null;
  }

  private cancelMethod(): 'CancelDownloadRun' | 'CancelDownload' | null {
    return hasMethod('CancelDownloadRun') ? 'CancelDownloadRun' : hasMethod('CancelDownload') ? 'CancelDownload' : null;
  }

  private markPaused(id: number, unlessLast: boolean): void {
    this.patch(id, (j) => ({
      status: 'paused',
      progressPhase: 'paused',
      detail: QUEUE_TEXTS.pausedDetail,
      history: withHistory(j.history, HISTORY.paused, unlessLast),
    }));
  }

  /** "Pausieren". */
  async pause(id: number): Promise<void> {
    const job = this.job(id);
    if (!job) return;
    const method = this.pauseMethod();
    if (job.adapter === YT_DLP_ADAPTER && isRunning(job) && method) {
      this.stopIntent.set(id, 'pause');
      const token = this.tokenOf(job);
      try {
        const stopped = method === 'PauseDownloadRun' ? await call('PauseDownloadRun', id, token) : await call('PauseDownload', id);
        if (stopped === true) {
          this.markPaused(id, true);
          this.status(QUEUE_TEXTS.paused);
        } else {
          this.stopIntent.delete(id);
          this.refusedStop(id, token, 'pause');
        }
      } catch {
        this.stopIntent.delete(id);
        this.status(QUEUE_TEXTS.pauseFailed);
      }
      return;
    }
    this.markPaused(id, false);
    this.status(QUEUE_TEXTS.paused);
  }

  /** "Erneut versuchen": a new first attempt. */
  retry(id: number): void {
    if (!this.job(id)) return;
    this.clearRetryTimer(id);
    this.patch(id, (j) => ({
      status: 'waiting',
      progress: 0,
      detail: 'Neu eingeplant',
      attempt: 1,
      maxAttempts: MAX_ATTEMPTS,
      lastError: '',
      sourceError: null,
      retryNotBefore: 0,
      history: withHistory(j.history, HISTORY.retried, false),
      pendingLaunchOptions: { retry: true, attempt: 1 },
    }));
    this.status(QUEUE_TEXTS.retried);
  }

  /** Gives up a job's kept partial download; false (with the status) when the back end cannot yet. */
  async discard(id: number): Promise<boolean> {
    if (!hasMethod('DiscardDownloadPartial')) return true;
    const job = this.job(id);
    const token = job ? this.tokenOf(job) : this.inFlight.get(id) || this.lastToken.get(id) || '';
    let done = false;
    try {
      done = (await call('DiscardDownloadPartial', id, token)) === true;
    } catch {
      done = false;
    }
    if (!done) this.status(QUEUE_TEXTS.busy);
    return done;
  }

  private markCancelled(id: number, detail: string): void {
    this.patch(id, (j) => ({
      status: 'canceled',
      progressPhase: 'canceled',
      pendingLaunchOptions: null,
      detail,
      history: withHistory(j.history, HISTORY.cancelled),
    }));
  }

  /**
   * A stop the back end refused. While the run's call is still out, the
   * run has its file complete and is saving it (no stop reaches it any
   * more): the file is kept and the job ends finished, and its history
   * says the stop came too late. Only a run whose call already answered
   * had ended.
   */
  private refusedStop(id: number, token: string, kind: 'cancel' | 'pause'): void {
    if (token === '' || this.inFlight.get(id) !== token) {
      this.status(kind === 'cancel' ? QUEUE_TEXTS.cancelTooLate : QUEUE_TEXTS.pauseTooLate);
      return;
    }
    const line = kind === 'cancel' ? HISTORY.cancelTooLate : HISTORY.pauseTooLate;
    this.patch(id, (j) => ({ history: withHistory(j.history, line, false) }));
    this.status(kind === 'cancel' ? QUEUE_TEXTS.cancelWhileSaving : QUEUE_TEXTS.pauseWhileSaving);
  }

  /** "Abbrechen". */
  async cancel(id: number): Promise<void> {
    const job = this.job(id);
    if (!job) return;
    this.clearRetryTimer(id);
    if (job.status === 'waiting' || job.status === 'paused') {
      if (!(await this.discard(id))) return;
    }
    const now = this.job(id);
    if (!now) return;
    if (now.status === 'waiting') {
      this.stopIntent.delete(id);
      this.inFlight.delete(id);
      this.markCancelled(id, QUEUE_TEXTS.userCancelled);
      void this.cleanup(this.cleanupFolderOf(now));
      this.status(QUEUE_TEXTS.waitingCancelled);
      return;
    }
    const method = this.cancelMethod();
    if (now.adapter === YT_DLP_ADAPTER && isRunning(now) && method) {
      this.stopIntent.set(id, 'cancel');
      const token = this.tokenOf(now);
      try {
        const stopped = method === 'CancelDownloadRun' ? await call('CancelDownloadRun', id, token) : await call('CancelDownload', id);
        if (stopped === true) {
          this.markCancelled(id, QUEUE_TEXTS.downloadCancelled);
          void this.cleanup(this.cleanupFolderOf(now));
          this.status(QUEUE_TEXTS.cancelled);
        } else {
          this.stopIntent.delete(id);
          this.refusedStop(id, token, 'cancel');
        }
      } catch {
        this.stopIntent.delete(id);
        this.patch(id, (j) => ({
          status: 'failed',
          progressPhase: 'failed',
          detail: QUEUE_TEXTS.cancelFailed,
          history: withHistory(j.history, HISTORY.cancelFailed, false),
        }));
        this.status(QUEUE_TEXTS.cancelFailed);
      }
      return;
    }
    this.markCancelled(id, QUEUE_TEXTS.userCancelled);
    void this.cleanup(this.cleanupFolderOf(now));
    this.status(QUEUE_TEXTS.cancelled);
  }

  /** "Entfernen", "Aus Liste entfernen" (not for a running job). */
  async remove(id: number): Promise<void> {
    const job = this.job(id);
    if (!job || isRunning(job)) return;
    if (!(await this.discard(id))) return;
    this.clearRetryTimer(id);
    this.lastToken.delete(id);
    this.inFlight.delete(id);
    this.stopIntent.delete(id);
    this.update((jobs) => jobs.filter((j) => j.id !== id));
    this.status(QUEUE_TEXTS.removed);
  }

  // ---- Actions on a group: in queueGroups.ts, through these steps ---------

  /** Drops the jobs' retry timers, with `run` also their last run tokens. */
  forget(ids: Iterable<number>, run: boolean): void {
    for (const id of ids) {
      this.clearRetryTimer(id);
      if (run) this.lastToken.delete(id);
    }
  }

  /** The jobs are being cancelled: no retry, a cancel intent, no launch in flight for those not running. */
  markCancelling(ids: ReadonlySet<number>): void {
    for (const id of ids) {
      this.clearRetryTimer(id);
      this.stopIntent.set(id, 'cancel');
    }
    for (const job of this.jobs) if (ids.has(job.id) && !isRunning(job)) this.inFlight.delete(job.id);
  }

  /** Asks the back end to stop the running jobs. */
  stopRunning(jobs: readonly QueueJob[]): void {
    const method = this.cancelMethod();
    if (!method) return;
    for (const job of jobs) {
      if (job.adapter !== YT_DLP_ADAPTER) continue;
      const token = this.tokenOf(job);
      const stop = method === 'CancelDownloadRun' ? call('CancelDownloadRun', job.id, token) : call('CancelDownload', job.id);
      stop.catch(() => false);
    }
  }

  /** "Fehler/Abbruch erneut versuchen". */
  retryGroup(group: string): void {
    retryGroup(this, group);
  }

  /** "Fehlgeschlagene entfernen", "Abgebrochene entfernen", "Abgeschlossene entfernen"; answers the removed ids. */
  removeFromGroup(group: string, status: RemovableStatus): number[] {
    return removeFromGroup(this, group, status);
  }

  /** "Alles abbrechen" after its confirmation; false when a partial download could not be discarded. */
  cancelGroup(group: string): Promise<boolean> {
    return cancelGroup(this, group);
  }

  /** "Pausierte neu starten". */
  restartGroup(group: string): void {
    restartGroup(this, group);
  }

  // ---- Folder and library -------------------------------------------------

  /** The library entry of the job's file (see libraryItemOfJob). */
  private libraryItemOf(job: QueueJob): LibraryItem | undefined {
    return libraryItemOfJob(job, this.host.libraryItems(), this.host.listedFolder?.());
  }

  /**
   * "Im Ordner": the job's file in the file manager (its library entry, else
   * the file it published), else its folder. A file that is gone is said to
   * be gone, never shown as another. Answers whether something opened.
   */
  async showInFolder(id: number): Promise<boolean> {
    const job = this.job(id);
    if (!job) return false;
    const item = this.libraryItemOf(job);
    if ((item && isMissing(item)) || job.fileGone) {
      this.status(fileGoneStatus(item ? item.localName : job.title));
      return false;
    }
    const path = item ? item.path : job.files?.[0]?.path;
    if (typeof path === 'string' && path !== '' && (await revealInFileManager(path)) === 'shown') {
      const name = cleanValue(item ? item.localName : job.title);
      this.status(
        item?.isPlaylistContainer === true
          ? namedTwin('Playlist-Ordner geöffnet: ', 'Playlist folder opened: ', name)
          : namedTwin('Im Ordner angezeigt: ', 'Shown in folder: ', name),
      );
      return true;
    }
    const folder = (job.folder || job.request?.targetDir || '').trim();
    if (!folder || !hasMethod('OpenPath')) {
      this.status(QUEUE_TEXTS.folderFailed);
      return false;
    }
    try {
      await call('OpenPath', folder);
      this.status(namedTwin('Ordner geöffnet: ', 'Folder opened: ', cleanValue(job.title)));
      return true;
    } catch (error) {
      this.status(errorMessage(error).trim() || QUEUE_TEXTS.folderFailed, bridgeErrorDetails(error));
      return false;
    }
  }

  /** "Zur Bibliothek": the library page with the job's entry selected; a file that is gone is said to be gone. */
  openInLibrary(id: number): void {
    const job = this.job(id);
    if (!job) return;
    const item = this.libraryItemOf(job);
    const awaited = !item && !job.fileGone && (job.files?.length ?? 0) > 0 ? job : undefined;
    this.host.openLibrary(item ? item.id : null, awaited);
    const name = item ? item.localName : job.title;
    this.status((item && isMissing(item)) || job.fileGone ? fileGoneStatus(name) : namedTwin('Bibliothek geöffnet: ', 'Library opened: ', cleanValue(name)));
  }

  /** The application reset: the list emptied, every timer stopped and every table cleared. */
  reset(): void {
    for (const timer of this.retryTimers.values()) clearTimeout(timer);
    this.retryTimers.clear();
    this.inFlight.clear();
    this.lastToken.clear();
    this.stopIntent.clear();
    this.pausedByClose.clear();
    this.ranAtClose.clear();
    this.detailBeforeClose.clear();
    this.resumeFirst = new Set();
    this.jobs = [];
    this.notify();
    this.keepSoon();
  }
}

export const queueStore = new QueueStore();

/** The queue's jobs, re-rendering when they change. */
export function useQueueJobs(store: QueueStore = queueStore): readonly QueueJob[] {
  return useSyncExternalStore(store.subscribe, store.snapshot, store.snapshot);
}

/**
 * One value derived from the queue, re-rendering only when that value
 * changes (a count, a flag), so progress events re-render no more than
 * the views that show them. The value must be a primitive.
 */
/** The launch gates, re-rendering when one of them changes. */
export function useQueueGates(store: QueueStore = queueStore): QueueGates {
  return useSyncExternalStore(store.subscribe, store.gateState, store.gateState);
}

export function useQueueSelector<T>(select: (jobs: readonly QueueJob[]) => T, store: QueueStore = queueStore): T {
  const read = () => select(store.snapshot());
  return useSyncExternalStore(store.subscribe, read, read);
}
