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

export interface BridgeMethods {
  CancelAnalysis: { args: []; result: boolean };
  CancelDownload: { args: [jobId: number]; result: boolean };
  CancelDownloadRun: { args: [jobId: number, runToken: string]; result: boolean };
  CheckComponents: { args: []; result: ComponentCheckAnswer };
  CheckLibraryFolder: { args: [folder: string]; result: FolderCheckAnswer };
  ChooseDirectory: {
    args: [startFolder: string, options?: { purpose?: 'target' | 'library'; language?: string }];
    result: string;
  };
  CleanupIncompleteDownloads: { args: [folder: string]; result: number };
  CreateDiagnosticReport: { args: []; result: { path?: string } };
  DiscardDownloadPartial: { args: [jobId: number, runToken: string]; result: boolean };
  DownloadMedia: { args: [request: DownloadRequest]; result: DownloadResult };
  GetAvailableFormats: { args: [link: string]; result: AvailableFormats };
  GetMediaInfo: { args: [link: string]; result: MediaInfo };
  PauseDownload: { args: [jobId: number]; result: boolean };
  PauseDownloadRun: { args: [jobId: number, runToken: string]; result: boolean };
  PreviewDownloadFilename: { args: [request: FilenamePreviewRequest]; result: FilenamePreviewAnswer };
  ReadChannelInventory: { args: [folder: string]; result: ChannelInventoryAnswer };
  ResolvePlaylistInfo: { args: [link: string]; result: MediaInfo };
  RuntimeInfo: { args: []; result: { hostOs: string; hostArch: string } };
  SetFrontendDiagnosticMetrics: { args: [innerWidth: number, innerHeight: number, devicePixelRatio: number]; result: null };
  Version: { args: []; result: string };
}

export type MethodName = keyof BridgeMethods;
export type MethodArgs<M extends MethodName> = BridgeMethods[M]['args'];
export type MethodResult<M extends MethodName> = BridgeMethods[M]['result'];

export interface BridgeEvents {
  'download-progress': DownloadProgressEvent;
  'playlist-analysis-progress': { count: number; text?: string };
}

export type EventName = keyof BridgeEvents;

/** Every method name, at run time; the type below keeps it complete. */
export const METHOD_NAMES = [
  'CancelAnalysis',
  'CancelDownload',
  'CancelDownloadRun',
  'CheckComponents',
  'CheckLibraryFolder',
  'ChooseDirectory',
  'CleanupIncompleteDownloads',
  'CreateDiagnosticReport',
  'DiscardDownloadPartial',
  'DownloadMedia',
  'GetAvailableFormats',
  'GetMediaInfo',
  'PauseDownload',
  'PauseDownloadRun',
  'PreviewDownloadFilename',
  'ReadChannelInventory',
  'ResolvePlaylistInfo',
  'RuntimeInfo',
  'SetFrontendDiagnosticMetrics',
  'Version',
] as const satisfies readonly MethodName[];

// Fails to compile when a method of the map is missing from the list.
type Missing = Exclude<MethodName, (typeof METHOD_NAMES)[number]>;
const complete: [Missing] extends [never] ? true : Missing = true;
void complete;
