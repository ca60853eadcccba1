// Texts of the analysis views, each German text with its English twin.
// The dialogs pick theirs by language; texts that reach the status line as
// German strings are declared as twins so the footer can show them in
// either language.

import { twin, twins, type Twin } from '../i18n';
import type { UnsupportedKind } from './links';

export const UNSUPPORTED_DIALOG_TEXTS: Readonly<Record<UnsupportedKind | 'general', { heading: Twin; subtitle: Twin }>> = {
  live: {
    heading: twins('Live-Stream erkannt', 'Live stream detected'),
    subtitle: twins('Dieser Link wird bereits bei der Analyse abgewiesen.', 'This link is turned away as soon as it is analyzed.'),
  },
  invalid: {
    heading: twins('Link ungültig', 'Invalid link'),
    subtitle: twins('Die Analyse konnte mit diesem Link nicht gestartet werden.', 'The analysis could not be started with this link.'),
  },
  unavailable: {
    heading: twins('Video nicht verfügbar', 'Video unavailable'),
    subtitle: twins('Die Analyse konnte diesen Inhalt nicht mehr öffnen.', 'The analysis could no longer open this content.'),
  },
  drm: {
    heading: twins('DRM-geschützter Inhalt', 'DRM-protected content'),
    subtitle: twins('Dieser Inhalt ist geschützt und kann nicht heruntergeladen werden.', 'This content is protected and cannot be downloaded.'),
  },
  general: {
    heading: twins('Analyse abgebrochen', 'Analysis canceled'),
    subtitle: twins('Dieser Link kann aktuell nicht verwendet werden.', 'This link cannot be used right now.'),
  },
};

export const UNSUPPORTED_CONFIRM = twins('Verstanden', 'Got it');

/** The title an unsupported-link dialog shows when neither the result nor the link gives one. */
export function unsupportedFallbackTitle(kind: UnsupportedKind | null): Twin {
  return kind === 'live' ? UNSUPPORTED_DIALOG_TEXTS.live.heading : UNSUPPORTED_DIALOG_TEXTS.general.heading;
}

export const SOURCE_ERROR_DIALOG_LABELS = {
  de: { details: 'Technische Details', close: 'Schließen', retry: 'Erneut versuchen' },
  en: { details: 'Technical details', close: 'Close', retry: 'Try again' },
} as const;

export const PLAYLIST_QUESTION_TEXTS = {
  heading: twins('Playlist erkannt', 'Playlist detected'),
  subtitle: twins('Dieser Link gehört zu einer Playlist.', 'This link belongs to a playlist.'),
  question: twins('Möchtest du die gesamte Playlist herunterladen oder nur dieses Video?', 'Do you want to download the whole playlist or only this video?'),
  cancel: twins('Abbrechen', 'Cancel'),
  single: twins('Nur dieses Video', 'Only this video'),
  playlist: twins('Gesamte Playlist', 'Whole playlist'),
} as const;

// Status texts of the link field; shown in the footer and beside the field.
export const CLIPBOARD_TEXTS = {
  pasted: twin('Link aus Zwischenablage eingefügt.', 'Link pasted from the clipboard.'),
  pasteUnavailable: twin('Zwischenablage im Vexel-Webview nicht verfügbar.', 'Clipboard not available in the Vexel web view.'),
  copied: twin('Link in Zwischenablage kopiert.', 'Link copied to the clipboard.'),
  copyUnavailable: twin('Kopieren ist hier derzeit nicht verfügbar.', 'Copying is currently not available here.'),
} as const;

/** The media card's words around the user's data. */
export const MEDIA_CARD_TEXTS = {
  playlist: twins('Playlist', 'Playlist'),
  channel: twins('Kanal', 'Channel'),
  titles: (count: number): Twin => ({ de: `${count} Titel`, en: count === 1 ? '1 title' : `${count} titles` }),
  available: (quality: string): Twin => ({ de: `${quality} verfügbar`, en: `${quality} available` }),
  entries: (count: number): Twin => ({ de: count === 1 ? '1 Eintrag' : `${count} Einträge`, en: count === 1 ? '1 entry' : `${count} entries` }),
  // A collection the service lists only in part: how many of how many.
  listedTitles: (listed: number, total: number): Twin => ({
    de: `${listed} von ${total} Titeln gelistet`,
    en: `${listed} of ${total} titles listed`,
  }),
  listedEntries: (listed: number, total: number): Twin => ({
    de: `${listed} von ${total} Einträgen gelistet`,
    en: `${listed} of ${total} entries listed`,
  }),
  max: (quality: string): Twin => ({ de: `Max. ${quality}`, en: `Max. ${quality}` }),
  sourceAudio: (quality: string): Twin => ({ de: `Quelle Audio ca. ${quality}`, en: `Source audio approx. ${quality}` }),
  videoOptions: (count: number): Twin => ({
    de: count === 1 ? '1 Videooption' : `${count} Videooptionen`,
    en: count === 1 ? '1 video option' : `${count} video options`,
  }),
  audioOptions: (count: number): Twin => ({
    de: count === 1 ? '1 Audiooption' : `${count} Audiooptionen`,
    en: count === 1 ? '1 audio option' : `${count} audio options`,
  }),
  noChips: twins('Analyse zeigt verfügbare Qualitäten', 'The analysis shows the available qualities'),
} as const;

/** The playlist's title picker. */
export const TITLE_PICKER_TEXTS = {
  heading: twins('Titelauswahl', 'Title selection'),
  selected: (selected: number, total: number): Twin => ({ de: `${selected} von ${total} ausgewählt`, en: `${selected} of ${total} selected` }),
  skipped: (count: number): Twin => ({
    de: `${count} übersprungen (Premieren oder Livestreams)`,
    en: `${count} skipped (premieres or live streams)`,
  }),
  selectAll: twins('Alle auswählen', 'Select all'),
  selectNone: twins('Auswahl aufheben', 'Clear selection'),
} as const;

/** The progress card of a running analysis. */
export const PROGRESS_TEXTS = {
  cancel: twins('Abbrechen', 'Cancel'),
  elapsed: (clock: string): Twin => ({ de: `Läuft seit ${clock}`, en: `Running for ${clock}` }),
  slow: twins(
    'Das dauert länger als üblich. Du kannst die Analyse jederzeit abbrechen.',
    'This is taking longer than usual. You can cancel the analysis at any time.',
  ),
} as const;

/** After this long the progress card says that the analysis can be cancelled. */
export const SLOW_ANALYSIS_MS = 8000;
