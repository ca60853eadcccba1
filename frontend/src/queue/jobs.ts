// The queue's job record, its status words and phases, and the rules that
// need no state: reading a job's phase, merging a progress event into a
// job and the run token.

import {
  DOWNLOAD_PHASE_WORDS,
  type DownloadOutcome,
  type DownloadPhase,
  type DownloadProgressEvent,
  type DownloadRequest,
  type DownloadStatus,
  type DownloadedFile,
  type LinkRefusal,
} from '../bridge/records';
import type { NormalizedSourceError } from '../analysis/sourceErrors';

/** A job's status: the back end's codes, which the saved queue keeps on disk. */
export type JobStatus = DownloadStatus;
/** A job's phase: the back end's words ("waiting" is the page's own, for queued jobs). */
export type Phase = DownloadPhase;
/**
 * The phase a job was last told: a phase, 'queued' for a job put back in
 * line, or empty for none yet (both read from the status).
 */
export type ProgressPhase = Phase | 'queued' | '';

export interface LaunchOptions {
  retry: boolean;
  autoRetry?: boolean;
  attempt?: number;
  resume?: boolean;
  preserveProgress?: boolean;
}

export interface QueueJob {
  id: number;
  group: string;
  title: string;
  meta: string;
  actualVideoQuality: string;
  videoQualityPending: boolean;
  progress: number;
  progressKnown: boolean;
  progressPhase: ProgressPhase;
  status: JobStatus;
  detail: string;
  source: string;
  adapter: string;
  folder: string;
  restartFromBeginning: boolean;
  history: string[];
  request: DownloadRequest;
  activeRunToken: string;
  playlist: string;
  playlistIndex: number;
  playlistCount: number;
  episodeNumbering: boolean;
  seasonNumber: number;
  episodeNumber: number;
  duration: number;
  attempt: number;
  maxAttempts: number;
  lastError: string;
  sourceError: NormalizedSourceError | null;
  retryNotBefore: number;
  pendingLaunchOptions: LaunchOptions | null;
  /** A finished job that published nothing because its file was already there. */
  outcome?: Extract<DownloadOutcome, 'skipped'>;
  /**
   * The files a finished job published (for a skip: the file already
   * there), by which its row finds them; none for a job restored from a
   * saved queue written before they were kept.
   */
  files?: DownloadedFile[];
  /** A finished job whose file the library listing no longer has. */
  fileGone?: boolean;
  /** A job refused for its link: the page words the refusal itself. */
  refusal?: LinkRefusal;
  /** The transfer's speed (bytes a second) and time left (seconds) its last progress said; 0 for unknown. */
  speed?: number;
  eta?: number;
  /** A transfer of unknown size: the bytes received so far, shown instead of a percentage; 0 once a size is known. */
  downloadedBytes?: number;
}

export const DIRECT_GROUP = 'Direktdownloads';
export const MAX_ATTEMPTS = 3;
export const AUTO_RETRY_DELAY_MS = 12_000;
export const YT_DLP_ADAPTER = 'yt-dlp';

/** Parallel downloads: three on macOS, two elsewhere. */
export function parallelLimit(platform: string): number {
  return platform === 'darwin' ? 3 : 2;
}

const RANK: Readonly<Record<Phase, number>> = {
  waiting: -1,
  preparing: 0,
  downloading: 1,
  postprocessing: 2,
  paused: 3,
  failed: 3,
  canceled: 3,
  finished: 3,
};
const TERMINAL: ReadonlySet<Phase> = new Set(['paused', 'failed', 'canceled', 'finished']);

const PHASE_OF_STATUS: Readonly<Record<JobStatus, Phase>> = {
  waiting: 'waiting',
  loading: 'preparing',
  processing: 'postprocessing',
  paused: 'paused',
  failed: 'failed',
  canceled: 'canceled',
  finished: 'finished',
};

export function isJobStatus(word: string): word is JobStatus {
  return Object.hasOwn(PHASE_OF_STATUS, word);
}

const STATUS_OF_PHASE: Readonly<Partial<Record<Phase, JobStatus>>> = {
  preparing: 'loading',
  downloading: 'loading',
  postprocessing: 'processing',
  paused: 'paused',
  failed: 'failed',
  canceled: 'canceled',
  finished: 'finished',
};

export function isTerminalPhase(phase: Phase): boolean {
  return TERMINAL.has(phase);
}

export function statusOfPhase(phase: Phase): JobStatus | undefined {
  return STATUS_OF_PHASE[phase];
}

/** The phase read from a phase word, a status and whether the progress is known. */
export function readPhase(phase: unknown, status: unknown, progressKnown: boolean): Phase {
  const word = typeof phase === 'string' ? phase.trim().toLowerCase() : '';
  const known = DOWNLOAD_PHASE_WORDS.find((p) => p === word);
  if (known) return known;
  const st = typeof status === 'string' ? status.trim() : '';
  if (st === 'loading' && progressKnown) return 'downloading';
  return isJobStatus(st) ? PHASE_OF_STATUS[st] : 'waiting';
}

export function jobPhase(job: Pick<QueueJob, 'progressPhase' | 'status' | 'progressKnown'>): Phase {
  return readPhase(job.progressPhase, job.status, job.progressKnown);
}

export function isRunning(job: Pick<QueueJob, 'status'>): boolean {
  return job.status === 'loading' || job.status === 'processing';
}

function eventProgressKnown(event: DownloadProgressEvent): boolean {
  if (event.progressKnown !== undefined) return event.progressKnown;
  return event.indeterminate !== true && event.progress !== undefined && Number.isFinite(event.progress);
}

function clampPercent(value: number): number {
  return Math.min(100, Math.max(0, value));
}

export type MergeOutcome = { accepted: true; job: QueueJob } | { accepted: false; reason: 'run-token' | 'phase' };

/** Merges a progress event into a job; late and foreign events never move a job backwards. */
export function mergeProgressEvent(job: QueueJob, event: DownloadProgressEvent): MergeOutcome {
  const eventToken = event.runToken?.trim() ?? '';
  if (job.activeRunToken && eventToken !== job.activeRunToken) return { accepted: false, reason: 'run-token' };
  const known = eventProgressKnown(event);
  const phase = readPhase(event.phase, event.status, known);
  const current = jobPhase(job);
  if (RANK[phase] < RANK[current] || (isTerminalPhase(current) && phase !== current)) return { accepted: false, reason: 'phase' };

  let progress = job.progress;
  let progressKnown = job.progressKnown;
  if (phase === 'finished') {
    progress = 100;
    progressKnown = true;
  } else if (known && event.progress !== undefined && Number.isFinite(event.progress)) {
    progress = Math.max(clampPercent(job.progress), Math.min(99, clampPercent(event.progress)));
    progressKnown = true;
  }
  // A status the queue does not know would leave the job where no
  // rule finds it again; the phase's status stands in for it.
  const word = event.status?.trim() ?? '';
  const eventStatus = isJobStatus(word) ? word : undefined;
  const told = (event.detail?.trim() ?? '') !== '';
  const detail = told ? event.detail! : job.detail;
  return {
    accepted: true,
    job: {
      ...job,
      // The rate belongs to the step the detail tells of.
      speed: told ? (event.speed ?? 0) : job.speed,
      eta: told ? (event.eta ?? 0) : job.eta,
      downloadedBytes: known ? 0 : told ? (event.downloadedBytes ?? job.downloadedBytes) : job.downloadedBytes,
      progress,
      progressKnown,
      status: eventStatus ?? statusOfPhase(phase) ?? job.status,
      progressPhase: phase,
      activeRunToken: job.activeRunToken || eventToken,
      detail,
    },
  };
}

export const DOWNLOAD_FAILED = 'Download fehlgeschlagen.';

let launchCounter = 0;

/** A token unique per launch that starts with the job id. */
export function makeRunToken(jobId: unknown, now: () => number = Date.now): string {
  const cleaned =
    String(jobId ?? '')
      .replace(/[^A-Za-z0-9_-]+/g, '-')
      .replace(/^-+|-+$/g, '') || 'download';
  launchCounter += 1;
  const uuid = typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function' ? crypto.randomUUID() : '';
  if (uuid) return `${cleaned}-${uuid}`;
  const random = Math.random().toString(36).slice(2, 10).padEnd(8, '0');
  return `${cleaned}-${now().toString(36)}-${launchCounter.toString(36)}-${random}`;
}

/** "Versuch 2/3". */
export function attemptText(attempt: number, max: number): string {
  return `Versuch ${attempt}/${max}`;
}
