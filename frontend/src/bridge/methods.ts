// The back end's methods and events as the page sees them: one entry per
// method of the back end's bridge table, with its arguments and its answer,
// and one per event with its payload. `call`, `on` and the tests' fake
// runtime are typed by these maps; a window test checks that the method
// names here are exactly the back end's.
import type { AvailableFormats, MediaInfo } from '../analysis/records';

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

export interface BridgeMethods {
  CancelAnalysis: { args: []; result: boolean };
  CheckComponents: { args: []; result: ComponentCheckAnswer };
  CheckLibraryFolder: { args: [folder: string]; result: FolderCheckAnswer };
  ChooseDirectory: { args: [startFolder: string]; result: string };
  CreateDiagnosticReport: { args: []; result: { path?: string } };
  GetAvailableFormats: { args: [link: string]; result: AvailableFormats };
  GetMediaInfo: { args: [link: string]; result: MediaInfo };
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
  'playlist-analysis-progress': { count: number; text?: string };
}

export type EventName = keyof BridgeEvents;

/** Every method name, at run time; the type below keeps it complete. */
export const METHOD_NAMES = [
  'CancelAnalysis',
  'CheckComponents',
  'CheckLibraryFolder',
  'ChooseDirectory',
  'CreateDiagnosticReport',
  'GetAvailableFormats',
  'GetMediaInfo',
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
