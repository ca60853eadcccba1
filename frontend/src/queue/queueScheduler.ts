// The scheduler and the attempts: which waiting jobs start as slots free
// up, one attempt of a job with its own run token, how its end changes the
// job (by the result's outcome), the automatic retries and the progress
// events.

import { normalizeSourceError, presentSourceError, sourceErrorIsAutoRetryable, type NormalizedSourceError } from '../analysis/sourceErrors';
import type { DownloadProgressEvent, DownloadRequest, DownloadResult, LinkRefusal, SourceErrorInfo } from '../bridge/records';
import { bridgeErrorKind, call, hasMethod } from '../bridge/runtime';
import { errorMessage } from '../state/checks';
import { cleanValue } from '../state/format';
import { cleanupIncompleteDownloads } from '../download/cleanup';
import { effectiveTargetFolder } from '../download/folderRules';
import { namedTwin, type LanguageCode } from '../i18n';
import {
  AUTO_RETRY_DELAY_MS,
  DOWNLOAD_FAILED,
  MAX_ATTEMPTS,
  attemptText,
  isRunning,
  makeRunToken,
  mergeProgressEvent,
  type LaunchOptions,
  type QueueJob,
} from './jobs';
import { progressRateText, transferredText } from './jobTexts';
import { HISTORY, QUEUE_TEXTS, whole, withHistory } from './queueRules';
import { QueueCore, type StopIntent } from './queueCore';

/** A step of a run still going: its text is progress, not an outcome. */
function isOngoingPhase(event: DownloadProgressEvent): boolean {
  return event.phase ? ONGOING_PHASES.has(event.phase) : event.status === 'loading' || event.status === 'processing';
}
const ONGOING_PHASES: ReadonlySet<string> = new Set(['preparing', 'downloading', 'postprocessing']);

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

export abstract class QueueScheduler extends QueueCore {
  private schedulePending = false;
  // Downloads a given-up close stopped: they get the slots first while they wait.
  protected resumeFirst: ReadonlySet<number> = new Set();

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
    const order =
      this.resumeFirst.size > 0 ? [...this.jobs.filter((j) => this.resumeFirst.has(j.id)), ...this.jobs.filter((j) => !this.resumeFirst.has(j.id))] : this.jobs;
    for (const job of order) {
      if (free <= 0) break;
      if (job.status !== 'waiting' || (job.request?.url ?? '').trim() === '' || (job.retryNotBefore || 0) > now || this.inFlight.has(job.id)) continue;
      free -= 1;
      void this.launch(job.id, undefined, job.pendingLaunchOptions ?? { retry: false });
    }
  }

  protected cleanupFolderOf(job: QueueJob): string {
    return job.folder || job.request?.targetDir || this.host.read().libraryFolder;
  }

  protected cleanup(folder: string): Promise<number> {
    return cleanupIncompleteDownloads(folder, (text) => this.status(text));
  }

  /** Launches one attempt of a job with a fresh run token. */
  async launch(id: number, request?: DownloadRequest, options?: LaunchOptions): Promise<void> {
    const sent = this.beginAttempt(id, request, options);
    if (!sent) return;
    await this.settleRun(id, sent.runToken ?? '', sent, call('DownloadMedia', sent));
  }

  /** Ends a run with its result: the job's new state, the clean-up, the library, a retry. */
  protected async settleRun(id: number, token: string, sent: DownloadRequest, run: Promise<DownloadResult>): Promise<void> {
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
  protected beginAttempt(id: number, request?: DownloadRequest, options?: LaunchOptions): DownloadRequest | null {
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
  protected settleAttempt(current: QueueJob, sent: DownloadRequest, end: AttemptEnd, intent: StopIntent | undefined): void {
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
  protected failRejected(current: QueueJob, sent: DownloadRequest, rejection: unknown): void {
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

  protected finishAttempt(current: QueueJob, result: DownloadResult): void {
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

  protected pauseAttempt(current: QueueJob, intent: StopIntent | undefined): void {
    // Paused by a close, not by the user: resumed if the close is given up.
    if (intent !== 'pause' && this.gates.closing) this.pausedByCloseRun(current.id);
    this.patch(current.id, (j) => ({
      status: 'paused',
      progressPhase: 'paused',
      detail: QUEUE_TEXTS.pausedDetail,
      history: withHistory(j.history, HISTORY.paused),
    }));
    this.status(namedTwin('Download pausiert: ', 'Download paused: ', cleanValue(current.title)));
  }

  protected cancelAttempt(current: QueueJob, result: DownloadResult): void {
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
  protected handleFailure(id: number, message: string, sourceError: SourceErrorInfo | null, refusal: LinkRefusal): void {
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

  protected startRetryTimer(id: number, at: number): void {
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
    const token = event.runToken?.trim() ?? '';
    const last = this.lastToken.get(id);
    if (last !== undefined && token !== last) return;
    const job = this.job(id);
    const context = { source: job?.request?.url || job?.source || '' };
    const normalized = event.sourceError ? normalizeSourceError(event.sourceError, context) : null;
    const detail = event.detail ?? '';
    const presentedIn = (lang: LanguageCode) => (normalized ? presentSourceError(normalized, lang, context).message : '');
    const presented = presentedIn(language);
    // The status line words the transfer's rate in the page's language, and
    // again in the other one when the user switches while it shows.
    const bytes = event.phase === 'downloading' && !event.progressKnown ? (event.downloadedBytes ?? 0) : 0;
    const rateIn = (lang: LanguageCode) =>
      event.phase !== 'downloading'
        ? ''
        : bytes > 0
          ? transferredText(bytes, event.speed ?? 0, lang)
          : progressRateText(event.speed ?? 0, event.eta ?? 0, lang);
    const wordsIn = (lang: LanguageCode) => (lang === language ? presented : presentedIn(lang)) || rateIn(lang) || detail.trim();
    const text = wordsIn(language);
    if (job) {
      const merged = mergeProgressEvent(job, { ...event, detail: presented || detail });
      if (merged.accepted) {
        const next = merged.job;
        const entry = event.historyEntry ?? '';
        if (entry && next.history[next.history.length - 1] !== entry) next.history = [...next.history, entry];
        const quality = event.actualVideoQuality?.trim() ?? '';
        if (quality && job.request?.mode !== 'audio') {
          next.meta = `Video · ${quality} · ${(job.request?.videoFormat ?? '').trim().toUpperCase() || 'MP4'}`;
        }
        next.actualVideoQuality = quality || job.actualVideoQuality;
        next.videoQualityPending = job.videoQualityPending && !quality;
        next.sourceError = normalized ?? job.sourceError;
        this.update((jobs) => jobs.map((j) => (j.id === id ? next : j)), next.status === job.status);
      }
    }
    if (text) {
      const steady = event.phase === 'downloading' && !presented;
      if (this.host.setDownloadProgress && isOngoingPhase(event)) this.host.setDownloadProgress(id, text, steady, wordsIn);
      else if (this.host.setProgressStatus) this.host.setProgressStatus(text, steady);
      else this.host.setStatus(text);
    }
  }

  /** A run a close paused (not the user): the close records it to resume if the close is given up. */
  protected abstract pausedByCloseRun(id: number): void;
}
