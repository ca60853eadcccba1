// What the frame offers the views of every page.
import { createContext, useContext } from 'react';
import type { ComponentMap, FolderState, Readiness } from './components';
import type { Platform } from './platform';
import type { Preset } from './presets';
import type { LanguageCode, PageId, UiState } from './uiState';
import type { UpdateController, UpdateViewState } from '../update/updateController';
import type { SupportController } from '../support/supportController';
import type { TourBlockers } from '../tour/tourState';
import type { FolderPurpose } from './checks';
import type { LibraryItem } from '../library/libraryItems';
import type { LibrarySnapshot, LibraryStore } from '../library/libraryStore';
import type { StatusLine } from './statusLine';

export type UiPatch = Partial<UiState> | ((ui: UiState) => Partial<UiState>);

export interface FrameApi {
  ui: UiState;
  platform: Platform;
  versionLabel: string;
  presets: Preset[];
  /** The library list with its loads, selection and rename state. */
  library: LibraryStore;
  librarySnapshot: LibrarySnapshot;
  components: ComponentMap;
  componentsChecking: boolean;
  libraryFolderState: FolderState;
  readiness: Readiness;
  /** The update state with the dialog's open flag and the offer put off with "Später". */
  update: UpdateViewState;
  /** Checks (`runUpdateCheck(true)` for a visible one), the dialog, "Später". */
  updates: UpdateController;
  /** The support form; its state lives as long as the page. */
  support: SupportController;

  /** The newest UI state, for work that runs after a render (an await, a timer, an event). */
  readUi(): UiState;
  /** Patches the UI state; a `statusText` in the patch goes to the status line. */
  updateUi(patch: UiPatch): void;
  setStatusText(text: string): void;
  /** The footer's status line (only the footer re-renders when it changes). */
  statusLine: StatusLine;
  /**
   * Lists a folder's library again (after a download); gives the new
   * listing, or an empty list where the back end has no listing.
   */
  refreshLibraryListing(folder: string, options?: { showErrors?: boolean }): Promise<readonly LibraryItem[]>;
  /**
   * The refresh the user asks for: missing video thumbnails are made first,
   * entries whose probe failed are probed again, and the status line says
   * "Bibliothek aktualisiert." with the repair's outcome.
   */
  refreshLibrary(folder: string): Promise<unknown>;
  /**
   * The application reset's part of the frame: the UI state back to its
   * defaults (the tour's status kept, the settings page shown), the built-in
   * presets, no library entries and no library folder.
   */
  resetPageState(statusText: string): void;
  /** Replaces the preset list (the download setup normalises it first). */
  updatePresets(update: (list: Preset[]) => Preset[]): void;
  navigate(page: PageId, fields?: Partial<UiState>): void;
  /** The component check on request (settings page). */
  runComponentCheck(): Promise<void>;
  /** Checks the library folder; a non-silent check may set the status text. */
  checkLibraryFolder(silent: boolean): Promise<FolderState>;
  /** Checks any folder without touching state or status text. */
  checkFolder(folder: string): Promise<FolderState>;
  /** Folder picker; answers the path (empty when cancelled) or fails with the translated message. */
  chooseFolder(start: string, purpose?: FolderPurpose): Promise<string>;
  chooseTargetFolder(): Promise<void>;
  /** Answers true when a folder was taken; from the tour failures are raised. */
  chooseLibraryFolder(fromTour?: boolean): Promise<boolean>;
  chooseLanguage(code: LanguageCode | string): void;
  translate(text: string): string;
  translateDynamic(text: string): string;

  /** Dialogs and runs that hide the quick tour report themselves here. */
  setTourBlocker(name: keyof TourBlockers, active: boolean): void;
  tourMayStart: boolean;
  /** Why the tour cannot start now (German, translated on the page); "" when it can. */
  tourBlockReason: string;
  startQuickTour(): void;
}

export const FrameContext = createContext<FrameApi | null>(null);

export function useFrame(): FrameApi {
  const api = useContext(FrameContext);
  if (!api) throw new Error('useFrame outside the frame');
  return api;
}
