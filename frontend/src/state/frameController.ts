// The frame's state and actions outside React, like the other features'
// stores: the UI state, the presets, the platform and version, the
// component and library-folder checks, the quick tour's state, and the
// library, update and support stores the pages share. Every change is
// applied at once, so work that reads the state right after a change (the
// queue, the enqueue, an await) sees it before the next render.
import { version as manifestVersion } from '../../package.json';
import { chooseLanguage as languageChoice, systemLanguage, translate as translateText, translateDynamic as translateDyn } from '../i18n';
import { LibraryStore } from '../library/libraryStore';
import { restoreLibraryItems } from '../library/libraryItems';
import type { LibraryItem } from '../library/libraryItems';
import type { RenameQueue } from '../library/libraryStore';
import { CollapsedGroups } from '../queue/queueView';
import { savedQueue } from '../queue/savedQueue';
import { normalizePresets } from '../download/presetRules';
import { SupportController } from '../support/supportController';
import { keepTourOpen, tourMayStart, type TourBlockers } from '../tour/tourState';
import { returnFocus } from '../ui/focus';
import { UpdateController } from '../update/updateController';
import {
  checkFolder,
  errorMessage,
  FolderPickerError,
  pickFolder,
  resolvedFolderRoot,
  runComponentCheck,
  type ComponentCheckSink,
  type FolderPurpose,
} from './checks';
import { uncheckedComponents, type ComponentMap, type FolderState } from './components';
import type { Platform } from './platform';
import { builtInPresets, followsLibraryFolder, presetsWithLibraryFolder, type Preset } from './presets';
import { startFrame, type ViewportSource } from './startup';
import { StatusLine, type StatusMessage } from './statusLine';
import type { InitialPageState } from './storedState';
import { defaultUiState, type LanguageCode, type PageId, type UiState } from './uiState';

export type UiPatch = Partial<UiState> | ((ui: UiState) => Partial<UiState>);

export interface FrameState {
  ui: UiState;
  presets: Preset[];
  platform: Platform;
  versionLabel: string;
  components: ComponentMap;
  componentsChecking: boolean;
  libraryFolderState: FolderState;
  /** The quick tour opened on request, and what hides it now. */
  tourOpen: boolean;
  tourBlockers: TourBlockers;
}

type Listener = () => void;

export class FrameController {
  private state: FrameState;
  private readonly listeners = new Set<Listener>();
  /** The footer's status line (only the footer re-renders when it changes). */
  readonly statusLine: StatusLine;
  /** The library list with its loads, selection and rename state. */
  readonly library: LibraryStore;
  /** The queue page's collapsed groups, kept while the page lives. */
  readonly queueView = new CollapsedGroups();
  /** Checks (`runUpdateCheck(true)` for a visible one), the dialog, "Später". */
  readonly updates: UpdateController;
  /** The support form; its state lives as long as the page. */
  readonly support = new SupportController();

  constructor(initial: InitialPageState, platform: Platform, queue: RenameQueue) {
    this.state = {
      ui: initial.ui,
      presets: normalizePresets(initial.presets, {
        platform,
        libraryFolder: initial.ui.libraryFolder,
        targetFolder: initial.ui.targetFolder,
        preferredId: initial.ui.selectedPresetId,
      }),
      platform,
      versionLabel: `V${manifestVersion.trim()}`,
      components: uncheckedComponents(),
      componentsChecking: false,
      libraryFolderState: { state: 'unknown', label: 'Ungeprüft' },
      tourOpen: false,
      tourBlockers: {},
    };
    this.statusLine = new StatusLine(initial.ui.statusText);
    this.library = new LibraryStore(restoreLibraryItems(initial.libraryItems), {
      setStatusText: (text, details = '') => this.statusLine.set(text, 'now', details),
      setBackgroundText: (text) => this.statusLine.setBackground(text),
      resolvedRoot: resolvedFolderRoot,
      queue,
      queueRestored: () => savedQueue.whenLoaded(),
    });
    this.updates = new UpdateController({
      setStatusText: this.setStatusText,
      showStartupNotice: this.showAfterStartupCheck,
      displayVersion: () => this.state.versionLabel,
    });
  }

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly snapshot = (): FrameState => this.state;

  private set(patch: Partial<FrameState>): void {
    const next = { ...this.state, ...patch };
    // A tour opened on request is dropped once it may not be shown.
    if (next.tourOpen && !keepTourOpen(next.ui.page, next.tourOpen, next.tourBlockers)) next.tourOpen = false;
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }

  /** The newest UI state, for work that runs after a render (an await, a timer, an event). */
  readonly readUi = (): UiState => this.state.ui;

  /**
   * Patches the UI state; a status text in the patch goes to the status
   * line (a patch of a status alone re-renders nothing but the footer).
   */
  readonly updateUi = (patch: UiPatch): void => {
    const fields = typeof patch === 'function' ? patch(this.state.ui) : patch;
    const { statusText, ...rest } = fields;
    if ('statusText' in fields && typeof statusText === 'string') this.statusLine.set(statusText);
    const changes = 'statusText' in fields ? rest : fields;
    if (Object.keys(changes).length === 0) return;
    this.set({ ui: { ...this.state.ui, ...changes } });
  };

  readonly setStatusText = (text: string): void => this.statusLine.set(text);
  /** A status that tells of a failure, with the system's own text for its details. */
  readonly showStatus = (message: StatusMessage): void => this.statusLine.set(message.text, 'now', message.details);
  /**
   * A download's text, shown in a frame of its own; a running transfer's
   * (`steady`) at a slower pace (see statusLine.ts).
   */
  readonly setProgressStatusText = (text: string, steady = false): void => this.statusLine.set(text, steady ? 'steady' : 'ownFrame');
  /**
   * A running download's text, beside the status (see statusLine.ts): it
   * never takes the place of what the user did.
   */
  readonly setDownloadProgressText = (jobId: number, text: string, steady = false, wordsIn?: (language: LanguageCode) => string): void =>
    this.statusLine.download.set(jobId, text, steady ? 'steady' : 'ownFrame', wordsIn);

  // A notice of the start that waits for the start-up component check: the
  // check's own status lines would overwrite it.
  private startupCheckSettled = false;
  private startupNotice: string | undefined;

  /** Shows a start-up notice now, or right after the start-up component check has shown its outcome. */
  readonly showAfterStartupCheck = (text: string): void => {
    if (this.startupCheckSettled) this.setStatusText(text);
    else this.startupNotice = text;
  };

  private readonly startupCheckDone = (): void => {
    this.startupCheckSettled = true;
    const notice = this.startupNotice;
    this.startupNotice = undefined;
    if (notice !== undefined) this.setStatusText(notice);
  };

  /** Replaces the preset list (the download setup normalises it first). */
  readonly updatePresets = (update: (list: Preset[]) => Preset[]): void => this.set({ presets: update(this.state.presets) });

  readonly navigate = (page: PageId, fields?: Partial<UiState>): void => {
    this.updateUi({ ...fields, page });
    // Started here, so that whoever waits for the library's listing sees it run.
    if (page === 'library') void this.library.openList(this.state.ui.libraryFolder);
  };

  readonly chooseLanguage = (code: LanguageCode | string): void => this.updateUi(languageChoice(code));

  /** Start-up: component check after 100 ms, version, platform, window metrics; answers the stop. */
  start(viewport?: ViewportSource): () => void {
    return startFrame({
      ...this.checkSink,
      initialCheckSettled: this.startupCheckDone,
      setVersionLabel: (versionLabel) => this.set({ versionLabel }),
      setPlatform: (update) => this.set({ platform: update(this.state.platform) }),
      viewport,
    });
  }

  /** The component check on request (settings page). */
  readonly runComponentCheck = (): Promise<void> => runComponentCheck('request', this.checkSink);

  private readonly checkSink: ComponentCheckSink = {
    setComponents: (components) => this.set({ components }),
    setChecking: (componentsChecking) => this.set({ componentsChecking }),
    setStatusText: (text) => this.setStatusText(text),
  };

  /**
   * Checks a folder as the library folder. An answer for a folder that is
   * no longer the library folder is dropped, so a slow check cannot
   * overwrite the state of a newer choice.
   */
  readonly checkLibraryFolderFor = async (folder: string, silent: boolean): Promise<FolderState> => {
    const { result, statusText } = await checkFolder(folder, silent);
    if (this.state.ui.libraryFolder === folder) {
      this.set({ libraryFolderState: result });
      if (statusText !== undefined) this.setStatusText(statusText);
    }
    return result;
  };

  /** Folder picker; answers the path (empty when cancelled) or fails with the translated message. */
  readonly chooseFolder = async (start: string, purpose: FolderPurpose = 'target'): Promise<string> => {
    try {
      return await pickFolder(start, purpose, this.state.ui.language);
    } catch (error) {
      const message = error instanceof FolderPickerError ? error.message : errorMessage(error);
      this.setStatusText(message);
      throw new Error(translateText(message, this.state.ui.language));
    }
  };

  readonly chooseTargetFolder = async (): Promise<void> => {
    const current = this.state.ui;
    let path: string;
    try {
      path = await this.chooseFolder(current.targetFolder || current.libraryFolder);
    } catch {
      return;
    }
    if (!path) return;
    this.updateUi({ targetFolder: path, statusText: `Zielordner gewählt: ${path}` });
    void this.checkLibraryFolderFor(this.state.ui.libraryFolder, true);
  };

  /** Answers true when a folder was taken; from the tour failures are raised. */
  readonly chooseLibraryFolder = async (fromTour = false): Promise<boolean> => {
    const current = this.state.ui;
    let path: string;
    try {
      path = await this.chooseFolder(current.libraryFolder || current.targetFolder, 'library');
    } catch (error) {
      if (fromTour) throw error;
      return false;
    }
    if (!path) return false;
    if (fromTour) {
      const { result } = await checkFolder(path, true);
      if (result.state !== 'found') {
        const lang = this.state.ui.language;
        throw new Error(result.detail ? translateDyn(result.detail, lang) : translateText('Bibliotheksordner ist ungültig oder fehlt.', lang));
      }
    }
    const selected = this.state.presets.find((p) => p.id === this.state.ui.selectedPresetId);
    const followTarget = followsLibraryFolder(selected);
    this.set({ presets: presetsWithLibraryFolder(this.state.presets, path) });
    this.updateUi({
      libraryFolder: path,
      ...(followTarget ? { targetFolder: path } : {}),
      statusText: `Bibliotheksordner gewählt: ${path}`,
    });
    if (!fromTour) void this.checkLibraryFolderFor(path, false);
    return true;
  };

  /**
   * Lists a folder's library again (after a download), through the
   * library's own load so a listing that an older load answers late never
   * replaces a newer one; gives the new listing, or an empty list where the
   * back end has no listing.
   */
  readonly refreshLibraryListing = (folder: string, options?: { showErrors?: boolean }): Promise<readonly LibraryItem[]> =>
    this.library.load(folder, { showError: options?.showErrors !== false });

  /**
   * The refresh the user asks for: missing video thumbnails are made first,
   * entries whose probe failed are probed again, and the status line says
   * "Bibliothek aktualisiert." with the repair's outcome.
   */
  readonly refreshLibrary = (folder: string): Promise<unknown> =>
    this.library.load(folder, { statusText: 'Bibliothek aktualisiert.', repairMissingThumbnails: true, retryFailedMetadata: true });

  /**
   * The application reset's part of the frame: the UI state back to its
   * defaults (the tour's status kept, the settings page shown), the built-in
   * presets, no library entries and no library folder.
   */
  readonly resetPageState = (statusText: string): void => {
    const { platform } = this.state;
    const kept = this.state.ui.quickTourStatus;
    const ui: UiState = { ...defaultUiState(platform, systemLanguage()), page: 'settings' };
    if (kept !== undefined) ui.quickTourStatus = kept;
    const presets = normalizePresets(builtInPresets(platform), { platform, libraryFolder: '', targetFolder: ui.targetFolder, preferredId: 'p2' });
    this.set({ ui, presets, libraryFolderState: { state: 'missing', label: 'Nicht gesetzt' } });
    this.statusLine.set(statusText);
    this.library.clear();
  };

  /** Dialogs and runs that hide the quick tour report themselves here. */
  readonly setTourBlocker = (name: keyof TourBlockers, active: boolean): void => {
    const blockers = this.state.tourBlockers;
    if (!!blockers[name] !== active) this.set({ tourBlockers: { ...blockers, [name]: active } });
  };

  readonly startQuickTour = (): void => {
    if (!tourMayStart(this.state.tourBlockers)) return;
    this.navigate('start');
    this.set({ tourOpen: true });
  };

  readonly endTour = (status: 'completed' | 'skipped'): void => {
    this.set({ tourOpen: false });
    this.updateUi({ quickTourStatus: status });
    // The start page's link field takes the keyboard; without one, its
    // first control (never <body>).
    requestAnimationFrame(() => returnFocus([]));
  };
}
