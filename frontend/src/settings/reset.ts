// "App zurücksetzen": the page back to its delivered state. It never
// touches media files; it stops at the first job whose partial download
// cannot be discarded yet and at a saved queue that cannot be switched off,
// and leaves the page's data as it was then.

import { call, hasMethod, runtime } from '../bridge/runtime';
import { LEGACY_STORAGE_KEY, STORAGE_KEY, type KeyValueStorage } from '../state/storedState';
import { twin } from '../i18n';
import type { QueueStore } from '../queue/queueStore';

export const RESET_DONE_STATUS = 'KAVRIN wurde zurückgesetzt. Bitte starte die App neu.';
export const SAVE_ERROR = twin(
  'Die Einstellung konnte nicht gespeichert werden. Deine bisherige Auswahl bleibt erhalten.',
  'The setting could not be saved. Your previous selection is unchanged.',
);

export interface ResetDeps {
  store: QueueStore;
  storage: KeyValueStorage | undefined;
  setStatus(text: string): void;
  /** The UI state, presets, library entries and folder state back to their defaults, with the status text. */
  resetPage(statusText: string): void;
  /** Drops the analysis results, the previews and every open dialog. */
  clearPageWork(): void;
  /**
   * Whether this page has opened the saved queue (by loading it at start);
   * the back end can switch saving off only then. Absent means not opened.
   */
  savedQueueOpen?(): boolean;
  /** Shows the saved queue's option as off once saving was switched off. */
  savedQueueOff?(): void;
}

export type ResetOutcome = 'jobs-active' | 'busy' | 'save-failed' | 'done';

/** Whether running or waiting jobs keep the reset from being done now (said before it is asked for). */
export function resetBlockedByJobs(store: QueueStore): boolean {
  return store.snapshot().some((j) => j.status === 'waiting' || j.status === 'loading' || j.status === 'processing');
}

/** Whether the window can start the program anew (the reset asks for that). */
export function canRestartApp(): boolean {
  return typeof runtime()?.window.restart === 'function';
}

export async function resetApplication(deps: ResetDeps): Promise<ResetOutcome> {
  // Checked again: a job may have been started while the question was open.
  if (resetBlockedByJobs(deps.store)) return 'jobs-active';
  const jobs = deps.store.snapshot();
  for (const job of jobs) {
    // The queue shows its "still busy" message itself.
    if (!(await deps.store.discard(job.id))) return 'busy';
  }
  if (deps.savedQueueOpen?.() && hasMethod('SetQueuePersistence')) {
    try {
      await call('SetQueuePersistence', false);
    } catch {
      deps.setStatus(SAVE_ERROR);
      return 'save-failed';
    }
  }
  // Switched off, or never on in this run: a tick left standing would
  // promise a saved queue at the next quit.
  deps.savedQueueOff?.();
  try {
    deps.storage?.removeItem(STORAGE_KEY);
    deps.storage?.removeItem(LEGACY_STORAGE_KEY);
  } catch {
    // The defaults are written back under the key right after.
  }
  deps.store.reset();
  deps.clearPageWork();
  deps.resetPage(RESET_DONE_STATUS);
  return 'done';
}
