// The back end's methods and events as the page sees them: one entry per
// method of the back end's bridge table, with its arguments and its answer,
// and one per event with its payload. `call`, `on` and the tests' fake
// runtime are typed by these maps; a window test checks that the method
// names here are exactly the back end's. The records themselves are in
// records.ts.
import type {
  AvailableFormats,
  AwaitedDownloadRun,
  ChannelInventoryAnswer,
  ChooseDirectoryOptions,
  ComponentCheckAnswer,
  DashboardThumbnail,
  DiagnosticReportAnswer,
  DiagnosticReportOptions,
  DownloadClosePrompt,
  DownloadProgressEvent,
  DownloadRequest,
  DownloadResult,
  FilenamePreviewAnswer,
  FilenamePreviewRequest,
  FolderCheckAnswer,
  LibraryContainerRenamePreview,
  LibraryContainerRenameRequest,
  LibraryContainerRenameResult,
  LibraryFileEntry,
  LibraryFileRenamePreview,
  LibraryFileRenameRequest,
  LibraryFileRenameResult,
  LibraryListingProgressEvent,
  LibraryPlaylistAnswer,
  LibraryThumbnailRepairResult,
  MediaInfo,
  PlaylistAnalysisProgressEvent,
  QueueRestoreResult,
  RuntimeInfoAnswer,
  SavedQueueEntry,
  SupportAnswer,
  SupportRequestForm,
  UpdateCheckAnswer,
  UpdateInstallAnswer,
  UpdateInstallRequest,
  UpdateInstallStatusAnswer,
  UpdateProgressEvent,
} from './records';

export interface BridgeMethods {
  CancelAnalysis: { args: []; result: boolean };
  CancelDownload: { args: [jobId: number]; result: boolean };
  CancelDownloadRun: { args: [jobId: number, runToken: string]; result: boolean };
  CheckComponents: { args: []; result: ComponentCheckAnswer };
  CheckForUpdates: { args: [userAsked: boolean]; result: UpdateCheckAnswer };
  CheckLibraryFolder: { args: [folder: string]; result: FolderCheckAnswer };
  ChooseDirectory: {
    args: [startFolder: string, options?: ChooseDirectoryOptions];
    result: string;
  };
  CleanupIncompleteDownloads: { args: [folder: string]; result: number };
  ConsumeUpdateInstallStatus: { args: []; result: UpdateInstallStatusAnswer };
  CreateDiagnosticReport: { args: [options?: DiagnosticReportOptions]; result: DiagnosticReportAnswer };
  DeleteLibraryFile: { args: [path: string]; result: null };
  DeleteLibraryPlaylist: { args: [paths: string[], playlistFolder: string, libraryRoot: string]; result: null };
  DiscardDownloadPartial: { args: [jobId: number, runToken: string]; result: boolean };
  /** Waits for the end of a run started before the page was loaded again. */
  AwaitDownloadRun: { args: [jobId: number, runToken: string]; result: AwaitedDownloadRun };
  DownloadMedia: { args: [request: DownloadRequest]; result: DownloadResult };
  GetAvailableFormats: { args: [link: string]; result: AvailableFormats };
  GetDownloadClosePrompt: { args: []; result: DownloadClosePrompt };
  GetMediaInfo: { args: [link: string]; result: MediaInfo };
  GetSavedQueue: { args: []; result: QueueRestoreResult };
  /** The folder a typed "~" stands for; empty when the back end knows none. */
  HomeFolder: { args: []; result: string };
  InstallUpdate: { args: [request: UpdateInstallRequest]; result: UpdateInstallAnswer };
  ListLibraryFiles: { args: [root: string]; result: LibraryFileEntry[] };
  OpenLibraryFile: { args: [path: string]; result: null };
  OpenPath: { args: [path: string]; result: null };
  PauseDownload: { args: [jobId: number]; result: boolean };
  PauseDownloadRun: { args: [jobId: number, runToken: string]; result: boolean };
  PlayLibraryPlaylist: { args: [paths: string[], name: string]; result: LibraryPlaylistAnswer };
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
  RuntimeInfo: { args: []; result: RuntimeInfoAnswer };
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
  'playlist-analysis-progress': PlaylistAnalysisProgressEvent;
  'library-listing-progress': LibraryListingProgressEvent;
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
  'AwaitDownloadRun',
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
