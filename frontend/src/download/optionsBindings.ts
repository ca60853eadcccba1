// The two adapters of the options form: the download page's UI state (the
// analysed source decides the qualities on offer and may force a mode) and
// a preset draft (the fixed quality lists, no source).
import type { FormatOffer } from '../analysis/analyzedMedia';
import { audioQualityOptionLabel, defaultAudioQualities, defaultVideoQualities, longQualityLabel } from '../analysis/qualityLabels';
import type { Platform } from '../state/platform';
import type { Preset } from '../state/presets';
import type { UiState } from '../state/uiState';
import { toggledNameFlag, type PatternSettings } from './namePattern';
import type { OptionsBinding } from './OptionsForm';

export function patternSettings(ui: UiState): PatternSettings {
  return {
    pattern: ui.pattern,
    filenameArtist: ui.filenameArtist,
    filenameQuality: ui.filenameQuality,
    filenameCustomPattern: ui.filenameCustomPattern,
  };
}

export interface UiOptionsContext {
  offer: FormatOffer;
  platform: Platform;
  set: (patch: Partial<UiState>) => void;
  /** Told when the user picks a mode, so a mode a source forced can end with that source. */
  modeChosen: (audio: boolean) => void;
  chooseFolder: () => void;
}

/** The download page's options: what the next download takes. */
export function uiOptions(ui: UiState, ctx: UiOptionsContext): OptionsBinding {
  const { offer, set } = ctx;
  // A source without video (a podcast episode) can only be downloaded as
  // audio; a source without audio (every format declares none) only as video.
  const audioOnly = offer.audioOnly;
  const videoOnly = !audioOnly && offer.videoOnly;
  const audio = (ui.isAudioMode || audioOnly) && !videoOnly;
  return {
    audio,
    audioOnly,
    videoOnly,
    setAudio: (isAudioMode) => {
      set({ isAudioMode });
      ctx.modeChosen(isAudioMode);
    },
    format: audio ? ui.audioFormat : ui.videoFormat,
    setFormat: (format) => set(audio ? { audioFormat: format } : { videoFormat: format }),
    qualities: audio ? offer.audioQualities : offer.videoQualities,
    quality: audio ? ui.audioQuality : ui.videoQuality,
    qualityLabel: (label) => (audio ? audioQualityOptionLabel(label, offer.bestAudio, ui.language) : longQualityLabel(label, ui.language)),
    setQuality: (quality) => set(audio ? { audioQuality: quality } : { videoQuality: quality }),
    platform: ctx.platform,
    olderMac: ui.mp4OlderMacCompatibility !== false,
    setOlderMac: (on) => set({ mp4OlderMacCompatibility: on }),
    folder: ui.targetFolder,
    setFolder: (targetFolder) => set({ targetFolder }),
    chooseFolder: ctx.chooseFolder,
    nameFlags: ui,
    // The artist and quality flags also rewrite a custom pattern.
    setNameFlag: (flag, on) =>
      set(flag === 'filenameCompatibilityFilter' ? { filenameCompatibilityFilter: on } : toggledNameFlag(patternSettings(ui), flag, on)),
    playlistOrder: ui.playlistOrderNumbering,
    setPlaylistOrder: (playlistOrderNumbering) => set({ playlistOrderNumbering }),
    conflict: ui.selectedConflictRule,
    setConflict: (selectedConflictRule) => set({ selectedConflictRule }),
    folderRule: ui.selectedFolderRule,
    setFolderRule: (selectedFolderRule) => set({ selectedFolderRule }),
  };
}

export interface DraftOptionsContext {
  platform: Platform;
  language: string;
  /** Applies a change through the draft's own rules (a typed pattern sets the flags, a mode its profile). */
  edit: (patch: Partial<Preset>) => void;
  chooseFolder: () => void;
}

/** A preset draft's options, offered with the fixed quality lists. */
export function draftOptions(draft: Preset, ctx: DraftOptionsContext): OptionsBinding {
  const { edit } = ctx;
  const audio = draft.mode === 'audio';
  return {
    audio,
    setAudio: (on) => edit({ mode: on ? 'audio' : 'video' }),
    format: audio ? draft.audioFormat : draft.videoFormat,
    setFormat: (format) => edit(audio ? { audioFormat: format } : { videoFormat: format }),
    qualities: audio ? defaultAudioQualities : defaultVideoQualities,
    quality: audio ? draft.audioQuality : draft.videoQuality,
    qualityLabel: (label) => longQualityLabel(label, ctx.language),
    setQuality: (quality) => edit(audio ? { audioQuality: quality } : { videoQuality: quality }),
    platform: ctx.platform,
    olderMac: draft.mp4OlderMacCompatibility !== false,
    setOlderMac: (on) => edit({ mp4OlderMacCompatibility: on }),
    folder: draft.folder,
    setFolder: (folder) => edit({ folder }),
    chooseFolder: ctx.chooseFolder,
    nameFlags: draft,
    setNameFlag: (flag, on) => edit({ [flag]: on }),
    playlistOrder: draft.playlistOrderNumbering,
    setPlaylistOrder: (playlistOrderNumbering) => edit({ playlistOrderNumbering }),
    conflict: draft.conflict,
    setConflict: (conflict) => edit({ conflict }),
    folderRule: draft.folderRule,
    setFolderRule: (folderRule) => edit({ folderRule }),
  };
}
