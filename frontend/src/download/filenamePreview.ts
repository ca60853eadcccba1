// The file-name preview: what it asks the back end for the analysed media
// and the current settings, and what it shows. The first selected playlist
// entry stands for the whole selection.

import type { AnalysisState } from '../analysis/analysisController';
import { selectedEntries } from '../analysis/analysisContext';
import { pickerEntries, type AnalyzedMedia } from '../analysis/analyzedMedia';
import type { FilenamePreviewAnswer, FilenamePreviewRequest, PlaylistEntry } from '../bridge/records';
import type { UiState } from '../state/uiState';
import { effectiveTargetFolder } from './folderRules';
import { entryNumbering, playlistEntryValues, playlistGroupTitle, requestQualities, singleValues } from './jobValues';
import { sentPattern } from './namePattern';

export interface FilenamePreview {
  loading: boolean;
  success: boolean;
  filename: string;
  exact: boolean;
  representative: boolean;
  /** The name's bit-rate label is the finished file's (a kept stream names its own rate). */
  labelFromFile: boolean;
  message: string;
  /** The analysed media the preview was made for; null when cleared. */
  media: AnalyzedMedia | null;
}

export const EMPTY_PREVIEW: FilenamePreview = {
  loading: false,
  success: false,
  filename: '',
  exact: false,
  representative: false,
  labelFromFile: false,
  message: '',
  media: null,
};

export const PREVIEW_FAILED = 'Vorschau konnte nicht erzeugt werden.';

export type PreviewSettings = Pick<
  UiState,
  | 'isAudioMode'
  | 'videoQuality'
  | 'videoFormat'
  | 'audioQuality'
  | 'audioFormat'
  | 'pattern'
  | 'filenameArtist'
  | 'filenameQuality'
  | 'filenameCompatibilityFilter'
  | 'filenameCustomPattern'
  | 'playlistOrderNumbering'
  | 'downloadUrl'
  | 'targetFolder'
  | 'libraryFolder'
>;

function str(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export { entryNumbering };

/**
 * The preview's request, or null when there is nothing to preview. Its
 * values are the ones the enqueue gives the job (the same entry values and
 * request qualities), so the back end names both alike.
 */
export function previewRequestFor(analysis: AnalysisState, ui: PreviewSettings): FilenamePreviewRequest | null {
  const media = analysis.media;
  if (!media) return null;
  const entries = pickerEntries(media);
  const chosen = media.isPlaylist ? selectedEntries(analysis) : [];
  if (media.isPlaylist && entries.length > 0 && chosen.length === 0) return null;
  const first = chosen[0];
  const entry: PlaylistEntry | undefined = first?.entry;
  const link = (media.resolvedUrl || ui.downloadUrl).trim();
  const values = entry
    ? playlistEntryValues(entry, first.position + 1, entries.length, 0, playlistGroupTitle(media, ui.filenameCompatibilityFilter), media)
    : singleValues(media, link, 0);
  const { videoQuality, audioQuality } = requestQualities(ui, analysis.formats);
  const folder = effectiveTargetFolder(ui.targetFolder, ui.libraryFolder).trim();
  return {
    mode: ui.isAudioMode ? 'audio' : 'video',
    videoQuality,
    videoFormat: ui.videoFormat,
    audioQuality,
    audioFormat: ui.audioFormat,
    pattern: sentPattern(ui),
    title: values.title || 'Erkannter Inhalt',
    artist: values.artist ?? '',
    audioFilenameTitle: values.resolvedAudioTitle ?? '',
    audioFilenameArtist: values.resolvedAudioArtist ?? '',
    playlistTitle: values.playlistTitle ?? '',
    source: values.source ?? '',
    uploadDate: values.uploadDate ?? '',
    bestVideo: str(entry?.bestVideo) || media.maxVideo || analysis.formats.bestVideo,
    bestAudio: str(entry?.bestAudio) || media.bestAudio || analysis.formats.bestAudio,
    // The item's ladder: the preview names the height the download's format
    // choice takes from it. An entry of a list has its own, not known here.
    ...(!entry && analysis.formats.videoQualities.length > 0 ? { videoQualities: [...analysis.formats.videoQualities] } : {}),
    playlistOrderNumbering: ui.playlistOrderNumbering,
    playlistIndex: values.playlistIndex,
    playlistCount: values.playlistCount,
    seasonNumber: values.seasonNumber,
    episodeNumber: values.episodeNumber,
    episodeNumbering: values.episodeNumbering,
    filenameArtist: ui.filenameArtist,
    filenameQuality: ui.filenameQuality,
    filenameCompatibilityFilter: ui.filenameCompatibilityFilter,
    filenameCustomPattern: ui.filenameCustomPattern,
    representative: entry !== undefined,
    ...(analysis.formats.formatIdBytes > 0 ? { formatIdBytes: analysis.formats.formatIdBytes } : {}),
    // The volume the download goes to: its name limit shortens a long name.
    ...(folder ? { targetDir: folder } : {}),
  };
}

/** The preview after the back end's answer. */
export function previewFromAnswer(answer: FilenamePreviewAnswer | null | undefined, media: AnalyzedMedia): FilenamePreview {
  const a = answer ?? ({} as Partial<FilenamePreviewAnswer>);
  const success = a.success === true;
  return {
    loading: false,
    success,
    filename: success ? str(a.filename) : '',
    exact: a.exact === true,
    representative: a.representative === true,
    labelFromFile: a.labelFromFile === true,
    message: success ? '' : str(a.message).trim() || PREVIEW_FAILED,
    media,
  };
}

export const PREVIEW_TEXTS = {
  labelRepresentative: 'Beispiel für den ersten Eintrag',
  label: 'Voraussichtlicher Dateiname',
  empty: 'Wird nach der Analyse angezeigt.',
  noteRepresentative: 'Die Vorschau ist ein Beispiel; einzelne Einträge können abweichen.',
  noteNotExact: 'Die Vorschau ist noch nicht endgültig.',
  noteLabelFromFile: 'Die Bitrate im Namen ist die der fertigen Datei: Wird der Ton der Quelle unverändert übernommen, steht dort seine eigene.',
} as const;

/** What the preview box shows. */
export function previewDisplay(preview: FilenamePreview): { label: string; text: string; userText: boolean; note: string } {
  const label = preview.representative ? PREVIEW_TEXTS.labelRepresentative : PREVIEW_TEXTS.label;
  let text: string;
  let userText = false;
  if (preview.loading) text = '…';
  else if (preview.success && preview.filename) {
    text = preview.filename;
    userText = true;
  } else text = preview.message || PREVIEW_TEXTS.empty;
  let note = '';
  if (!preview.loading && preview.success) {
    if (preview.representative) note = PREVIEW_TEXTS.noteRepresentative;
    else if (preview.labelFromFile) note = PREVIEW_TEXTS.noteLabelFromFile;
    else if (!preview.exact) note = PREVIEW_TEXTS.noteNotExact;
  }
  return { label, text, userText, note };
}
