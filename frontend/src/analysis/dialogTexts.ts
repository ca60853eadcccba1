// Texts of the analysis dialogs. The unsupported-link dialog is German and
// goes through the page's translation; the source-error dialog picks its
// texts by language itself.

import type { UnsupportedKind } from './links';

export const UNSUPPORTED_DIALOG_TEXTS: Readonly<Record<UnsupportedKind | 'general', { heading: string; subtitle: string }>> = {
  live: { heading: 'Live-Stream erkannt', subtitle: 'Dieser Link wird bereits bei der Analyse abgewiesen.' },
  invalid: { heading: 'Link ungültig', subtitle: 'Die Analyse konnte mit diesem Link nicht gestartet werden.' },
  unavailable: { heading: 'Video nicht verfügbar', subtitle: 'Die Analyse konnte diesen Inhalt nicht mehr öffnen.' },
  drm: { heading: 'DRM-geschützter Inhalt', subtitle: 'Dieser Inhalt ist geschützt und kann nicht heruntergeladen werden.' },
  general: { heading: 'Analyse abgebrochen', subtitle: 'Dieser Link kann aktuell nicht verwendet werden.' },
};

/** The title an unsupported-link dialog shows when neither the result nor the link gives one. */
export function unsupportedFallbackTitle(kind: UnsupportedKind | null): string {
  return kind === 'live' ? 'Live-Stream erkannt' : 'Analyse abgebrochen';
}

export const SOURCE_ERROR_DIALOG_LABELS = {
  de: { details: 'Technische Details', close: 'Schließen', retry: 'Erneut versuchen' },
  en: { details: 'Technical details', close: 'Close', retry: 'Try again' },
} as const;

export const PLAYLIST_QUESTION_TEXTS = {
  heading: 'Playlist erkannt',
  subtitle: 'Dieser Link gehört zu einer Playlist.',
  question: 'Möchtest du die gesamte Playlist herunterladen oder nur dieses Video?',
  cancel: 'Abbrechen',
  single: 'Nur dieses Video',
  playlist: 'Gesamte Playlist',
} as const;

export const CLIPBOARD_TEXTS = {
  pasted: 'Link aus Zwischenablage eingefügt.',
  pasteUnavailable: 'Zwischenablage im Vexel-Webview nicht verfügbar.',
  copied: 'Link in Zwischenablage kopiert.',
  copyUnavailable: 'Kopieren ist hier derzeit nicht verfügbar.',
} as const;
