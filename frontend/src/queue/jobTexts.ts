// The texts that describe a job wherever it is shown (queue page, job
// dialog, the download page's and the start page's cards): title with its
// episode marker, summary line, status label, detail line, progress, and
// the summary of a group. Plain functions.

import { REASON_TEXTS } from '../analysis/links';
import { audioTargetSummary, shortQualityLabel } from '../analysis/qualityLabels';
import { presentSourceError } from '../analysis/sourceErrors';
import type { Tone } from '../state/components';
import { cleanValue } from '../state/format';
import { pick, twins, type LanguageCode } from '../i18n';
import { DOWNLOAD_FAILED, isRunning, jobPhase, type JobStatus, type QueueJob } from './jobs';
import { HISTORY } from './queueRules';

export const RESTART_READY = twins('Bereit für Neustart', 'Ready to start again');
export const RESTART_ALL = twins('Pausierte neu starten', 'Restart paused downloads');
export const START_AGAIN = twins('Neu starten', 'Start again');

function positive(value: unknown): number {
  return typeof value === 'number' && Number.isInteger(value) && value > 0 ? value : 0;
}

function twoDigits(n: number): string {
  return String(n).padStart(2, '0');
}

/** "S01E02", "E02", "07" or "" for a job without episode numbering. */
export function episodeMarker(job: Pick<QueueJob, 'seasonNumber' | 'episodeNumber' | 'playlistIndex' | 'episodeNumbering'>): string {
  const season = positive(job.seasonNumber);
  const episode = positive(job.episodeNumber);
  const index = positive(job.playlistIndex);
  const numbering = typeof job.episodeNumbering === 'boolean' ? job.episodeNumbering : season > 0 || episode > 0;
  if (!numbering) return '';
  const n = episode || index;
  if (n === 0) return '';
  if (season > 0) return `S${twoDigits(season)}E${twoDigits(n)}`;
  if (episode > 0) return `E${twoDigits(n)}`;
  return twoDigits(n);
}

function compareKey(text: string): string {
  return text
    .replace(/[\s/-]/gu, '')
    .replace(/\d+/gu, (digits) => String(Number(digits)))
    .toUpperCase();
}

const LEADING_MARKER = /^(S\d+[ /-]*E\d+|E\d+|\d+)(?=\s|$)/iu;
const TRAILING_MARKER = /\s*[([](S\d+[ /-]*E\d+|E\d+)[)\]]\s*$/iu;

/** The title with its episode marker in front, not repeated when the title already carries it. */
export function displayTitle(job: Pick<QueueJob, 'title' | 'seasonNumber' | 'episodeNumber' | 'playlistIndex' | 'episodeNumbering'>): string {
  let title = (job.title ?? '').trim();
  const marker = episodeMarker(job);
  if (!marker) return title;
  const key = compareKey(marker);
  const leading = LEADING_MARKER.exec(title);
  if (leading && compareKey(leading[1]) === key) return marker + title.slice(leading[1].length);
  const trailing = TRAILING_MARKER.exec(title);
  if (trailing && compareKey(trailing[1]) === key) title = title.slice(0, trailing.index).trim();
  return title ? `${marker} - ${title}` : marker;
}

export function cleanDisplayTitle(job: QueueJob): string {
  return cleanValue(displayTitle(job));
}

/** "Video · 1080p · MP4", "Video · bis 1080p · MP4" while a playlist entry's quality is open, or the audio target. */
export function summaryLine(job: QueueJob, language: LanguageCode): string {
  const request = job.request;
  if (!request) return job.meta;
  if (request.mode === 'audio') {
    if (!request.audioFormat && !request.audioQuality) return job.meta;
    return audioTargetSummary(request.audioQuality, request.audioFormat, language);
  }
  const actual = (job.actualVideoQuality ?? '').trim();
  let label = shortQualityLabel(actual || request.videoQuality, language);
  if (!actual && job.videoQualityPending && (request.videoQuality ?? '').toLowerCase() !== 'best') {
    label = `${language === 'en' ? 'up to' : 'bis'} ${label}`;
  }
  const format = (request.videoFormat ?? '').trim().toUpperCase() || 'MP4';
  return `Video · ${label} · ${format}`;
}

/** The job's state in a few words; German, translated on the page. */
export function statusLabel(job: QueueJob, language: LanguageCode): string {
  switch (job.status) {
    case 'finished':
      return job.outcome === 'skipped' ? 'Übersprungen' : 'Abgeschlossen';
    case 'paused':
      return job.restartFromBeginning ? (language === 'en' ? RESTART_READY.en : RESTART_READY.de) : 'Fortsetzbar';
    case 'failed':
      return 'Aktion erforderlich';
    case 'canceled':
      return 'Abgebrochen';
    case 'waiting':
      return job.pendingLaunchOptions?.autoRetry ? 'Automatischer Retry geplant' : 'Wartet auf Start';
    case 'processing':
      return 'Nachbearbeitung';
    default:
      return 'Läuft';
  }
}

const SPEED_UNITS = ['B/s', 'KiB/s', 'MiB/s', 'GiB/s', 'TiB/s'];

/** 512 -> "512 B/s", 1536 -> "1.5 KiB/s", 150 KiB -> "150 KiB/s". */
export function formatSpeed(bytesPerSecond: number): string {
  let value = bytesPerSecond;
  let unit = 0;
  while (value >= 1024 && unit + 1 < SPEED_UNITS.length) {
    value /= 1024;
    unit += 1;
  }
  return `${value >= 100 || unit === 0 ? value.toFixed(0) : value.toFixed(1)} ${SPEED_UNITS[unit]}`;
}

/** 65.4 -> "01:05", 3725 -> "01:02:05". */
export function formatTimeLeft(seconds: number): string {
  const s = Math.max(0, Math.round(seconds));
  const hours = Math.floor(s / 3600);
  const clock = `${twoDigits(Math.floor((s % 3600) / 60))}:${twoDigits(s % 60)}`;
  return hours > 0 ? `${twoDigits(hours)}:${clock}` : clock;
}

const TIME_LEFT = twins('Restzeit', 'left');

/** "Ø 3.2 MiB/s · Restzeit 00:12" ("… · 00:12 left"); "" when neither is known. */
export function progressRateText(speed: number, eta: number, language: LanguageCode): string {
  const parts: string[] = [];
  if (speed > 0) parts.push(`Ø ${formatSpeed(speed)}`);
  if (eta > 0) {
    const left = pick(TIME_LEFT, language);
    parts.push(language === 'en' ? `${formatTimeLeft(eta)} ${left}` : `${left} ${formatTimeLeft(eta)}`);
  }
  return parts.join(' · ');
}

const BYTE_UNITS = ['B', 'kB', 'MB', 'GB', 'TB'];

function decimalBytes(value: number, language: LanguageCode): string {
  let v = Math.max(0, value);
  let unit = 0;
  while (v >= 1000 && unit + 1 < BYTE_UNITS.length) {
    v /= 1000;
    unit += 1;
  }
  const number = unit === 0 || v >= 100 ? v.toFixed(0) : v.toFixed(1);
  return `${language === 'en' ? number : number.replace('.', ',')} ${BYTE_UNITS[unit]}`;
}

/**
 * A transfer of unknown size: the bytes so far and the speed, no percentage;
 * "12,4 MB · 1,1 MB/s" ("12.4 MB · 1.1 MB/s" in English).
 */
export function transferredText(bytes: number, speed: number, language: LanguageCode): string {
  const parts = [decimalBytes(bytes, language)];
  if (speed > 0) parts.push(`${decimalBytes(speed, language)}/s`);
  return parts.join(' · ');
}

/** The bytes a running transfer of unknown size has received; 0 when a percentage stands for it. */
function bytesSoFar(job: QueueJob): number {
  const bytes = job.downloadedBytes ?? 0;
  return !job.progressKnown && jobPhase(job) === 'downloading' && bytes > 0 ? bytes : 0;
}

export const FILE_GONE = twins('Datei nicht mehr vorhanden', 'File no longer there');

/** The German word of each status (the page's English layer has their twins). */
export const STATUS_WORDS: Readonly<Record<JobStatus, string>> = {
  waiting: 'Wartet',
  loading: 'Lädt',
  processing: 'Verarbeitet',
  paused: 'Pausiert',
  failed: 'Fehler',
  canceled: 'Abgebrochen',
  finished: 'Fertig',
};

/** The status word a view shows: a skipped job's is "Übersprungen", not "Fertig". */
export function statusWord(job: QueueJob): string {
  return job.status === 'finished' && job.outcome === 'skipped' ? 'Übersprungen' : STATUS_WORDS[job.status];
}

/** The line of a finished job: its file gone, skipped when its file was already there, else completed. */
export function finishedLine(job: QueueJob, language: LanguageCode = 'de'): string {
  if (job.fileGone) return pick(FILE_GONE, language);
  return job.outcome === 'skipped' ? HISTORY.skipped : HISTORY.finished;
}

/** The job's detail line, the first that applies. */
export function detailLine(job: QueueJob, language: LanguageCode): string {
  if (job.status === 'failed' && job.sourceError) {
    return presentSourceError(job.sourceError, language, { source: job.request?.url || job.source }).message;
  }
  if (isRunning(job)) {
    const bytes = bytesSoFar(job);
    if (bytes > 0) return transferredText(bytes, job.speed ?? 0, language);
    const rate = progressRateText(job.speed ?? 0, job.eta ?? 0, language);
    if (rate) return rate;
  }
  if (job.pendingLaunchOptions?.autoRetry && job.detail) return job.detail;
  if (job.status === 'failed' || job.status === 'canceled') {
    // A link the back end refused reads as the analysis dialogs word it, in
    // the page's language.
    if (job.refusal) return pick(REASON_TEXTS[job.refusal], language);
    return job.detail || job.lastError || DOWNLOAD_FAILED;
  }
  return statusLabel(job, language);
}

export function statusIcon(status: JobStatus): string {
  if (status === 'paused') return 'pause';
  if (status === 'failed' || status === 'canceled') return 'alert';
  if (status === 'finished') return 'folder';
  return 'download';
}

export type JobTone = Tone | 'active';

export function statusTone(status: JobStatus): JobTone {
  switch (status) {
    case 'finished':
      return 'success';
    case 'failed':
    case 'canceled':
      return 'danger';
    case 'loading':
      return 'active';
    case 'paused':
    case 'processing':
      return 'warning';
    default:
      return 'neutral';
  }
}

function clamp(value: number): number {
  return Math.min(100, Math.max(0, value));
}

export function percentage(job: QueueJob): number {
  const phase = jobPhase(job);
  if (phase === 'finished' || job.status === 'finished') return 100;
  if (!job.progressKnown || typeof job.progress !== 'number' || !Number.isFinite(job.progress)) {
    return phase === 'postprocessing' || job.status === 'processing' ? 98 : 0;
  }
  return Math.min(99, clamp(job.progress));
}

export interface ProgressDisplay {
  width: number;
  label: string;
  indeterminate: boolean;
  breathing: boolean;
  /** The bar's style class: the status. */
  statusClass: JobStatus;
}

export function progressDisplay(job: QueueJob, language: LanguageCode = 'de'): ProgressDisplay {
  const phase = jobPhase(job);
  const animated = isRunning(job);
  const statusClass = job.status;
  const bytes = bytesSoFar(job);
  if (bytes > 0) {
    // Bytes arrive but nobody said how many are to come: what has arrived, no percentage.
    return { width: 42, label: transferredText(bytes, 0, language), indeterminate: animated, breathing: false, statusClass };
  }
  if (phase === 'preparing' || (phase === 'downloading' && !job.progressKnown)) {
    return { width: 42, label: 'Vorbereitung', indeterminate: animated, breathing: animated, statusClass };
  }
  const pct = percentage(job);
  if (phase === 'postprocessing') return { width: pct, label: 'Nachbearbeitung', indeterminate: false, breathing: animated, statusClass };
  return { width: pct, label: `${Math.round(pct)}%`, indeterminate: false, breathing: false, statusClass };
}

export interface GroupSummary {
  progress: number;
  barStyle: '' | 'finished' | 'failed' | 'processing';
  caption: string;
}

export function groupSummary(jobs: readonly QueueJob[], language: LanguageCode): GroupSummary {
  const count = (...statuses: JobStatus[]) => jobs.filter((j) => statuses.includes(j.status)).length;
  const progress = jobs.length === 0 ? 0 : clamp(Math.round(jobs.reduce((sum, j) => sum + percentage(j), 0) / jobs.length));
  const done = count('finished');
  const failed = count('failed');
  const cancelled = count('canceled');
  const barStyle = jobs.length > 0 && done === jobs.length ? 'finished' : failed + cancelled > 0 ? 'failed' : count('processing') > 0 ? 'processing' : '';
  const en = language === 'en';
  const parts = [`${done}/${jobs.length} ${en ? 'done' : 'fertig'}`];
  const active = count('loading', 'processing');
  const waiting = count('waiting', 'paused');
  if (active > 0) parts.push(`${active} ${en ? 'active' : 'aktiv'}`);
  if (waiting > 0) parts.push(`${waiting} ${en ? 'waiting' : 'wartend'}`);
  if (failed + cancelled > 0) {
    parts.push(`${failed} ${en ? (failed === 1 ? 'error' : 'errors') : 'Fehler'}`, `${cancelled} ${en ? 'canceled' : 'abgebrochen'}`);
  }
  return { progress, barStyle, caption: parts.join(' · ') };
}

/** Jobs whose display title, group or source contains the search text. */
export function searchJobs(jobs: readonly QueueJob[], search: string): readonly QueueJob[] {
  const needle = search.trim().toLowerCase();
  if (needle === '') return jobs;
  return jobs.filter(
    (j) => displayTitle(j).toLowerCase().includes(needle) || j.group.toLowerCase().includes(needle) || j.source.toLowerCase().includes(needle),
  );
}

/** The jobs grouped in the order their groups first appear. */
export function groupJobs(jobs: readonly QueueJob[]): Array<{ group: string; jobs: QueueJob[] }> {
  const groups = new Map<string, QueueJob[]>();
  for (const job of jobs) {
    const list = groups.get(job.group);
    if (list) list.push(job);
    else groups.set(job.group, [job]);
  }
  return [...groups].map(([group, list]) => ({ group, jobs: list }));
}
