// The preset record and the three presets the program ships with. The
// preset editor and the normalisation of stored presets build on these.
import { hasOlderMacOption, usesDriveLetterDefaults, type Platform } from './platform';

export interface Preset {
  id: string;
  name: string;
  scope: 'Einzelinhalt' | 'Batch';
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

export function builtInPresets(platform: Platform): Preset[] {
  const folder = (path: string) => (usesDriveLetterDefaults(platform) ? path : '');
  const mac = hasOlderMacOption(platform) ? { mp4OlderMacCompatibility: false } : {};
  const archive: Preset = {
    id: 'p1',
    name: 'Archiv Video',
    scope: 'Einzelinhalt',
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
