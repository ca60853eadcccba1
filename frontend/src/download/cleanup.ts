// Clearing the remainders of incomplete downloads in a folder (partial and
// temporary files that a stopped job left behind).
import { call, hasMethod } from '../bridge/runtime';
import { errorMessage } from '../state/checks';
import { twin } from '../i18n';

export const CLEANUP_FAILED = twin(
  'Unvollständige Download-Reste konnten nicht bereinigt werden.',
  'Remainders of incomplete downloads could not be cleaned up.',
);

export interface CleanupOptions {
  /** Shown when nothing was removed; without it the status line is left alone. */
  statusText?: string;
  showErrors?: boolean;
}

/** Answers the number of removed remainders (0 without the method, a folder, or on failure). */
export async function cleanupIncompleteDownloads(folder: string, setStatus: (text: string) => void, options: CleanupOptions = {}): Promise<number> {
  if (folder.trim() === '' || !hasMethod('CleanupIncompleteDownloads')) return 0;
  try {
    const answer = await call('CleanupIncompleteDownloads', folder);
    const removed = typeof answer === 'number' && Number.isFinite(answer) && answer > 0 ? Math.floor(answer) : 0;
    if (options.statusText !== undefined) {
      setStatus(removed > 0 ? `${removed} unvollständige Download-Reste entfernt.` : options.statusText);
    }
    return removed;
  } catch (error) {
    if (options.showErrors) setStatus(errorMessage(error) || CLEANUP_FAILED);
    return 0;
  }
}
