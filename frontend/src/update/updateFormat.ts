// The pure rules of the update views: progress payloads, labels, dates,
// the dialog's texts and the notice about the last installation.

import type { UpdateInstallStatusAnswer, UpdateProgressEvent } from '../bridge/records';
import { sizeText } from '../state/format';
import type { LanguageCode } from '../i18n';
import { pick, translate, type Twin } from '../i18n';
import { isCriticalUpdate, type UpdateCheckResult, type UpdateProgress } from './updateBadge';
import { DIALOG_TEXTS, INSTALL_FAILURE_FALLBACK, INSTALL_FAILURE_TEXTS, STATUS, updatePhaseText } from './updateTexts';

/** Whether the result offers an update (a successful check that found one). */
export function offersUpdate(result: UpdateCheckResult | null | undefined): boolean {
  return !!result && result.success === true && result.updateAvailable === true;
}

/** Whether the back end said that this system installs updates from inside the program. */
export function canInstallUpdate(result: UpdateCheckResult | null | undefined): boolean {
  return !!result && result.installSupported === true;
}

/**
 * Where a successful check says that this system cannot install from inside
 * the program: the published version and where it lies (the manifest's
 * link), else null.
 */
export function manualUpdateSource(result: UpdateCheckResult | null | undefined): { version: string; location: string } | null {
  if (!result || result.success !== true || result.installSupported !== false) return null;
  const version = typeof result.latestVersion === 'string' ? result.latestVersion.trim() : '';
  const location = typeof result.installerUrl === 'string' ? result.installerUrl.trim() : '';
  return { version: version || '—', location: location || '—' };
}

const clampPercent = (n: number) => Math.min(100, Math.max(0, n));

/** One "update-progress" event as the dialog keeps it. */
export function updateProgressOf(event: UpdateProgressEvent): UpdateProgress {
  const phase = event.phase ?? '';
  const downloadedBytes = event.downloadedBytes ?? 0;
  const totalBytes = event.totalBytes ?? 0;
  let progress: number | null = null;
  if (event.progress !== undefined) progress = clampPercent(event.progress);
  else if (totalBytes > 0) progress = clampPercent((downloadedBytes / totalBytes) * 100);
  const indeterminate = event.indeterminate === true || progress === null;
  const detail = event.detail !== undefined && event.detail.trim() !== '' ? event.detail : updatePhaseText(phase).de;
  return { phase, progress, downloadedBytes, totalBytes, indeterminate, detail };
}

/** What the progress card says: the detail (else the phase's text), with the sizes while downloading. */
export function updateProgressLabel(record: UpdateProgress, language: LanguageCode): string {
  const text = record.detail.trim() !== '' ? translate(record.detail, language) : pick(updatePhaseText(record.phase), language);
  if (record.phase !== 'downloading' || !(record.totalBytes > 0)) return text;
  const percent = Math.round(record.progress ?? 0);
  return `${text} ${percent}% (${sizeText(record.downloadedBytes)} ${pick(DIALOG_TEXTS.of, language)} ${sizeText(record.totalBytes)})`;
}

// Made on first use: the page's start shows no update date.
const dateFormats = new Map<LanguageCode, Intl.DateTimeFormat>();

/**
 * A time from the back end in the page's language: "14.03.2026, 13:00" in
 * German, "Mar 14, 2026, 13:00" in English; "—" when empty.
 */
export function formatUpdateDate(text: string | undefined, language: LanguageCode = 'de'): string {
  const trimmed = (text ?? '').trim();
  if (trimmed === '') return '—';
  const date = new Date(trimmed);
  if (Number.isNaN(date.getTime())) return trimmed;
  let format = dateFormats.get(language);
  if (!format) {
    format =
      language === 'en'
        ? new Intl.DateTimeFormat('en-US', { day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' })
        : new Intl.DateTimeFormat('de-DE', { day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit' });
    dateFormats.set(language, format);
  }
  return format.format(date);
}

export type UpdateDialogKind = 'critical' | 'available' | 'current' | 'failed';

export interface UpdateDialogTexts {
  kind: UpdateDialogKind;
  title: Twin;
  subtitle: Twin;
  /** A German message (translated when shown); "" for none. */
  message: string;
  serverVersion: string;
  checkedAt: string;
}

/** The dialog's heading and rows for the stored result. */
export function updateDialogTexts(result: UpdateCheckResult | null, displayVersion: string, language: LanguageCode = 'de'): UpdateDialogTexts {
  const message = typeof result?.message === 'string' ? result.message : '';
  const latest = typeof result?.latestVersion === 'string' ? result.latestVersion.trim() : '';
  const checkedAt = formatUpdateDate(result?.checkedAtUtc, language);
  if (isCriticalUpdate(result)) {
    return { kind: 'critical', ...DIALOG_TEXTS.critical, message, serverVersion: latest || '—', checkedAt };
  }
  if (offersUpdate(result)) {
    return { kind: 'available', ...DIALOG_TEXTS.available, message, serverVersion: latest || '—', checkedAt };
  }
  if (result?.success === true) {
    const current = typeof result.currentVersion === 'string' ? result.currentVersion.trim() : '';
    return {
      kind: 'current',
      ...DIALOG_TEXTS.current,
      message,
      serverVersion: latest || current || displayVersion.trim() || '—',
      checkedAt,
    };
  }
  return {
    kind: 'failed',
    ...DIALOG_TEXTS.failed,
    ...(result?.serverUnreachable === true ? { subtitle: DIALOG_TEXTS.notReachedSubtitle } : {}),
    message: message || DIALOG_TEXTS.serverUnreachable.de,
    serverVersion: latest || '—',
    checkedAt,
  };
}

/** The notice about the last installation, or null when there is none to give. */
export function installStatusNotice(status: unknown): { failure: boolean; text: string } | null {
  if (typeof status !== 'object' || status === null) return null;
  const s: Partial<UpdateInstallStatusAnswer> = status;
  if (s.available !== true) return null;
  if (s.state === 'succeeded' && s.success === true) return { failure: false, text: STATUS.installed };
  if (s.state === 'failed') {
    const category = typeof s.category === 'string' ? s.category.trim().toLowerCase() : '';
    return { failure: true, text: INSTALL_FAILURE_TEXTS[category] ?? INSTALL_FAILURE_FALLBACK };
  }
  return null;
}
