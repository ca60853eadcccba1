// The back end's methods and events as the page sees them: one entry per
// method of the back end's bridge table, with its arguments and its answer,
// and one per event with its payload. `call`, `on` and the tests' fake
// runtime are typed by these maps; a window test checks that the method
// names here are exactly the back end's.
import type { AvailableFormats, MediaInfo, SourceErrorInfo } from '../analysis/records';

export interface ComponentStatusAnswer {
  state: string;
  label: string;
  detail?: string;
  displayVersion?: string;
}

export interface ComponentCheckAnswer {
  ytDlp: ComponentStatusAnswer;
  ffmpeg: ComponentStatusAnswer;
  ffprobe: ComponentStatusAnswer;
  deno: ComponentStatusAnswer;
  backend: ComponentStatusAnswer;
}

export interface FolderCheckAnswer {
  state: string;
  label: string;
  detail?: string;
  /** A found folder with every link resolved: the library listing answers its paths below it. */
  root?: string;
}

export interface ChannelInventoryAnswer {
  variants: Array<{ id: string; mode: string; format: string; quality: string }>;
  lastTrack: number;
}

/** One step of a download job; every field but jobId is left out when empty. */
export interface DownloadProgressEvent {
  jobId: number;
  runToken?: string;
  phase?: string;
  status?: string;
  progress?: number;
  progressKnown?: boolean;
  indeterminate?: boolean;
  detail?: string;
  historyEntry?: string;
  actualVideoQuality?: string;
  sourceError?: SourceErrorInfo;
}

/** What the file-name preview needs of a planned download; every field is optional. */
export interface FilenamePreviewRequest {
  mode?: string;
  videoQuality?: string;
  videoFormat?: string;
  audioQuality?: string;
  audioFormat?: string;
  pattern?: string;
  title?: string;
  artist?: string;
  audioFilenameTitle?: string;
  audioFilenameArtist?: string;
  playlistTitle?: string;
  source?: string;
  uploadDate?: string;
  bestVideo?: string;
  bestAudio?: string;
  playlistOrderNumbering?: boolean;
  playlistIndex?: number;
  playlistCount?: number;
  episodeNumbering?: boolean;
  seasonNumber?: number;
  episodeNumber?: number;
  filenameArtist?: boolean;
  filenameQuality?: boolean;
  filenameCompatibilityFilter?: boolean;
  filenameCustomPattern?: boolean;
  representative?: boolean;
}

/** One download job as the page hands it to DownloadMedia (and the saved queue keeps it). */
/** One saved job of the download queue (file, restore and close snapshot). */
export interface SavedQueueEntry {
  id: number;
  title: string;
  group: string;
  meta: string;
  status: string;
  detail: string;
  duration: number;
  request: DownloadRequest;
  sourceError?: SourceErrorInfo;
}

export interface QueueRestoreResult {
  enabled: boolean;
  entries: SavedQueueEntry[];
}

/** A question of the close sequence the page answers. */
export interface DownloadClosePrompt {
  id: string;
  kind: '' | 'snapshot' | 'confirm' | 'error';
  saveQueue?: boolean;
}

export interface DownloadRequest {
  jobId?: number;
  runToken?: string;
  url?: string;
  title?: string;
  artist?: string;
  source?: string;
  uploadDate?: string;
  resolvedAudioTitle?: string;
  resolvedAudioArtist?: string;
  thumbnail?: string;
  analysisValidated?: boolean;
  targetDir?: string;
  mode?: string;
  videoQuality?: string;
  videoFormat?: string;
  mp4OlderMacCompatibility?: boolean;
  audioFormat?: string;
  audioQuality?: string;
  pattern?: string;
  conflictRule?: string;
  channelAppend?: boolean;
  playlistTitle?: string;
  playlistOrderNumbering?: boolean;
  playlistIndex?: number;
  playlistCount?: number;
  episodeNumbering?: boolean;
  series?: string;
  season?: string;
  episode?: string;
  seasonNumber?: number;
  episodeNumber?: number;
  filenameOptionsEnabled?: boolean;
  filenameArtist?: boolean;
  filenameQuality?: boolean;
  filenameCompatibilityFilter?: boolean;
  filenameCustomPattern?: boolean;
  audioFilenameArtist?: boolean;
  audioFilenameQuality?: boolean;
  audioCompatibilityFilter?: boolean;
}

/** The outcome of one DownloadMedia call; refusals and failures included. */
export interface DownloadResult {
  success: boolean;
  canceled?: boolean;
  message: string;
  outputDir?: string;
  sourceError?: SourceErrorInfo;
}

export interface FilenamePreviewAnswer {
  success: boolean;
  filename?: string;
  exact: boolean;
  representative: boolean;
  message?: string;
}

/** One media file of the library folder; optional fields are left out when empty or zero. */
export interface LibraryFileEntry {
  name: string;
  path: string;
  type: string;
  container: string;
  sizeBytes: number;
  modifiedAt: string;
  thumbnailPath?: string;
  thumbnailData?: string;
  durationSeconds?: number;
  width?: number;
  height?: number;
  quality?: string;
  title?: string;
  artist?: string;
  album?: string;
  albumArtist?: string;
  genre?: string;
  metadataYear?: string;
  source?: string;
  provider?: string;
  series?: string;
  season?: string;
  episode?: string;
  seasonNumber?: number;
  episodeNumber?: number;
  episodeLabel?: string;
}

/** A start-page picture of one media file. */
export interface DashboardThumbnail {
  path: string;
  thumbnailPath: string;
  thumbnailData: string;
}

/** The update check's answer; every field but the first three is left out when empty. */
export interface UpdateCheckAnswer {
  success: boolean;
  currentVersion: string;
  currentCode: number;
  checkedAtUtc?: string;
  updateAvailable: boolean;
  latestVersion?: string;
  latestCode?: number;
  notes?: string[];
  mandatory?: boolean;
  critical?: boolean;
  criticalBelowVersionCode?: number;
  installerUrl?: string;
  sha256?: string;
  size?: number;
  publishedUtc?: string;
  message?: string;
}

export interface UpdateInstallRequest {
  version: string;
  installerUrl: string;
  sha256: string;
  size: number;
}

export interface UpdateInstallStatusAnswer {
  available: boolean;
  state?: string;
  success: boolean;
  version?: string;
  category?: string;
  exitCode?: number;
  updatedAtUtc?: string;
}

/** The support form as the page sends it. */
export interface SupportRequestForm {
  name: string;
  email: string;
  subject: string;
  message: string;
  appVersion: string;
  appLanguage: string;
  screenshotFileName: string;
  screenshotMimeType: string;
  screenshotBase64: string;
  includeDiagnostic: boolean;
}

export interface SupportAnswer {
  ok: boolean;
  message?: string;
  error?: string;
  screenshotAttached?: boolean;
  diagnosticAttached?: boolean;
}

/** One step of the update hand-off; every field is left out when empty. */
export interface UpdateProgressEvent {
  phase?: string;
  progress?: number;
  downloadedBytes?: number;
  totalBytes?: number;
  indeterminate?: boolean;
  detail?: string;
}

/** A media file's new name, typed without (or with) its extension. */
export interface LibraryFileRenameRequest {
  path: string;
  libraryRoot: string;
  newBaseName: string;
}

/** Refusals come in `message` with `valid` false. */
export interface LibraryFileRenamePreview {
  valid: boolean;
  changed: boolean;
  sanitized: boolean;
  currentName?: string;
  currentBaseName?: string;
  newName?: string;
  newBaseName?: string;
  targetPath?: string;
  message?: string;
}

export interface LibraryFileRenameResult {
  changed: boolean;
  oldPath: string;
  newPath: string;
  name: string;
  baseName: string;
  thumbnailPath?: string;
}

/** A playlist or collection folder directly inside the library and its new name. */
export interface LibraryContainerRenameRequest {
  path: string;
  libraryRoot: string;
  newName: string;
}

export interface LibraryContainerRenamePreview {
  valid: boolean;
  changed: boolean;
  sanitized: boolean;
  currentName?: string;
  newName?: string;
  targetPath?: string;
  message?: string;
}

export interface LibraryContainerRenameEntryResult {
  oldPath: string;
  newPath: string;
  thumbnailPath?: string;
  album?: string;
  series?: string;
}

export interface LibraryContainerRenameResult {
  changed: boolean;
  oldPath: string;
  newPath: string;
  name: string;
  title: string;
  entries: LibraryContainerRenameEntryResult[];
}

/** Counts of one thumbnail repair run; `failureSummary` maps reason words to counts. */
export interface LibraryThumbnailRepairResult {
  examined: number;
  missing: number;
  created: number;
  failed: number;
  skippedUnsafe: number;
  deferred: number;
  limitReached: boolean;
  failureSummary?: Record<string, number>;
}

export interface BridgeMethods {
  CancelAnalysis: { args: []; result: boolean };
  CancelDownload: { args: [jobId: number]; result: boolean };
  CancelDownloadRun: { args: [jobId: number, runToken: string]; result: boolean };
  CheckComponents: { args: []; result: ComponentCheckAnswer };
  CheckForUpdates: { args: [userAsked: boolean]; result: UpdateCheckAnswer };
  CheckLibraryFolder: { args: [folder: string]; result: FolderCheckAnswer };
  ChooseDirectory: {
    args: [startFolder: string, options?: { purpose?: 'target' | 'library'; language?: string }];
    result: string;
  };
  CleanupIncompleteDownloads: { args: [folder: string]; result: number };
  ConsumeUpdateInstallStatus: { args: []; result: UpdateInstallStatusAnswer };
  CreateDiagnosticReport: { args: [options?: { language?: string }]; result: { path?: string } };
  DeleteLibraryFile: { args: [path: string]; result: null };
  DeleteLibraryPlaylist: { args: [paths: string[], playlistFolder: string, libraryRoot: string]; result: null };
  DiscardDownloadPartial: { args: [jobId: number, runToken: string]; result: boolean };
  DownloadMedia: { args: [request: DownloadRequest]; result: DownloadResult };
  GetAvailableFormats: { args: [link: string]; result: AvailableFormats };
  GetDownloadClosePrompt: { args: []; result: DownloadClosePrompt };
  GetMediaInfo: { args: [link: string]; result: MediaInfo };
  GetSavedQueue: { args: []; result: QueueRestoreResult };
  /** The folder a typed "~" stands for; empty when the back end knows none. */
  HomeFolder: { args: []; result: string };
  InstallUpdate: { args: [request: UpdateInstallRequest]; result: { success: boolean; message?: string } };
  ListLibraryFiles: { args: [root: string]; result: LibraryFileEntry[] };
  OpenLibraryFile: { args: [path: string]; result: null };
  OpenPath: { args: [path: string]; result: null };
  PauseDownload: { args: [jobId: number]; result: boolean };
  PauseDownloadRun: { args: [jobId: number, runToken: string]; result: boolean };
  /** `status` is empty, or says which files were left out of the playlist. */
  PlayLibraryPlaylist: { args: [paths: string[], name: string]; result: { playlistPath: string; omitted: number; status: string } };
  PreviewLibraryContainerRename: { args: [request: LibraryContainerRenameRequest]; result: LibraryContainerRenamePreview };
  PreviewLibraryFileRename: { args: [request: LibraryFileRenameRequest]; result: LibraryFileRenamePreview };
  PreviewDownloadFilename: { args: [request: FilenamePreviewRequest]; result: FilenamePreviewAnswer };
  ReadChannelInventory: { args: [folder: string]; result: ChannelInventoryAnswer };
  ReadDashboardThumbnails: { args: [root: string, mediaPaths: string[]]; result: DashboardThumbnail[] };
  RefreshLibraryFiles: { args: [root: string]; result: LibraryFileEntry[] };
  RenameLibraryContainer: { args: [request: LibraryContainerRenameRequest]; result: LibraryContainerRenameResult };
  RenameLibraryFile: { args: [request: LibraryFileRenameRequest]; result: LibraryFileRenameResult };
  RepairMissingLibraryVideoThumbnails: { args: [root: string]; result: LibraryThumbnailRepairResult };
  ResolvePlaylistInfo: { args: [link: string]; result: MediaInfo };
  RespondToDownloadClose: { args: [id: string, confirmed: boolean]; result: boolean };
  RuntimeInfo: { args: []; result: { hostOs: string; hostArch: string } };
  SetFrontendDiagnosticMetrics: { args: [innerWidth: number, innerHeight: number, devicePixelRatio: number]; result: null };
  SetQueuePersistence: { args: [enabled: boolean]; result: null };
  SubmitQueueCloseSnapshot: { args: [id: string, entries: SavedQueueEntry[]]; result: null };
  ShowItemInFolder: { args: [path: string]; result: null };
  ShowPathInFolder: { args: [path: string]; result: null };
  SubmitSupportRequest: { args: [request: SupportRequestForm]; result: SupportAnswer };
  Version: { args: []; result: string };
}

export type MethodName = keyof BridgeMethods;
export type MethodArgs<M extends MethodName> = BridgeMethods[M]['args'];
export type MethodResult<M extends MethodName> = BridgeMethods[M]['result'];

export interface BridgeEvents {
  'update-progress': UpdateProgressEvent;
  'download-progress': DownloadProgressEvent;
  'playlist-analysis-progress': { count: number; text?: string };
  /** A listing probing its files: `done` of `total` read, `files` probed since the last event. */
  'library-listing-progress': { folder: string; root: string; done: number; total: number; text: string; files: LibraryFileEntry[] };
  'download-close-state': boolean;
  'download-close-prompt': DownloadClosePrompt;
}

export type EventName = keyof BridgeEvents;

/** Every method name, at run time; the type below keeps it complete. */
export const METHOD_NAMES = [
  'CancelAnalysis',
  'CancelDownload',
  'CancelDownloadRun',
  'CheckComponents',
  'CheckForUpdates',
  'CheckLibraryFolder',
  'ChooseDirectory',
  'CleanupIncompleteDownloads',
  'ConsumeUpdateInstallStatus',
  'CreateDiagnosticReport',
  'DeleteLibraryFile',
  'DeleteLibraryPlaylist',
  'DiscardDownloadPartial',
  'DownloadMedia',
  'GetAvailableFormats',
  'GetDownloadClosePrompt',
  'GetMediaInfo',
  'GetSavedQueue',
  'HomeFolder',
  'InstallUpdate',
  'ListLibraryFiles',
  'OpenLibraryFile',
  'OpenPath',
  'PauseDownload',
  'PauseDownloadRun',
  'PlayLibraryPlaylist',
  'PreviewDownloadFilename',
  'PreviewLibraryContainerRename',
  'PreviewLibraryFileRename',
  'ReadChannelInventory',
  'ReadDashboardThumbnails',
  'RefreshLibraryFiles',
  'RenameLibraryContainer',
  'RenameLibraryFile',
  'RepairMissingLibraryVideoThumbnails',
  'ResolvePlaylistInfo',
  'RespondToDownloadClose',
  'RuntimeInfo',
  'SetFrontendDiagnosticMetrics',
  'SetQueuePersistence',
  'SubmitQueueCloseSnapshot',
  'ShowItemInFolder',
  'ShowPathInFolder',
  'SubmitSupportRequest',
  'Version',
] as const satisfies readonly MethodName[];

// Fails to compile when a method of the map is missing from the list.
type Missing = Exclude<MethodName, (typeof METHOD_NAMES)[number]>;
const complete: [Missing] extends [never] ? true : Missing = true;
void complete;
