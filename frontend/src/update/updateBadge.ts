// The update state as the sidebar, the dialog and the pages show it.
import type { UpdateCheckAnswer } from '../bridge/records';
import type { Tone } from '../state/components';

/** A check's answer as the page keeps it; one the page made itself carries only some fields. */
export type UpdateCheckResult = Partial<UpdateCheckAnswer>;

/** One "update-progress" payload as the dialog shows it. */
export interface UpdateProgress {
  phase: string;
  /** 0..100, or null when unknown. */
  progress: number | null;
  downloadedBytes: number;
  totalBytes: number;
  indeterminate: boolean;
  detail: string;
}

export interface UpdateState {
  checking: boolean;
  installing: boolean;
  result: UpdateCheckResult | null;
  progress: UpdateProgress | null;
  installError: string;
}

export const INITIAL_UPDATE_STATE: UpdateState = {
  checking: false,
  installing: false,
  result: null,
  progress: null,
  installError: '',
};

export type UpdateBadgeState = 'checking' | 'unchecked' | 'failed' | 'critical' | 'available' | 'current';

export interface UpdateBadge {
  tone: Tone;
  label: string;
  state: UpdateBadgeState;
  shortLabel: string;
}

/** "V1.9.24" → 10924; anything that is not three plain numbers gives 0. */
export function pageVersionCode(version: unknown): number {
  const text = typeof version === 'string' ? version.trim().replace(/^[vV]/, '') : '';
  const m = /^(\d+)\.(\d+)\.(\d+)$/.exec(text);
  if (!m) return 0;
  const [major, minor, patch] = m.slice(1).map(Number);
  if (![major, minor, patch].every(Number.isSafeInteger) || minor > 99 || patch > 99) return 0;
  return major * 10000 + minor * 100 + patch;
}

export function isCriticalUpdate(result: UpdateCheckResult | null): boolean {
  if (!result || result.success !== true || result.updateAvailable !== true) return false;
  if (result.critical === true) return true;
  const below = typeof result.criticalBelowVersionCode === 'number' ? result.criticalBelowVersionCode : 0;
  const current = typeof result.currentCode === 'number' && result.currentCode > 0 ? result.currentCode : pageVersionCode(result.currentVersion);
  if (below > 0 && current > 0 && below > current) return true;
  return result.mandatory === true;
}

export function updateBadge(update: Pick<UpdateState, 'checking' | 'result'>): UpdateBadge {
  if (update.checking) return { tone: 'neutral', label: 'Update wird geprüft', state: 'checking', shortLabel: 'Wird geprüft' };
  const r = update.result;
  if (!r) return { tone: 'neutral', label: 'Noch nicht geprüft', state: 'unchecked', shortLabel: 'Noch nicht geprüft' };
  if (r.success !== true) {
    return { tone: 'neutral', label: 'Updateprüfung nicht möglich', state: 'failed', shortLabel: 'Prüfung nicht möglich' };
  }
  if (isCriticalUpdate(r)) {
    return { tone: 'danger', label: 'Kritisches Update erforderlich', state: 'critical', shortLabel: 'Kritisches Update' };
  }
  if (r.updateAvailable === true) {
    return { tone: 'warning', label: 'Update verfügbar', state: 'available', shortLabel: 'Update verfügbar' };
  }
  return { tone: 'success', label: 'Aktuell', state: 'current', shortLabel: 'Aktuell' };
}
