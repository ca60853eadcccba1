// When the quick tour shows and what each step points at.
import type { PageId } from '../state/uiState';
import { twin } from '../i18n';

/** Anything open that the tour must not cover. */
export interface TourBlockers {
  closePrompt?: boolean;
  updateDialog?: boolean;
  storageDialog?: boolean;
  infoDialog?: boolean;
  confirmDialog?: boolean;
  analysisRunning?: boolean;
  quickDownloadPreparing?: boolean;
}

export function tourBlocked(blockers: TourBlockers): boolean {
  return Object.values(blockers).some(Boolean);
}

/** Whether "Kurztour starten" may start the tour now. */
export function tourMayStart(blockers: TourBlockers): boolean {
  return !tourBlocked(blockers);
}

const BLOCK_REASONS = {
  analysis: twin('Während einer Analyse nicht verfügbar.', 'Not available while an analysis is running.'),
  quickDownload: twin('Während ein Schnelldownload vorbereitet wird, nicht verfügbar.', 'Not available while a quick download is being prepared.'),
  dialog: twin('Schließe zuerst den offenen Dialog.', 'Close the open dialog first.'),
} as const;

/** Why "Kurztour starten" is disabled now, or "" when the tour may start. */
export function tourBlockReason(blockers: TourBlockers): string {
  if (blockers.analysisRunning) return BLOCK_REASONS.analysis;
  if (blockers.quickDownloadPreparing) return BLOCK_REASONS.quickDownload;
  return tourBlocked(blockers) ? BLOCK_REASONS.dialog : '';
}

export function tourShown(page: PageId, tourOpen: boolean, status: string | undefined, blockers: TourBlockers): boolean {
  return page === 'start' && (tourOpen || status === 'pending') && !tourBlocked(blockers);
}

/** A tour opened on request closes for good once it may not be shown. */
export function keepTourOpen(page: PageId, tourOpen: boolean, blockers: TourBlockers): boolean {
  return tourOpen && page === 'start' && !tourBlocked(blockers);
}

export const TOUR_STEP_COUNT = 4;

/**
 * The tour marks of a step's highlighted elements. `present` says whether
 * an element with that mark is on the page now.
 */
export function tourTargets(step: number, libraryFolder: string, folderState: string, present: (mark: string) => boolean): string[] {
  switch (step) {
    case 0: {
      const needsSetup = libraryFolder.trim() === '' || folderState === 'missing' || folderState === 'invalid';
      const mark = needsSetup && present('library-folder') ? 'library-folder' : 'library-card';
      return present(mark) ? [mark] : [];
    }
    case 1:
      return present('quick-download') ? ['quick-download'] : [];
    case 2:
      return present('adjust') ? ['adjust'] : present('download') ? ['download'] : [];
    case 3:
      return ['queue', 'library'].filter(present);
    default:
      return [];
  }
}
