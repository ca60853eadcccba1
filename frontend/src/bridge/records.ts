// Every record that crosses the bridge, as the JSON the back end sends and
// reads (camelCase keys; optional fields are left out when empty). The
// method and event maps in methods.ts refer to these by name, and the
// declarations stay plain interfaces so they can be compared with the back
// end's own record table.

/** A classified source failure. */
export interface SourceErrorInfo {
  code: string;
  source?: string;
  title?: string;
  message?: string;
  technicalDetails?: string;
  retryable?: boolean;
  autoRetryable?: boolean;
}

/** The quality offer of one item. Lists are null when the answer carries an error. */
export interface AvailableFormats {
  videoQualities?: string[] | null;
  audioQualities?: string[] | null;
  bestVideo?: string;
  bestAudio?: string;
  hasRealMedia?: boolean;
  /** Every format declares that it has no video (a podcast episode, an audio-only manifest). */
  audioOnly?: boolean;
  errorMessage?: string;
  sourceError?: SourceErrorInfo;
}

/** One entry of a playlist, channel or collection. */
export interface PlaylistEntry {
  title?: string;
  artist?: string;
  audioFilenameTitle?: string;
  audioFilenameArtist?: string;
  uploadDate?: string;
  bestVideo?: string;
  bestAudio?: string;
  source?: string;
  webpage?: string;
  thumbnail?: string;
  duration?: number;
  series?: string;
  season?: string;
  episode?: string;
  seasonNumber?: number;
  episodeNumber?: number;
  playlistIndex?: number;
  playlistCount?: number;
  episodeNumbering?: boolean;
  sourceError?: SourceErrorInfo;
}

/** The analysis result of one link. */
export interface MediaInfo {
  title?: string;
  artist?: string;
  audioFilenameTitle?: string;
  audioFilenameArtist?: string;
  uploadDate?: string;
  album?: string;
  series?: string;
  season?: string;
  episode?: string;
  seasonNumber?: number;
  episodeNumber?: number;
  episodeNumbering?: boolean;
  source?: string;
  webpage?: string;
  extractor?: string;
  thumbnail?: string;
  duration?: number;
  isPlaylist?: boolean;
  playlistTitle?: string;
  playlistCount?: number;
  isYouTubeChannel?: boolean;
  skippedLiveCount?: number;
  entries?: PlaylistEntry[];
  formats?: AvailableFormats;
  isLive?: boolean;
  unsupportedReason?: string;
  sourceError?: SourceErrorInfo;
}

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

/** One kept download of a channel folder. */
export interface ChannelVariant {
  id: string;
  mode: string;
  format: string;
  quality: string;
}

export interface ChannelInventoryAnswer {
  variants: ChannelVariant[];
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

/** A run the page started before it was loaded again: its result, or unknown to the back end. */
export interface AwaitedDownloadRun {
  known: boolean;
  result?: DownloadResult;
}

/** A question of the close sequence the page answers. */
export interface DownloadClosePrompt {
  id: string;
  kind: '' | 'snapshot' | 'confirm' | 'error';
  saveQueue?: boolean;
}

/** One download job as the page hands it to DownloadMedia (and the saved queue keeps it). */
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

/** Where a folder choice starts its dialog for, and in which language. */
export interface ChooseDirectoryOptions {
  purpose?: 'target' | 'library';
  language?: string;
}

export interface DiagnosticReportOptions {
  language?: string;
}

/** The written report; no path when none was written. */
export interface DiagnosticReportAnswer {
  path?: string;
}

export interface UpdateInstallAnswer {
  success: boolean;
  message?: string;
}

/** `status` is empty, or says which files were left out of the playlist. */
export interface LibraryPlaylistAnswer {
  playlistPath: string;
  omitted: number;
  status: string;
}

export interface RuntimeInfoAnswer {
  hostOs: string;
  hostArch: string;
}

/** A playlist analysis reading its entries: `count` read so far. */
export interface PlaylistAnalysisProgressEvent {
  count: number;
  text?: string;
}

/** A listing probing its files: `done` of `total` read, `files` probed since the last event. */
export interface LibraryListingProgressEvent {
  folder: string;
  root: string;
  done: number;
  total: number;
  text: string;
  files: LibraryFileEntry[];
}
