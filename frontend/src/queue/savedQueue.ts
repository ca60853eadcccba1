// The page's side of the saved queue: loading it once at start (which opens
// the back end's store, so every later window close asks the page for its
// queue), the option to save the queue when quitting, and the two
// conversions between jobs and saved entries. The back end cleans every
// entry as well; the page cleans them again so that it never depends on it.

import type { DownloadRequest, SavedQueueEntry, SourceErrorInfo } from '../bridge/records';
import { normalizeSourceError } from '../analysis/sourceErrors';
import { bridgeErrorKind, call, hasMethod } from '../bridge/runtime';
import { errorMessage } from '../state/checks';
import { twin, twins } from '../i18n';
import { SAVE_ERROR } from '../settings/reset';
import { ENQUEUE_TEXTS } from './enqueue';
import { MAX_ATTEMPTS, YT_DLP_ADAPTER, type JobStatus, type QueueJob } from './jobs';
import { keptJobs, queueStore, type QueueStore } from './queueStore';

export const SAVED_QUEUE_TEXTS = {
  label: twins('Warteschleife beim Beenden speichern', 'Save queue when quitting'),
  loading: twins('Gespeicherte Warteschleife wird geladen…', 'Loading saved queue…'),
  retry: twins('Erneut versuchen', 'Try again'),
  unavailable: ENQUEUE_TEXTS.unavailable,
  saveError: twins(SAVE_ERROR, 'The setting could not be saved. Your previous selection is unchanged.'),
  restored: twins(
    'Gespeicherter Auftrag. Manuell von vorne starten; Teildateien wurden beim Beenden verworfen.',
    'Saved download. Start manually from the beginning; partial files were discarded when quitting.',
  ),
  // The download had finished but was not yet in its folder when the
  // program ended: the back end kept the file for the job's next start.
  restoredKept: twins(
    'Gespeicherter Auftrag. Die fertige Datei wurde aufbewahrt und wird beim Neustart gespeichert.',
    'Saved download. The finished file was kept and is saved when the download starts again.',
  ),
  // A saved file that cannot be read would otherwise hold every download
  // back for the whole run; the user may go on without saving instead.
  withoutSaving: twins('Ohne Speichern fortfahren', 'Continue without saving'),
  savingOff: twins(
    'Die Warteschleife wird in dieser Sitzung nicht gespeichert. Die gespeicherte Datei bleibt unverändert.',
    'The queue is not saved in this session. The saved file is left unchanged.',
  ),
} as const;

// The back end's reasons for a failed load, shown under the page's own text.
twin(
  'Warteschleife nicht verfügbar. Bitte eine eventuell zweite KAVRIN-Instanz schließen und erneut versuchen.',
  'Queue not available. Please close a possible second KAVRIN instance and try again.',
);
twin(
  'Die gespeicherte Warteschleife ist beschädigt oder gehört zu einer neueren Version. Die Datei bleibt unverändert.',
  'The saved queue is damaged or belongs to a newer version. The file is left unchanged.',
);
twin('Ungültige Warteschleifen-Datei', 'Invalid queue file');
twin('Inkonsistente gespeicherte Warteschleife', 'Inconsistent saved queue');
twin('Zu viele Warteschleifen-Einträge', 'Too many queue entries');
twin('Ungültige oder doppelte Download-Kennung', 'Invalid or duplicate download ID');
twin('Ungültige gespeicherte Downloadparameter', 'Invalid saved download parameters');
twin('Unbekannter Warteschleifen-Status', 'Unknown queue status');

/** The group a restored job without one joins. */
export const RESTORED_GROUP = 'Einzeldownloads';

export interface SavedQueueState {
  /** GetSavedQueue is under way. */
  loading: boolean;
  /** The saved queue was restored (or counts as such: no back end method, or going on without saving). */
  loaded: boolean;
  /** Downloads may start. */
  ready: boolean;
  /** Saving at close is switched on. */
  enabled: boolean;
  /** SetQueuePersistence is under way. */
  busy: boolean;
  /** The page's own failure text, when there is one. */
  error: '' | 'unavailable' | 'saveError';
  /** The back end's message of a failed load. */
  detail: string;
  /** The user chose to go on without saving for this run; the file stays as it is. */
  withoutSaving: boolean;
  /** Going on without saving may be offered. */
  mayGoOnWithout: boolean;
}

const INITIAL: SavedQueueState = {
  loading: false,
  loaded: false,
  ready: false,
  enabled: false,
  busy: false,
  error: '',
  detail: '',
  withoutSaving: false,
  mayGoOnWithout: false,
};

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** A request as it is stored: no run token, no thumbnail, analysed again before it downloads. */
export function storedRequest(request: DownloadRequest | undefined, jobId: number): DownloadRequest {
  return { ...(request ?? {}), jobId, runToken: '', thumbnail: '', analysisValidated: false };
}

/**
 * A source error as it is stored: no technical details, never retried on its
 * own. One without a code is none (the back end would refuse the whole entry).
 */
function storedSourceError(error: unknown): SourceErrorInfo | undefined {
  if (typeof error !== 'object' || error === null) return undefined;
  const { provider: _provider, ...e } = error as Partial<SourceErrorInfo> & { provider?: unknown };
  if (typeof e.code !== 'string') return undefined;
  return { ...e, code: e.code, technicalDetails: '', autoRetryable: false };
}

/** A job of the queue made from a saved entry. */
export function restoredJobOf(entry: SavedQueueEntry): QueueJob {
  // A job the analysis had named is sent as analysed again: its file gets
  // the title its row shows, not the source's own.
  const request = { ...storedRequest(entry.request, entry.id), analysisValidated: entry.analysed === true };
  // A job that was still to do comes back paused.
  const status: JobStatus = entry.status === 'finished' || entry.status === 'failed' || entry.status === 'canceled' ? entry.status : 'paused';
  const paused = status === 'paused';
  const finished = status === 'finished';
  const restoredText = entry.keptDownload === true ? SAVED_QUEUE_TEXTS.restoredKept.de : SAVED_QUEUE_TEXTS.restored.de;
  const detail = paused ? restoredText : text(entry.detail);
  const source = text(request.url);
  return {
    id: entry.id,
    group: text(entry.group).trim() === '' ? RESTORED_GROUP : text(entry.group),
    title: text(entry.title),
    meta: text(entry.meta),
    actualVideoQuality: '',
    videoQualityPending: false,
    progress: finished ? 100 : 0,
    progressKnown: finished,
    progressPhase: finished ? 'finished' : paused ? 'paused' : 'failed',
    status,
    detail,
    source: text(request.source),
    adapter: YT_DLP_ADAPTER,
    folder: text(request.targetDir),
    restartFromBeginning: paused,
    history: [restoredText],
    request,
    activeRunToken: '',
    playlist: text(request.playlistTitle),
    playlistIndex: count(request.playlistIndex),
    playlistCount: count(request.playlistCount),
    episodeNumbering: request.episodeNumbering === true,
    seasonNumber: count(request.seasonNumber),
    episodeNumber: count(request.episodeNumber),
    duration: count(entry.duration),
    attempt: 1,
    maxAttempts: MAX_ATTEMPTS,
    lastError: status === 'failed' ? detail : '',
    sourceError: entry.sourceError ? normalizeSourceError(entry.sourceError, { source }) : null,
    retryNotBefore: 0,
    pendingLaunchOptions: null,
    ...(finished && entry.outcome === 'skipped' ? { outcome: 'skipped' as const } : {}),
    // A file written before jobs kept their files has none: such a row is
    // matched by its title.
    ...(finished && entry.files && entry.files.length > 0 ? { files: entry.files.map((f) => ({ ...f })) } : {}),
  };
}

/** A job as an entry of the close snapshot. */
export function snapshotEntryOf(job: QueueJob): SavedQueueEntry {
  const entry: SavedQueueEntry = {
    id: job.id,
    title: text(job.title),
    group: text(job.group),
    meta: text(job.meta),
    status: job.status,
    detail: text(job.detail),
    duration: count(job.duration),
    request: storedRequest(job.request, job.id),
  };
  const sourceError = storedSourceError(job.sourceError);
  if (sourceError) entry.sourceError = sourceError;
  if (job.status === 'finished' && job.outcome === 'skipped') entry.outcome = 'skipped';
  if (job.request?.analysisValidated === true) entry.analysed = true;
  if (job.status === 'finished' && job.files && job.files.length > 0) entry.files = job.files.map((f) => ({ ...f }));
  return entry;
}

export class SavedQueue {
  private state: SavedQueueState = INITIAL;
  private readonly listeners = new Set<() => void>();
  // The first load asks the window for a list it kept (this page was loaded
  // again after the one before it ended); such a list stands in for the
  // restored one and is never replaced by a later load.
  private keptAsked = false;
  private recovered = false;

  constructor(private readonly store: QueueStore) {}

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly snapshot = (): SavedQueueState => this.state;

  private set(change: Partial<SavedQueueState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  /** Loads the saved queue (at start and on "Erneut versuchen"); launches wait until it is ready. */
  async load(): Promise<void> {
    if (this.state.loading) return;
    const run = this.loadOnce();
    this.running = run;
    try {
      await run;
    } finally {
      if (this.running === run) this.running = null;
    }
  }

  /** Settles once the running load has ended, however it ended (at once when none runs). */
  whenLoaded(): Promise<void> {
    return (this.running ?? Promise.resolve()).catch(() => {});
  }

  private running: Promise<void> | null = null;

  private async loadOnce(): Promise<void> {
    if (!hasMethod('GetSavedQueue')) {
      this.store.startKeeping();
      this.set({ ...INITIAL, loaded: true, ready: true });
      this.store.setGates({ savedQueueReady: true });
      return;
    }
    // A failure stays shown while it is tried again, so the notice with the
    // button the user pressed stays too (and with it the keyboard).
    this.set({ loading: true, ready: false, error: this.state.error === 'unavailable' ? 'unavailable' : '' });
    this.store.setGates({ savedQueueReady: false });
    const kept = this.keptAsked ? null : await keptJobs();
    this.keptAsked = true;
    if (kept) {
      this.recovered = true;
      this.store.recover(kept);
      this.store.startKeeping();
    }
    try {
      const restored = await call('GetSavedQueue');
      const entries = Array.isArray(restored?.entries) ? restored.entries : [];
      if (!this.recovered) this.store.replaceJobs(entries.map(restoredJobOf));
      this.store.startKeeping();
      this.store.markSavedQueueOpen(true);
      this.set({ ...INITIAL, loaded: true, ready: true, enabled: restored?.enabled === true });
      this.store.setGates({ savedQueueReady: true });
    } catch (error) {
      const detail = errorMessage(error).trim();
      this.store.markSavedQueueOpen(false);
      this.set({
        ...INITIAL,
        error: 'unavailable',
        detail,
        // The one failure that goes away by itself (another instance
        // closes): going on without saving is not offered for it.
        mayGoOnWithout: bridgeErrorKind(error) !== 'locked',
      });
    }
  }

  /**
   * Goes on without the saved queue for this run, after a load that failed
   * for a reason that does not pass by itself (a damaged or newer file).
   * Nothing is written: the back end's store stays closed.
   */
  goOnWithoutSaving(): void {
    const s = this.state;
    if (s.ready || s.loading || !s.mayGoOnWithout || s.error === '') return;
    this.set({ loaded: true, ready: true, enabled: false, withoutSaving: true, error: '', detail: '' });
    this.store.startKeeping();
    this.store.setGates({ savedQueueReady: true });
  }

  /** Saving was switched off elsewhere (the application reset): the option shows it. */
  showSwitchedOff(): void {
    if (this.state.enabled) this.set({ enabled: false });
  }

  /** The option "Warteschleife beim Beenden speichern". */
  async setEnabled(enabled: boolean): Promise<void> {
    const s = this.state;
    if (!s.ready || s.busy || s.withoutSaving || this.store.gateState().closing || enabled === s.enabled) return;
    this.set({ busy: true, error: '' });
    try {
      if (!hasMethod('SetQueuePersistence')) throw new Error('SetQueuePersistence');
      await call('SetQueuePersistence', enabled);
      this.set({ busy: false, enabled });
    } catch {
      this.set({ busy: false, error: 'saveError' });
    }
  }
}

/** The page's one saved queue, beside its one queue. */
export const savedQueue = new SavedQueue(queueStore);
