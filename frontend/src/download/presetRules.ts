// The preset rules: normalising stored and edited presets, the one default
// preset and its coupling to the library folder, the fingerprint, applying
// a preset to the download settings and the preset page's operations.
// Plain functions of their inputs.

import { normalizeVideoFormat } from '../state/storedState';
import {
  builtInPresets,
  emptyKeepsSetting,
  FINGERPRINT_FIELDS,
  PRESET_FIELDS,
  SETTING_FIELDS,
  settingOf,
  storedPresetField,
  type Preset,
  type PresetSettingKey,
  type SettingField,
} from '../state/presets';
import { hasOlderMacOption, isDriveLetterMediaPath, usesDriveLetterDefaults, type Platform } from '../state/platform';
import type { UiState } from '../state/uiState';
import { shortQualityLabel } from '../analysis/qualityLabels';
import { effectiveTargetFolder } from './folderRules';
import { ARTIST_PLACEHOLDER, QUALITY_PLACEHOLDER, applyPatternOptions, defaultPattern } from './namePattern';

type Raw = Record<string, unknown>;

function flag(value: unknown): boolean | undefined {
  return typeof value === 'boolean' ? value : undefined;
}

/** A preset as normalised, with whether its follow flag was stored at all. */
interface Normalized {
  preset: Preset;
  followStored: boolean;
}

/** One preset's own normalisation (the list rules come after). */
function normalizeOne(input: unknown, platform: Platform): Normalized {
  const raw: Raw = typeof input === 'object' && input !== null ? { ...(input as Raw) } : {};
  const stored = <K extends keyof typeof PRESET_FIELDS>(key: K) => storedPresetField(raw, key);
  const id = stored('id');
  let name = stored('name');
  let scope = stored('scope');
  let pattern = stored('pattern');
  let folderRule = stored('folderRule');
  let batchRule = stored('batchRule');
  const mode = stored('mode');
  const audio = mode === 'audio';

  // Older built-in patterns and names.
  if (id === 'p1' && pattern === '{source}/{title} - {quality}') pattern = '{title} - {quality}';
  if (id === 'p2') {
    if (pattern === '{playlist}/{index} - {title} - {quality}') {
      if (name === 'Nur neue Sammlung' || name === 'Standard Video') name = 'Standard Video / Audio';
      if (scope === 'batch') scope = 'single';
      pattern = '{title} - {quality}';
      folderRule = 'playlist';
      batchRule = 'all';
    }
    if (name === 'Nur neue Sammlung' || name === 'Standard Video') name = 'Standard Video / Audio';
    if (folderRule === 'source') folderRule = 'playlist';
  }
  if (id === 'p3' && pattern === '{source}/{title}') pattern = '{title}';

  let videoQuality = stored('videoQuality').trim();
  let audioQuality = stored('audioQuality').trim();
  const audioFormat = stored('audioFormat').trim() || 'mp3';
  if (videoQuality === '') videoQuality = audio ? 'best' : '1080p';
  if (audioQuality === '') audioQuality = 'best';
  if (id === 'p2' && audioQuality.toLowerCase() === 'best') audioQuality = '320K';

  // Earlier pages kept the audio mode's file-name options apart.
  const olderArtist = flag(raw.audioFilenameArtist);
  const olderQuality = flag(raw.audioFilenameQuality);
  const olderCompat = flag(raw.audioCompatibilityFilter);
  const filenameArtist = stored('filenameArtist') ?? (audio && olderArtist !== undefined ? olderArtist : pattern.includes(ARTIST_PLACEHOLDER));
  const filenameQuality = stored('filenameQuality') ?? (audio && olderQuality !== undefined ? olderQuality : pattern.includes(QUALITY_PLACEHOLDER));
  const filenameCompatibilityFilter = stored('filenameCompatibilityFilter') ?? olderCompat ?? id === 'p2';
  const flags = { filenameArtist, filenameQuality };
  const filenameCustomPattern = stored('filenameCustomPattern') ?? pattern !== defaultPattern(flags);
  if (filenameCustomPattern) pattern = applyPatternOptions(pattern, filenameArtist, filenameQuality);
  else if (pattern.trim() === '') pattern = defaultPattern(flags);

  let folder = stored('folder');
  if (!usesDriveLetterDefaults(platform) && isDriveLetterMediaPath(folder)) folder = '';
  let profile = stored('profile');
  if (audio) profile = 'audio';
  else if (profile === 'audio' || profile === '') profile = 'standard';

  const followStored = stored('followLibraryFolder');
  const preset: Preset = {
    id,
    name,
    scope,
    mode,
    profile,
    folder,
    followLibraryFolder: followStored === true,
    isDefault: stored('isDefault') === true,
    pattern,
    conflict: stored('conflict'),
    folderRule,
    batchRule,
    videoFormat: normalizeVideoFormat(raw.videoFormat),
    videoQuality,
    audioFormat,
    audioQuality,
    filenameArtist,
    filenameQuality,
    filenameCompatibilityFilter,
    filenameCustomPattern,
    playlistOrderNumbering: stored('playlistOrderNumbering') === true,
  };
  if (hasOlderMacOption(platform)) preset.mp4OlderMacCompatibility = stored('mp4OlderMacCompatibility') !== false;
  return { preset, followStored: followStored !== undefined };
}

/** One preset normalised on its own (a draft on the presets page). */
export function normalizePreset(input: unknown, platform: Platform): Preset {
  return normalizeOne(input, platform).preset;
}

export interface PresetContext {
  platform: Platform;
  libraryFolder: string;
  targetFolder: string;
  /** The selected preset, preferred as the default among several. */
  preferredId?: string;
  /** A preset the user has just made the default. */
  madeDefaultId?: string;
}

/**
 * The whole list normalised: each preset, then exactly one default, which
 * alone may follow the library folder and then takes it as its folder.
 * Entries that are not objects, or repeat an earlier id, are dropped, and an
 * empty list gives the built-in presets (the page cannot work without one).
 */
export function normalizePresets(input: unknown, ctx: PresetContext): Preset[] {
  const seen = new Set<string>();
  const items: Normalized[] = [];
  for (const entry of Array.isArray(input) ? input : []) {
    if (typeof entry !== 'object' || entry === null) continue;
    const one = normalizeOne(entry, ctx.platform);
    if (one.preset.id === '' || seen.has(one.preset.id)) continue;
    seen.add(one.preset.id);
    items.push(one);
  }
  if (items.length === 0) {
    for (const preset of builtInPresets(ctx.platform)) items.push(normalizeOne(preset, ctx.platform));
  }
  const library = ctx.libraryFolder.trim();
  const target = ctx.targetFolder.trim();
  for (const item of items) {
    if (item.followStored) continue;
    const p = item.preset;
    p.followLibraryFolder = p.isDefault && (p.folder === '' || p.folder === library || p.folder === target || library === '');
  }

  const defaults = items.filter((item) => item.preset.isDefault);
  const byId = (id: string | undefined) => (id === undefined ? undefined : items.find((item) => item.preset.id === id));
  let chosen: Normalized | undefined;
  if (defaults.length === 1) chosen = defaults[0];
  else if (defaults.length > 1) chosen = defaults.find((item) => item.preset.id === ctx.preferredId) ?? defaults[0];
  else chosen = byId(ctx.preferredId) ?? byId('p2') ?? items[0];
  const follows = chosen.preset.followLibraryFolder || defaults.length === 0 || chosen.preset.id === ctx.madeDefaultId;

  return items.map((item) => {
    const p = item.preset;
    const isDefault = item === chosen;
    const follow = isDefault && follows;
    return { ...p, isDefault, followLibraryFolder: follow, folder: follow && library !== '' ? library : p.folder };
  });
}

/** What decides whether a preset changed since it was applied; the quick download's preset signature is the same text. */
export function presetFingerprint(preset: Preset): string {
  const picked: Record<string, unknown> = {};
  for (const key of FINGERPRINT_FIELDS) picked[key] = preset[key];
  return JSON.stringify(picked);
}

/** The folder a preset downloads into. */
export function presetFolderForDownload(preset: Preset, libraryFolder: string, targetFolder: string): string {
  if (preset.followLibraryFolder && libraryFolder.trim() !== '') return libraryFolder;
  return preset.folder.trim() !== '' ? preset.folder : targetFolder;
}

export type DownloadSettingsPatch = Partial<
  Pick<UiState, 'selectedPresetId' | 'isAudioMode' | 'selectedProfile' | 'targetFolder' | 'mp4OlderMacCompatibility' | PresetSettingKey>
>;

/** The settings the preset's fields copy one to one (an empty format or quality leaves its setting). */
function copiedSettings(preset: Preset): DownloadSettingsPatch {
  const patch: Record<string, unknown> = {};
  for (const key of SETTING_FIELDS) {
    const value = preset[key];
    if (value === '' && emptyKeepsSetting(key)) continue;
    patch[settingOf(key)] = value;
  }
  return patch as DownloadSettingsPatch;
}

/** The download settings a preset gives; `mode` overrides the preset's own (the quick download's switch). */
export function presetSettings(
  preset: Preset,
  ui: Pick<UiState, 'libraryFolder' | 'targetFolder'>,
  platform: Platform,
  mode: Preset['mode'] = preset.mode,
): DownloadSettingsPatch {
  const audio = mode === 'audio';
  const patch: DownloadSettingsPatch = {
    selectedPresetId: preset.id,
    isAudioMode: audio,
    selectedProfile: audio ? 'audio' : preset.profile && preset.profile !== 'audio' ? preset.profile : 'standard',
    targetFolder: presetFolderForDownload(preset, ui.libraryFolder, ui.targetFolder),
    ...copiedSettings(preset),
  };
  if (hasOlderMacOption(platform)) patch.mp4OlderMacCompatibility = preset.mp4OlderMacCompatibility !== false;
  return patch;
}

const BUILT_IN_NAMES: Readonly<Record<string, string>> = { p1: 'Archiv Video', p2: 'Standard Video / Audio', p3: 'Audio unterwegs' };

/**
 * Whether a preset's name is the program's own (a built-in name, or the
 * "Vorlage N" a new preset gets), which the page shows in the page's
 * language; any other name is the user's and shown as typed.
 */
export function presetNameIsOwn(preset: Pick<Preset, 'id' | 'name'>): boolean {
  return BUILT_IN_NAMES[preset.id] === preset.name || /^Vorlage \d+$/u.test(preset.name);
}

/** The badge of a preset's profile. */
export function profileBadge(profile: string): string {
  switch (profile) {
    case 'audio':
      return 'Audio';
    case 'archiv':
      return 'Archiv';
    case 'kompakt':
      return 'Kompakt';
    default:
      return 'Standard';
  }
}

/** "MP4 · 1080p · Vorhandene Dateien überspringen". */
export function presetSummary(preset: Preset, language: string): string {
  const audio = preset.mode === 'audio';
  const format = (audio ? preset.audioFormat : preset.videoFormat).toUpperCase();
  const quality = shortQualityLabel(audio ? preset.audioQuality : preset.videoQuality, language);
  const conflict = preset.conflict === 'skip' ? 'Vorhandene Dateien überspringen' : 'Nummerierung bei Konflikten';
  return `${format} · ${quality} · ${conflict}`;
}

/** A fresh id "p" + the time that no preset has yet. */
export function newPresetId(presets: readonly Preset[], now: number): string {
  const ids = new Set(presets.map((p) => p.id));
  let stamp = Math.floor(now);
  while (ids.has(`p${stamp}`)) stamp += 1;
  return `p${stamp}`;
}

/**
 * "Neue Vorlage": a preset from the current download settings. It is for a
 * batch (only new titles) when the analysis recognised a playlist or
 * collection; null for no analysis.
 */
export function presetFromSettings(ui: UiState, presets: readonly Preset[], platform: Platform, now: number, analysed: { isPlaylist: boolean } | null): Preset {
  const audio = ui.isAudioMode;
  const batch = analysed?.isPlaylist === true;
  const copied: Record<string, unknown> = {};
  for (const key of SETTING_FIELDS) copied[key] = ui[settingOf(key)];
  const preset: Preset = {
    ...(copied as Pick<Preset, SettingField>),
    id: newPresetId(presets, now),
    name: `Vorlage ${presets.length + 1}`,
    scope: batch ? 'batch' : 'single',
    mode: audio ? 'audio' : 'video',
    profile: audio ? 'audio' : ui.selectedProfile === 'archiv' ? 'archiv' : 'standard',
    folder: effectiveTargetFolder(ui.targetFolder, ui.libraryFolder),
    followLibraryFolder: false,
    isDefault: false,
    batchRule: batch ? 'new-only' : 'all',
  };
  if (hasOlderMacOption(platform)) preset.mp4OlderMacCompatibility = ui.mp4OlderMacCompatibility !== false;
  return preset;
}

export interface DraftContext {
  platform: Platform;
  libraryFolder: string;
}

/** One edit of the presets page's draft, with the rules that tie its fields together. */
export function editDraft(draft: Preset, patch: Partial<Preset>, ctx: DraftContext): Preset {
  let next: Preset = { ...draft, ...patch };
  if ('pattern' in patch) {
    const typed = patch.pattern ?? '';
    next = {
      ...next,
      filenameCustomPattern: true,
      filenameArtist: typed.includes(ARTIST_PLACEHOLDER),
      filenameQuality: typed.includes(QUALITY_PLACEHOLDER),
    };
  }
  if (('filenameArtist' in patch || 'filenameQuality' in patch) && next.filenameCustomPattern) {
    next.pattern = applyPatternOptions(next.pattern, next.filenameArtist, next.filenameQuality);
  }
  if (patch.filenameCustomPattern === true && !draft.filenameCustomPattern) {
    const start = next.pattern.trim() === '' ? defaultPattern(next) : next.pattern;
    next.pattern = applyPatternOptions(start, next.filenameArtist, next.filenameQuality);
  }
  if ('mode' in patch && patch.mode !== draft.mode) {
    if (next.mode === 'audio') {
      next.profile = 'audio';
      next.audioQuality ||= 'best';
      next.audioFormat ||= 'mp3';
    } else {
      next.profile = draft.profile === 'archiv' ? 'archiv' : 'standard';
      next.videoQuality ||= '1080p';
      next.videoFormat ||= 'mp4';
    }
  }
  if ('followLibraryFolder' in patch) {
    next.followLibraryFolder = patch.followLibraryFolder === true && draft.isDefault;
    if (next.followLibraryFolder && ctx.libraryFolder.trim() !== '') next.folder = ctx.libraryFolder;
  }
  if ('folder' in patch && patch.folder !== draft.folder && draft.isDefault) next.followLibraryFolder = false;
  const normalized = normalizePreset(next, ctx.platform);
  // The follow flag is the user's here; the list rules settle it on saving.
  return { ...normalized, followLibraryFolder: next.followLibraryFolder, isDefault: draft.isDefault };
}

/** "Standardmuster wiederherstellen" in the draft. */
export function draftWithDefaultPattern(draft: Preset): Preset {
  return { ...draft, filenameCustomPattern: false, pattern: defaultPattern(draft) };
}

/** "Duplizieren": a copy in front of the list, not default, not following. */
export function duplicatePreset(presets: readonly Preset[], id: string, now: number): { presets: Preset[]; copy: Preset } | null {
  const original = presets.find((p) => p.id === id);
  if (!original) return null;
  const copy: Preset = {
    ...original,
    id: newPresetId(presets, now),
    name: `${original.name} Kopie`,
    isDefault: false,
    followLibraryFolder: false,
  };
  return { presets: [copy, ...presets], copy };
}

/** "Vorlage speichern": the draft replaces its preset, keeping its id and default flag. */
export function savedPresets(presets: readonly Preset[], draft: Preset): Preset[] {
  return presets.map((p) => (p.id === draft.id ? { ...draft, id: p.id, isDefault: p.isDefault } : p));
}

/** "Als Standard setzen": the preset becomes the only default. */
export function withDefault(presets: readonly Preset[], id: string): Preset[] {
  return presets.map((p) => ({ ...p, isDefault: p.id === id, followLibraryFolder: p.id === id }));
}
