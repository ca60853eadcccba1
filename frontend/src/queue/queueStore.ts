// The download queue lives here, outside React (like the analysis
// controller): the job list, the scheduler with its parallel limit, a run
// token per launch, the progress events, automatic retries and the user's
// actions on jobs and groups. The back end runs one job per DownloadMedia
// call; everything else about the queue is decided here. React only
// subscribes to the list.

import { useSyncExternalStore } from 'react';
import { normalizeSourceError, presentSourceError, sourceErrorIsAutoRetryable, type NormalizedSourceError } from '../analysis/sourceErrors';
import { cancelProgressFrame, onProgressFrame } from '../state/progressClock';
import type { AwaitedDownloadRun, DownloadProgressEvent, DownloadRequest, DownloadResult, DownloadedFile, LinkRefusal, SourceErrorInfo } from '../bridge/records';
import { revealInFileManager } from '../bridge/reveal';
import { bridgeErrorKind, call, hasMethod, runtime } from '../bridge/runtime';
import { errorMessage } from '../state/checks';
import { cleanValue } from '../state/format';
import { cleanupIncompleteDownloads } from '../download/cleanup';
import { effectiveTargetFolder } from '../download/folderRules';
import { namedTwin, twin, type LanguageCode } from '../i18n';
import {
  AUTO_RETRY_DELAY_MS,
  DOWNLOAD_FAILED,
  MAX_ATTEMPTS,
  YT_DLP_ADAPTER,
  attemptText,
  isJobStatus,
  isRunning,
  makeRunToken,
  mergeProgressEvent,
  parallelLimit,
  type LaunchOptions,
  type QueueJob,
} from './jobs';
import type { LibraryItem } from '../library/libraryItems';
import { libraryItemOfJob, type ListedFolder } from './libraryMatch';
import { isMissing } from '../library/missingFiles';
import { progressRateText, transferredText } from './jobTexts';
import { cancelGroup, removeFromGroup, restartGroup, retryGroup } from './queueGroups';
import { closeGivenUpResumingText, HISTORY, launchOptionsFor, QUEUE_TEXTS, whole, withHistory, type RemovableStatus } from './queueRules';

/** What the queue needs of the page. */
export interface QueueHost {
  read(): { libraryFolder: string; targetFolder: string; language: LanguageCode; platform: string };
  setStatus(text: string): void;
  /**
   * A download's text for the status line (drawn in a frame of its own;
   * `steady`: a running transfer's, at a slower pace); else setStatus.
   */
  setProgressStatus?(text: string, steady: boolean): void;
  /** A running download's text, beside the status line's text; else setProgressStatus. */
  setDownloadProgress?(jobId: number, text: string, steady: boolean): void;
  /** Lists the library folder again after a download (the library views' refresh); errors are not shown. */
  refreshLibrary(folder: string): void;
  libraryItems(): readonly LibraryItem[];
  /** The library folder of the listing and the root its paths lie below. */
  listedFolder?(): ListedFolder;
  /**
   * Opens the library page, with the entry selected when there is one; a
   * job given is one whose file the listing has yet to read: its entry is
   * selected once it does.
   */
  openLibrary(itemId: string | null, awaited?: QueueJob): void;
}

/** What holds every launch back: the saved queue not loaded, a closing window, a library rename being saved. */
export interface QueueGates {
  savedQueueReady: boolean;
  closing: boolean;
  librarySaving: boolean;
}

/** Whether the gates let a launch start. */
export function gatesOpen(gates: QueueGates): boolean {
  return gates.savedQueueReady && !gates.closing && !gates.librarySaving;
}

type Listener = () => void;
type StopIntent = 'pause' | 'cancel';

/** "Datei nicht mehr vorhanden: clip". */
function fileGoneStatus(name: string): string {
  return namedTwin('Datei nicht mehr vorhanden: ', 'File no longer there: ', cleanValue(name));
}

/** A step of a run still going: its text is progress, not an outcome. */
function isOngoingPhase(event: DownloadProgressEvent): boolean {
  return event.phase ? ONGOING_PHASES.has(event.phase) : event.status === 'loading' || event.status === 'processing';
}
const ONGOING_PHASES: ReadonlySet<string> = new Set(['preparing', 'downloading', 'postprocessing']);

/** A run the back end did not know when the page came back: the job goes back in line. */
export const REQUEUED_AFTER_CRASH = twin('Nach einem Absturz der Anzeige erneut eingeplant.', 'Scheduled again after the display crashed.');

/** How a run ended: with its result, or its call rejected. */
type AttemptEnd = { answered: true; result: DownloadResult } | { answered: false; rejection: unknown };

/** How a run's call ended; one that answers nothing counts as a failed result. */
async function attemptEnd(run: Promise<DownloadResult>): Promise<AttemptEnd> {
  try {
    const result = (await run) ?? { success: false, message: '', outcome: 'failed' };
    return { answered: true, result };
  } catch (rejection) {
    return { answered: false, rejection };
  }
}

const NO_HOST: QueueHost = {
  read: () => ({ libraryFolder: '', targetFolder: '', language: 'de', platform: 'unknown' }),
  setStatus: () => {},
  refreshLibrary: () => {},
  libraryItems: () => [],
  openLibrary: () => {},
};

export class QueueStore {
  private jobs: readonly QueueJob[] = [];
  private readonly listeners = new Set<Listener>();
  private host: QueueHost = NO_HOST;
  private gates: QueueGates = { savedQueueReady: true, closing: false, librarySaving: false };
  private readonly inFlight = new Map<number, string>();
  private readonly lastToken = new Map<number, string>();
  private readonly stopIntent = new Map<number, StopIntent>();
  private readonly retryTimers = new Map<number, ReturnType<typeof setTimeout>>();
  private schedulePending = false;
  // Jobs that a close paused (waiting ones with the launch they had planned,
  // running ones to resume): they go on when the close is given up.
  private readonly pausedByClose = new Map<number, LaunchOptions | null>();
  // Of those, the ones that were running when the close came: they get the
  // slots back first when the close is given up, before any job that had
  // not started.
  private readonly ranAtClose = new Set<number>();
  private resumeFirst: ReadonlySet<number> = new Set();
  // What the jobs that had not started said before the close paused them.
  private readonly detailBeforeClose = new Map<number, string>();

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The same array until the queue changes, as React's store hook needs. */
  readonly snapshot = (): readonly QueueJob[] => this.jobs;

  // Whether the page has opened the saved queue in the back end (by loading
  // it at start); only an open store can have its saving switched.
  private savedQueueOpen = false;
  markSavedQueueOpen(open: boolean): void {
    this.savedQueueOpen = open;
  }
  isSavedQueueOpen(): boolean {
    return this.savedQueueOpen;
  }

  attach(host: QueueHost): void {
    this.host = host;
  }

  job(id: number): QueueJob | undefined {
    return this.jobs.find((j) => j.id === id);
  }

  isInFlight(id: number): boolean {
    return this.inFlight.has(id);
  }

  limit(): number {
    return parallelLimit(this.host.read().platform);
  }

  readonly gateState = (): QueueGates => this.gates;

  /** Whether launches may start (the saved queue loaded, no close, no library rename being saved). */
  launchesAllowed(): boolean {
    return gatesOpen(this.gates);
  }

  setGates(change: Partial<QueueGates>): void {
    this.gates = { ...this.gates, ...change };
    this.notify();
    this.scheduleSoon();
  }

  /**
   * Applies a change to the newest list at once, shows it and lets the
   * scheduler run. A change that only moves a run's progress along is not
   * handed to the window to keep.
   */
  update(change: (jobs: readonly QueueJob[]) => readonly QueueJob[], progressOnly = false): void {
    const next = change(this.jobs);
    if (next === this.jobs) return;
    this.jobs = next;
    if (progressOnly) onProgressFrame(this.notifyLater);
    else this.notify();
    this.scheduleSoon();
    if (!progressOnly) this.keepSoon();
  }

  // ---- The list kept by the window ------------------------------------------
  // When the page's process ends, the window loads the page again while the
  // back end goes on; the page loaded then continues from the list the
  // window kept for it (recover). Kept once per turn after any change that
  // is more than a run's progress, from the moment the list is the page's
  // own (the saved queue loaded).
  private keeping = false;
  private keepPending = false;

  startKeeping(): void {
    this.keeping = true;
    this.keepSoon();
  }

  private keepSoon(): void {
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

  private async follow(job: QueueJob): Promise<void> {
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
  private readonly earlierFiles = new WeakSet<readonly DownloadedFile[]>();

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

  /** Launches whose DownloadMedia call has not returned yet. */
  launchesInFlight(): number {
    return this.inFlight.size;
  }

  // An enqueue under way is about to add jobs: the close snapshot waits for it.
  private enqueues = 0;
  enqueueStarted(): void {
    this.enqueues += 1;
  }
  enqueueEnded(): void {
    this.enqueues = Math.max(0, this.enqueues - 1);
  }
  enqueueRunning(): boolean {
    return this.enqueues > 0;
  }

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

  /** Puts a new batch in front of the list. */
  addBatch(batch: readonly QueueJob[]): void {
    if (batch.length > 0) this.update((jobs) => [...batch, ...jobs]);
  }

  private patch(id: number, change: Partial<QueueJob> | ((job: QueueJob) => Partial<QueueJob>)): void {
    this.update((jobs) => {
      const at = jobs.findIndex((j) => j.id === id);
      if (at < 0) return jobs;
      const job = jobs[at];
      const next = [...jobs];
      next[at] = { ...job, ...(typeof change === 'function' ? change(job) : change) };
      return next;
    });
  }

  // A change of progress alone is shown on the progress clock, with every
  // other row's, at most once a PROGRESS_INTERVAL_MS; any other change at once (and with
  // it the progress so far).
  private readonly notifyLater = (): void => this.notify();

  private notify(): void {
    cancelProgressFrame(this.notifyLater);
    for (const listener of [...this.listeners]) listener();
  }

  /** Shows a text in the status line. */
  status(text: string): void {
    this.host.setStatus(text);
  }

  /** The scheduler runs once after any number of changes in one turn. */
  scheduleSoon(): void {
    if (this.schedulePending) return;
    this.schedulePending = true;
    queueMicrotask(() => {
      this.schedulePending = false;
      this.runScheduler();
    });
  }

  runScheduler(): void {
    if (!this.launchesAllowed()) return;
    const busy = new Set<number>(this.inFlight.keys());
    for (const job of this.jobs) if (isRunning(job)) busy.add(job.id);
    let free = Math.max(0, this.limit() - busy.size);
    const now = Date.now();
    // Downloads a given-up close stopped come first while they wait.
    const first = this.resumeFirst;
    if (first.size > 0) {
      const still = this.jobs.filter((j) => first.has(j.id) && j.status === 'waiting');
      this.resumeFirst = new Set(still.map((j) => j.id));
    }
    const order = this.resumeFirst.size > 0 ? [...this.jobs.filter((j) => this.resumeFirst.has(j.id)), ...this.jobs.filter((j) => !this.resumeFirst.has(j.id))] : this.jobs;
    for (const job of order) {
      if (free <= 0) break;
      if (job.status !== 'waiting' || (job.request?.url ?? '').trim() === '' || (job.retryNotBefore || 0) > now || this.inFlight.has(job.id)) continue;
      free -= 1;
      void this.launch(job.id, undefined, job.pendingLaunchOptions ?? { retry: false });
    }
  }

  private clearRetryTimer(id: number): void {
    const timer = this.retryTimers.get(id);
    if (timer !== undefined) clearTimeout(timer);
    this.retryTimers.delete(id);
  }

  private tokenOf(job: QueueJob): string {
    return this.inFlight.get(job.id) || job.activeRunToken || this.lastToken.get(job.id) || '';
  }

  private cleanupFolderOf(job: QueueJob): string {
    return job.folder || job.request?.targetDir || this.host.read().libraryFolder;
  }

  private cleanup(folder: string): Promise<number> {
    return cleanupIncompleteDownloads(folder, (text) => this.status(text));
  }

  /** Launches one attempt of a job with a fresh run token. */
  async launch(id: number, request?: DownloadRequest, options?: LaunchOptions): Promise<void> {
    const sent = this.beginAttempt(id, request, options);
    if (!sent) return;
    await this.settleRun(id, sent.runToken ?? '', sent, call('DownloadMedia', sent));
  }

  /** Ends a run with its result: the job's new state, the clean-up, the library, a retry. */
  private async settleRun(id: number, token: string, sent: DownloadRequest, run: Promise<DownloadResult>): Promise<void> {
    try {
      const end = await attemptEnd(run);
      const intent = this.stopIntent.get(id);
      this.stopIntent.delete(id);
      const current = this.job(id);
      // A job the user planned anew while this run was still settling (a
      // retry after a cancel) keeps the new plan; the old run's end must
      // not overwrite it.
      if (!current || (current.status === 'waiting' && current.pendingLaunchOptions !== null)) return;
      this.settleAttempt(current, sent, end, intent);
    } finally {
      if (this.inFlight.get(id) === token) {
        this.inFlight.delete(id);
        this.notify();
        this.scheduleSoon();
      }
    }
  }

  /**
   * Marks the job as loading for a new attempt and answers the request to
   * send (with the attempt's run token); null when the attempt cannot start.
   */
  private beginAttempt(id: number, request?: DownloadRequest, options?: LaunchOptions): DownloadRequest | null {
    // Every gate holds a launch, whoever asks: a download started while a
    // library folder is being renamed could write into the folder's old name.
    if (!this.launchesAllowed()) return null;
    if (!hasMethod('DownloadMedia')) {
      this.status(QUEUE_TEXTS.noBackend);
      return null;
    }
    const job = this.job(id);
    if (!job || this.inFlight.has(id)) return null;
    const base = request ?? job.request;
    if (!base || (base.url ?? '').trim() === '') {
      this.patch(id, (j) => ({
        status: 'failed',
        progressPhase: 'failed',
        detail: QUEUE_TEXTS.missingParameters,
        pendingLaunchOptions: null,
        history: withHistory(j.history, HISTORY.missing, false),
      }));
      this.status(QUEUE_TEXTS.missingParameters);
      return null;
    }
    const s = Math.max(1, whole(options?.attempt, whole(job.attempt, 1)));
    const m = Math.max(s, whole(job.maxAttempts, MAX_ATTEMPTS));
    const suffix = m > 1 ? ` (${attemptText(s, m)})` : '';
    this.clearRetryTimer(id);
    this.stopIntent.delete(id);
    const token = makeRunToken(id);
    const sent: DownloadRequest = { ...base, runToken: token };
    this.inFlight.set(id, token);
    this.lastToken.set(id, token);
    const detail = options?.resume
      ? `Download wird fortgesetzt${suffix}...`
      : options?.retry
        ? `Download wird erneut vorbereitet${suffix}...`
        : `Download wird vorbereitet${suffix}...`;
    const history = options?.resume ? HISTORY.resumed : options?.retry ? `Download erneut gestartet (${attemptText(s, m)})` : HISTORY.started;
    this.patch(id, (j) => ({
      request: sent,
      activeRunToken: token,
      restartFromBeginning: false,
      status: 'loading',
      progress: 0,
      progressKnown: false,
      progressPhase: 'preparing',
      pendingLaunchOptions: null,
      detail,
      history: withHistory(j.history, history, false),
      attempt: s,
      maxAttempts: m,
      retryNotBefore: 0,
      sourceError: null,
      lastError: '',
      outcome: undefined,
      files: undefined,
      refusal: undefined,
      speed: 0,
      eta: 0,
    }));
    return sent;
  }

  /** An attempt's end, by the result's outcome (never by its message) or the call's rejection. */
  private settleAttempt(current: QueueJob, sent: DownloadRequest, end: AttemptEnd, intent: StopIntent | undefined): void {
    if (!end.answered) {
      this.failRejected(current, sent, end.rejection);
      return;
    }
    const result = end.result;
    switch (result.outcome) {
      case 'completed':
      case 'skipped':
        this.finishAttempt(current, result);
        return;
      case 'paused':
        this.pauseAttempt(current, intent);
        return;
      case 'canceled':
        // A stop the user asked to be a pause stays one, whatever ended the run.
        if (intent === 'pause') this.pauseAttempt(current, intent);
        else this.cancelAttempt(current, result);
        return;
      case 'failed':
        break;
    }
    const message = (result.message ?? '').trim() || DOWNLOAD_FAILED;
    void this.cleanup(this.cleanupFolderOf(current));
    this.handleFailure(current.id, message, result.sourceError ?? null, result.refusal ?? '');
  }

  /**
   * A call the back end rejected: a failure of an unknown source, retried on
   * its own only when the rejection's kind says the back end failed by
   * itself; a request it refused, a stop, a missing method or no back end at
   * all would fail again the same way.
   */
  private failRejected(current: QueueJob, sent: DownloadRequest, rejection: unknown): void {
    const message = errorMessage(rejection).trim() || DOWNLOAD_FAILED;
    const kind = bridgeErrorKind(rejection);
    const sourceError: SourceErrorInfo = {
      code: 'UNKNOWN_SOURCE_ERROR',
      source: sent.url || current.source,
      technicalDetails: message,
      retryable: true,
      autoRetryable: kind === 'failed' || kind === 'timedOut',
    };
    void this.cleanup(this.cleanupFolderOf(current));
    this.handleFailure(current.id, message, sourceError, '');
  }

  private finishAttempt(current: QueueJob, result: DownloadResult): void {
    const outputDir = (result.outputDir ?? '').trim();
    // A job whose file was already there published nothing: it says so,
    // and never that it downloaded.
    const skipped = result.outcome === 'skipped';
    const line = skipped ? HISTORY.skipped : HISTORY.finished;
    this.patch(current.id, (j) => ({
      status: 'finished',
      progress: 100,
      progressKnown: true,
      progressPhase: 'finished',
      detail: line,
      sourceError: null,
      lastError: '',
      folder: outputDir || j.folder,
      history: withHistory(j.history, line),
      outcome: skipped ? 'skipped' : undefined,
      files: result.files ?? [],
      speed: 0,
      eta: 0,
    }));
    const read = this.host.read();
    const folder = read.libraryFolder || outputDir || effectiveTargetFolder(read.targetFolder, read.libraryFolder);
    void this.cleanup(folder).then(() => {
      if (folder) this.host.refreshLibrary(folder);
    });
    this.status(
      skipped
        ? namedTwin('Download übersprungen, Datei bereits vorhanden: ', 'Download skipped, file already exists: ', cleanValue(current.title))
        : namedTwin('Download abgeschlossen: ', 'Download completed: ', cleanValue(current.title)),
    );
  }

  private pauseAttempt(current: QueueJob, intent: StopIntent | undefined): void {
    // Paused by a close, not by the user: resumed if the close is given up.
    if (intent !== 'pause' && this.gates.closing) {
      this.pausedByClose.set(current.id, null);
      this.ranAtClose.add(current.id);
    }
    this.patch(current.id, (j) => ({
      status: 'paused',
      progressPhase: 'paused',
      detail: QUEUE_TEXTS.pausedDetail,
      history: withHistory(j.history, HISTORY.paused),
    }));
    this.status(namedTwin('Download pausiert: ', 'Download paused: ', cleanValue(current.title)));
  }

  private cancelAttempt(current: QueueJob, result: DownloadResult): void {
    const message = (result.message ?? '').trim();
    this.patch(current.id, (j) => ({
      status: 'canceled',
      progressPhase: 'canceled',
      pendingLaunchOptions: null,
      detail: message || QUEUE_TEXTS.downloadCancelled,
      history: withHistory(j.history, HISTORY.cancelled),
    }));
    void this.cleanup(this.cleanupFolderOf(current));
    this.status(message || QUEUE_TEXTS.downloadCancelled);
  }

  /**
   * A failed attempt: retried on its own after 12 s when its source error
   * says the failure is temporary and attempts are left. A failure without
   * one (a job the back end refused before its tool ran) is never retried on
   * its own; its message is never read for the decision.
   */
  private handleFailure(id: number, message: string, sourceError: SourceErrorInfo | null, refusal: LinkRefusal): void {
    const job = this.job(id);
    if (!job) return;
    const context = { source: job.request?.url || job.source };
    const language = this.host.read().language;
    const normalized: NormalizedSourceError | null = sourceError ? normalizeSourceError(sourceError, context) : null;
    const text = normalized ? presentSourceError(normalized, language, context).message : message.trim() || DOWNLOAD_FAILED;
    const k = whole(job.attempt, 1);
    const m = Math.max(k, whole(job.maxAttempts, MAX_ATTEMPTS));
    const auto = normalized !== null && sourceErrorIsAutoRetryable(normalized) && k < m;
    this.clearRetryTimer(id);
    const history = withHistory(job.history, HISTORY.failed);
    if (auto) {
      const n = k + 1;
      const at = Date.now() + AUTO_RETRY_DELAY_MS;
      this.patch(id, {
        status: 'waiting',
        progress: 0,
        progressKnown: false,
        progressPhase: 'failed',
        detail: `Warte auf automatischen erneuten Versuch (${attemptText(n, m)})...`,
        lastError: text,
        sourceError: normalized,
        refusal: refusal || undefined,
        attempt: n,
        maxAttempts: m,
        retryNotBefore: at,
        pendingLaunchOptions: { retry: true, autoRetry: true, attempt: n },
        history: [...history, `Automatisch erneut eingeplant (${attemptText(n, m)})`],
      });
      this.startRetryTimer(id, at);
      this.status(
        namedTwin(
          'Temporärer Fehler. Automatischer Retry geplant: ',
          'Temporary error. Automatic retry scheduled: ',
          `${cleanValue(job.title)} (${attemptText(n, m)}).`,
          `${cleanValue(job.title)} (attempt ${n}/${m}).`,
        ),
      );
      return;
    }
    this.patch(id, {
      status: 'failed',
      progressPhase: 'failed',
      detail: text,
      lastError: text,
      sourceError: normalized,
      refusal: refusal || undefined,
      retryNotBefore: 0,
      pendingLaunchOptions: null,
      history,
    });
    this.status(text);
  }

  private startRetryTimer(id: number, at: number): void {
    const timer = setTimeout(
      () => {
        this.retryTimers.delete(id);
        const job = this.job(id);
        if (!job || job.status !== 'waiting' || job.retryNotBefore !== at) return;
        this.patch(id, {
          retryNotBefore: 0,
          detail: `Automatischer erneuter Versuch startet (${attemptText(job.attempt, job.maxAttempts)})...`,
        });
      },
      Math.max(0, at - Date.now()),
    );
    this.retryTimers.set(id, timer);
  }

  /** A "download-progress" event: merged into its job unless it belongs to an earlier run or would move the job backwards. */
  handleProgressEvent(event: DownloadProgressEvent, language: LanguageCode): void {
    const id = event.jobId;
    if (!Number.isFinite(id) || id === 0) return;
    const token = typeof event.runToken === 'string' ? event.runToken.trim() : '';
    const last = this.lastToken.get(id);
    if (last !== undefined && token !== last) return;
    const job = this.job(id);
    const context = { source: job?.request?.url || job?.source || '' };
    const normalized = event.sourceError ? normalizeSourceError(event.sourceError, context) : null;
    const detail = typeof event.detail === 'string' ? event.detail : '';
    const presented = normalized ? presentSourceError(normalized, language, context).message : '';
    // The status line words the transfer's rate in the page's language.
    const bytes = event.phase === 'downloading' && !event.progressKnown ? (event.downloadedBytes ?? 0) : 0;
    const rate =
      event.phase !== 'downloading'
        ? ''
        : bytes > 0
          ? transferredText(bytes, event.speed ?? 0, language)
          : progressRateText(event.speed ?? 0, event.eta ?? 0, language);
    const text = presented || rate || detail.trim();
    if (job) {
      const merged = mergeProgressEvent(job, { ...event, detail: presented || detail });
      if (merged.accepted) {
        const next = merged.job;
        const entry = typeof event.historyEntry === 'string' ? event.historyEntry : '';
        if (entry && next.history[next.history.length - 1] !== entry) next.history = [...next.history, entry];
        const quality = typeof event.actualVideoQuality === 'string' ? event.actualVideoQuality.trim() : '';
        if (quality && job.request?.mode !== 'audio') {
          next.meta = `Video · ${quality} · ${(job.request?.videoFormat ?? '').trim().toUpperCase() || 'MP4'}`;
        }
        next.actualVideoQuality = quality || job.actualVideoQuality;
        next.videoQualityPending = job.videoQualityPending && !quality;
        next.sourceError = normalized ?? job.sourceError;
        this.update(
          (jobs) => jobs.map((j) => (j.id === id ? next : j)),
          next.status === job.status,
        );
      }
    }
    if (text) {
      const steady = event.phase === 'downloading' && !presented;
      if (this.host.setDownloadProgress && isOngoingPhase(event)) this.host.setDownloadProgress(id, text, steady);
      else if (this.host.setProgressStatus) this.host.setProgressStatus(text, steady);
      else this.host.setStatus(text);
    }
  }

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
      this.status(errorMessage(error).trim() || QUEUE_TEXTS.folderFailed);
      return false;
    }
  }

  /** "Zur Bibliothek": the library page with the job's entry selected; a file that is gone is said to be gone. */
  openInLibrary(id: number): void {
    const job = this.job(id);
    if (!job) return;
    const item = this.libraryItemOf(job);
    const awaited = !item && !job.fileGone && (job.files?.length ?? 0) > 0 ? job : undefined;
    this.host.openLibrary(item && typeof item.id === 'string' ? item.id : null, awaited);
    const name = item ? item.localName : job.title;
    this.status(
      (item && isMissing(item)) || job.fileGone
        ? fileGoneStatus(name)
        : namedTwin('Bibliothek geöffnet: ', 'Library opened: ', cleanValue(name)),
    );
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
