// The page's one UI state record. The root component holds it and replaces
// it as a whole on every change; views read it and ask the frame to change it.
import { hasOlderMacOption, usesDriveLetterDefaults, type Platform } from './platform';

export type PageId = 'start' | 'download' | 'queue' | 'library' | 'presets' | 'support' | 'settings';
import type { LanguageCode, LanguagePreference } from '../i18n';

export type { LanguageCode, LanguagePreference };
export type QuickTourStatus = 'pending' | 'completed' | 'skipped';

export interface MaintenanceResults {
  missingFiles: number;
  queueWarnings: number;
  temporaryFiles: number;
  lastRun: string;
}

export interface UiState {
  page: PageId;
  /**
   * The status line at start. The live status line is kept apart
   * (state/statusLine.ts): a patch's `statusText` goes there.
   */
  statusText: string;
  maintenanceResults: MaintenanceResults;
  maintenanceReport: string;
  globalSearch: string;

  language: LanguageCode;
  languagePreference: LanguagePreference;

  selectedPresetId: string;
  selectedPresetManageId: string;
  selectedConflictRule: 'skip' | 'number';
  selectedFolderRule: 'source' | 'playlist' | 'type';
  targetFolder: string;
  libraryFolder: string;
  pattern: string;
  isAudioMode: boolean;
  selectedProfile: string;
  videoQuality: string;
  videoFormat: string;
  mp4OlderMacCompatibility?: boolean;
  audioFormat: string;
  audioQuality: string;
  filenameArtist: boolean;
  filenameQuality: boolean;
  filenameCompatibilityFilter: boolean;
  filenameCustomPattern: boolean;
  playlistOrderNumbering: boolean;

  downloadUrl: string;
  downloadBusy: boolean;
  downloadStarted: boolean;
  downloadPhase: string;

  selectedQueueItemId: string | null;
  selectedQueueGroup: string;

  librarySection: string;
  libraryView: string;
  libraryFilter: string;
  librarySourceFilter: string;
  libraryGroup: string;
  librarySort: string;
  selectedLibraryId: string | null;
  selectedCollectionId: string;
  archiveFocus: string;

  /** Absent when an older stored state never recorded how the tour ended. */
  quickTourStatus?: QuickTourStatus | string;
}

export const PAGES: ReadonlyArray<{ id: PageId; title: string }> = [
  { id: 'start', title: 'Startseite' },
  { id: 'download', title: 'Herunterladen' },
  { id: 'queue', title: 'Warteschleife' },
  { id: 'library', title: 'Bibliothek' },
  { id: 'presets', title: 'Vorlagen' },
  { id: 'support', title: 'Hilfe / Kontakt' },
  { id: 'settings', title: 'App & System' },
];

export const INITIAL_STATUS_TEXT = 'Komponenten werden geprüft …';

export function defaultUiState(platform: Platform, language: LanguageCode): UiState {
  const state: UiState = {
    page: 'start',
    statusText: INITIAL_STATUS_TEXT,
    maintenanceResults: { missingFiles: 0, queueWarnings: 0, temporaryFiles: 0, lastRun: 'noch nicht ausgeführt' },
    maintenanceReport: '',
    globalSearch: '',
    language,
    languagePreference: 'system',
    selectedPresetId: 'p2',
    selectedPresetManageId: 'p2',
    selectedConflictRule: 'skip',
    selectedFolderRule: 'playlist',
    targetFolder: usesDriveLetterDefaults(platform) ? 'D:/Media' : '',
    libraryFolder: '',
    pattern: '{title} - {quality}',
    isAudioMode: false,
    selectedProfile: 'standard',
    videoQuality: '720p',
    videoFormat: 'mp4',
    audioFormat: 'mp3',
    audioQuality: '320K',
    filenameArtist: false,
    filenameQuality: true,
    filenameCompatibilityFilter: true,
    filenameCustomPattern: false,
    playlistOrderNumbering: false,
    downloadUrl: '',
    downloadBusy: false,
    downloadStarted: false,
    downloadPhase: 'idle',
    selectedQueueItemId: null,
    selectedQueueGroup: 'Direktdownloads',
    librarySection: 'Medien',
    libraryView: 'list',
    libraryFilter: 'all',
    librarySourceFilter: 'all',
    libraryGroup: 'Kategorie',
    librarySort: 'newest',
    selectedLibraryId: null,
    selectedCollectionId: 'c1',
    archiveFocus: 'Alle',
  };
  if (hasOlderMacOption(platform)) state.mp4OlderMacCompatibility = false;
  return state;
}
