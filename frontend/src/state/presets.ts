// The preset record, its one field list and the three presets the program
// ships with. The preset editor, the normalisation of stored presets, the
// fingerprint, the download settings a preset gives and the request build
// on these.
import { choice, choiceId, type Choice } from './choices';
import { hasOlderMacOption, usesDriveLetterDefaults, type Platform } from './platform';
import type { UiState } from './uiState';

export type PresetScope = 'single' | 'batch';
/** What a preset was made for; earlier pages stored the German words. */
export const PRESET_SCOPES = [
  choice<PresetScope>('single', 'Einzelinhalt', 'Single item', 'Einzelinhalt'),
  choice<PresetScope>('batch', 'Sammlung', 'Collection', 'Batch'),
] as const;

export interface Preset {
  id: string;
  name: string;
  scope: PresetScope;
  mode: 'video' | 'audio';
  profile: string;
  folder: string;
  followLibraryFolder: boolean;
  isDefault: boolean;
  pattern: string;
  conflict: 'skip' | 'number';
  folderRule: 'source' | 'playlist' | 'type';
  batchRule: 'all' | 'new-only';
  videoFormat: string;
  videoQuality: string;
  audioFormat: string;
  audioQuality: string;
  mp4OlderMacCompatibility?: boolean;
  filenameArtist: boolean;
  filenameQuality: boolean;
  filenameCompatibilityFilter: boolean;
  filenameCustomPattern: boolean;
  playlistOrderNumbering: boolean;
}

/** What each preset field is to the rest of the page. */
interface PresetField {
  /** How a stored value is read: a text, a flag (absent when not stored), or one of its words (the first when none). */
  readonly stored: 'text' | 'flag' | readonly string[] | readonly Choice<string>[];
  /** Part of what decides whether a preset changed since it was applied. */
  readonly fingerprint?: true;
  /** The download setting that holds the same value (set from the preset, and a new preset taken from it). */
  readonly setting?: keyof UiState & keyof DownloadSettingValues;
  /** An empty value leaves the setting as it was. */
  readonly emptyKeepsSetting?: true;
  /** The request carries the setting under the same name while it is on. */
  readonly requestFlag?: true;
}

/** The settings a preset's fields copy over one to one. */
interface DownloadSettingValues {
  pattern: string;
  selectedConflictRule: Preset['conflict'];
  selectedFolderRule: Preset['folderRule'];
  videoFormat: string;
  videoQuality: string;
  audioFormat: string;
  audioQuality: string;
  filenameArtist: boolean;
  filenameQuality: boolean;
  filenameCompatibilityFilter: boolean;
  filenameCustomPattern: boolean;
  playlistOrderNumbering: boolean;
}

/**
 * Every field of a preset, once. The fingerprint takes the marked fields in
 * this order (a remembered fingerprint is compared as text, so the order
 * stays).
 */
export const PRESET_FIELDS = {
  id: { stored: 'text', fingerprint: true },
  name: { stored: 'text' },
  scope: { stored: PRESET_SCOPES },
  mode: { stored: ['video', 'audio'], fingerprint: true },
  profile: { stored: 'text', fingerprint: true },
  folder: { stored: 'text', fingerprint: true },
  pattern: { stored: 'text', fingerprint: true, setting: 'pattern' },
  conflict: { stored: ['skip', 'number'], fingerprint: true, setting: 'selectedConflictRule' },
  folderRule: { stored: ['playlist', 'source', 'type'], fingerprint: true, setting: 'selectedFolderRule' },
  batchRule: { stored: ['all', 'new-only'], fingerprint: true },
  videoFormat: { stored: 'text', fingerprint: true, setting: 'videoFormat', emptyKeepsSetting: true },
  // Set and sent only where the platform has the option.
  mp4OlderMacCompatibility: { stored: 'flag', fingerprint: true },
  videoQuality: { stored: 'text', fingerprint: true, setting: 'videoQuality', emptyKeepsSetting: true },
  audioFormat: { stored: 'text', fingerprint: true, setting: 'audioFormat', emptyKeepsSetting: true },
  audioQuality: { stored: 'text', fingerprint: true, setting: 'audioQuality', emptyKeepsSetting: true },
  filenameArtist: { stored: 'flag', fingerprint: true, setting: 'filenameArtist', requestFlag: true },
  filenameQuality: { stored: 'flag', fingerprint: true, setting: 'filenameQuality', requestFlag: true },
  filenameCompatibilityFilter: { stored: 'flag', fingerprint: true, setting: 'filenameCompatibilityFilter', requestFlag: true },
  filenameCustomPattern: { stored: 'flag', fingerprint: true, setting: 'filenameCustomPattern', requestFlag: true },
  playlistOrderNumbering: { stored: 'flag', fingerprint: true, setting: 'playlistOrderNumbering', requestFlag: true },
  followLibraryFolder: { stored: 'flag', fingerprint: true },
  isDefault: { stored: 'flag' },
} as const satisfies { readonly [K in keyof Required<Preset>]: PresetField };

type Fields = typeof PRESET_FIELDS;
type FieldKey = keyof Fields;
type KeysWhere<Mark> = { [K in FieldKey]: Fields[K] extends Mark ? K : never }[FieldKey];
const fieldKeys = <K extends FieldKey>(test: (field: PresetField) => boolean): K[] =>
  (Object.keys(PRESET_FIELDS) as FieldKey[]).filter((key) => test(PRESET_FIELDS[key])) as K[];

/** The preset's fields the fingerprint takes, in its order. */
export const FINGERPRINT_FIELDS = fieldKeys<KeysWhere<{ fingerprint: true }>>((f) => f.fingerprint === true);

/** A preset field that sets a download setting of the same value, with that setting's name. */
export type SettingField = KeysWhere<{ setting: string }>;
export type PresetSettingKey = Fields[SettingField] extends { setting: infer S } ? S : never;
export const SETTING_FIELDS = fieldKeys<SettingField>((f) => f.setting !== undefined);
export function settingOf<K extends SettingField>(key: K): Fields[K]['setting'] {
  return PRESET_FIELDS[key].setting;
}
export function emptyKeepsSetting(key: SettingField): boolean {
  return (PRESET_FIELDS[key] as PresetField).emptyKeepsSetting === true;
}

/** The flags the request carries under their settings' names (the settings are named as the fields). */
export const PRESET_REQUEST_FLAGS = fieldKeys<KeysWhere<{ requestFlag: true }>>((f) => f.requestFlag === true);

/** A stored field as its table says it is read (the preset rules then tie the fields together). */
export function storedPresetField<K extends FieldKey>(raw: Record<string, unknown>, key: K): StoredValue<Fields[K]['stored']> {
  type Value = StoredValue<Fields[K]['stored']>;
  const how: PresetField['stored'] = PRESET_FIELDS[key].stored;
  const value = raw[key];
  if (how === 'text') return (typeof value === 'string' ? value : '') as Value;
  if (how === 'flag') return (typeof value === 'boolean' ? value : undefined) as Value;
  if (isChoiceList(how)) return choiceId(how, value, how[0].id) as Value;
  return (how.includes(value as string) ? value : how[0]) as Value;
}
function isChoiceList(how: readonly string[] | readonly Choice<string>[]): how is readonly Choice<string>[] {
  return typeof how[0] === 'object';
}
type StoredValue<How> = How extends 'text'
  ? string
  : How extends 'flag'
    ? boolean | undefined
    : How extends readonly Choice<infer I>[]
      ? I
      : How extends readonly (infer W)[]
        ? W
        : never;

export function builtInPresets(platform: Platform): Preset[] {
  const folder = (path: string) => (usesDriveLetterDefaults(platform) ? path : '');
  const mac = hasOlderMacOption(platform) ? { mp4OlderMacCompatibility: false } : {};
  const archive: Preset = {
    id: 'p1',
    name: 'Archiv Video',
    scope: 'single',
    mode: 'video',
    profile: 'archiv',
    folder: folder('D:/Media/Archiv'),
    followLibraryFolder: false,
    isDefault: false,
    pattern: '{title} - {quality}',
    conflict: 'number',
    folderRule: 'playlist',
    batchRule: 'all',
    videoFormat: 'mp4',
    videoQuality: '1080p',
    audioFormat: 'mp3',
    audioQuality: 'best',
    ...mac,
    filenameArtist: false,
    filenameQuality: true,
    filenameCompatibilityFilter: false,
    filenameCustomPattern: false,
    playlistOrderNumbering: false,
  };
  return [
    archive,
    {
      ...archive,
      id: 'p2',
      name: 'Standard Video / Audio',
      profile: 'standard',
      folder: folder('D:/Media'),
      conflict: 'skip',
      audioQuality: '320K',
      filenameCompatibilityFilter: true,
      isDefault: true,
      followLibraryFolder: true,
    },
    {
      ...archive,
      id: 'p3',
      name: 'Audio unterwegs',
      mode: 'audio',
      profile: 'audio',
      folder: folder('D:/Media/Audio'),
      pattern: '{title}',
      conflict: 'number',
      folderRule: 'type',
      videoQuality: 'best',
      filenameQuality: false,
    },
  ];
}

const BUILT_IN_IDS = new Set(['p1', 'p2', 'p3']);

/** A built-in default preset whose folder follows the library folder. */
export function followsLibraryFolder(preset: Preset | undefined): boolean {
  return !!preset && BUILT_IN_IDS.has(preset.id) && preset.isDefault && preset.followLibraryFolder;
}

/** Gives every built-in preset that follows the library folder the new folder. */
export function presetsWithLibraryFolder(presets: Preset[], folder: string): Preset[] {
  return presets.map((p) => (followsLibraryFolder(p) ? { ...p, folder } : p));
}
