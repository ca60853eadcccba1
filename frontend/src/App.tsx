// The root component: it holds all of the page's state and draws the frame
// (title bar off macOS and Linux, sidebar, top bar, content, footer).
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { version as manifestVersion } from '../package.json';
import {
  checkFolder,
  errorMessage,
  FolderPickerError,
  pickFolder,
  resolvedFolderRoot,
  runComponentCheck,
  type FolderPurpose,
} from './frame/checks';
import { readiness as computeReadiness, uncheckedComponents, type ComponentMap, type FolderState } from './frame/components';
import { FrameContext, type FrameApi, type UiPatch } from './frame/FrameContext';
import { chooseLanguage as languageChoice, LanguageProvider, systemLanguage, translate as translateText, translateDynamic as translateDyn } from './i18n';
import type { Platform } from './frame/platform';
import { builtInPresets, followsLibraryFolder, presetsWithLibraryFolder, type Preset } from './frame/presets';
import { pageStorage, saveStoredState, storedStateOf, type InitialPageState } from './frame/storedState';
import { startFrame } from './frame/startup';
import { defaultUiState, type PageId, type UiState } from './frame/uiState';
import { Footer } from './frame/Footer';
import { Sidebar } from './frame/Sidebar';
import { TitleBar } from './frame/TitleBar';
import { TopBar } from './frame/TopBar';
import { PageView } from './pages/PageView';
import { QuickTour } from './tour/QuickTour';
import { keepTourOpen, tourBlockReason, tourMayStart, tourShown, type TourBlockers } from './tour/tourState';
import { returnFocus } from './ui/focus';
import { UpdateController, SILENT_UPDATE_CHECK_DELAY_MS } from './update/updateController';
import { UpdateDialog } from './update/UpdateDialog';
import { CloseController } from './close/closeController';
import { CloseDialog } from './close/CloseDialog';
import { queueStore } from './queue/queueStore';
import { savedQueue } from './queue/savedQueue';
import { SupportController } from './support/supportController';
import { on } from './bridge/runtime';
import { usesNativeTitleBar } from './frame/platform';
import { AnalysisProvider } from './analysis/AnalysisProvider';
import { StatusLine } from './frame/statusLine';
import { normalizePresets } from './download/presetRules';
import { DownloadSetupProvider } from './download/DownloadSetupProvider';
import { QueueProvider } from './queue/QueueProvider';
import { QuickloadProvider } from './quickload/QuickloadProvider';
import { LibraryStore } from './library/libraryStore';
import { restoreLibraryItems } from './library/libraryItems';
import { librarySourceEntries } from './library/libraryView';

export function App({ initial, initialPlatform }: { initial: InitialPageState; initialPlatform: Platform }) {
  const [ui, setUi] = useState<UiState>(initial.ui);
  const [presets, setPresets] = useState<Preset[]>(() =>
    normalizePresets(initial.presets, {
      platform: initialPlatform,
      libraryFolder: initial.ui.libraryFolder,
      targetFolder: initial.ui.targetFolder,
      preferredId: initial.ui.selectedPresetId,
    }),
  );
  const [statusLine] = useState(() => new StatusLine(initial.ui.statusText));
  // The question of closing the window while downloads have work to keep.
  const [closer] = useState(() => new CloseController(queueStore, savedQueue));
  useEffect(() => closer.start(), [closer]);
  // The saved queue, loaded once the page is up (which opens the back end's
  // store: from then on every window close asks the page for its queue).
  useEffect(() => {
    let wanted = true;
    queueMicrotask(() => {
      if (wanted) void savedQueue.load();
    });
    return () => {
      wanted = false;
    };
  }, []);
  // The library list lives in its own store (loads with epochs, renames);
  // the frame stores it without pictures.
  const [library] = useState(
    () => new LibraryStore(restoreLibraryItems(initial.libraryItems), {
        setStatusText: (text) => statusLine.set(text),
        resolvedRoot: resolvedFolderRoot,
        queue: queueStore,
      }),
  );
  // A long first listing shows its files as they are read.
  useEffect(() => on('library-listing-progress', (payload) => library.handleProgressEvent(payload)), [library]);
  const librarySnapshot = useSyncExternalStore(library.subscribe, library.snapshot);
  const libraryItems = librarySnapshot.items;
  const [platform, setPlatform] = useState<Platform>(initialPlatform);
  const [versionLabel, setVersionLabel] = useState(`V${String(manifestVersion).trim()}`);
  const [components, setComponents] = useState<ComponentMap>(uncheckedComponents);
  const [componentsChecking, setComponentsChecking] = useState(false);
  const [libraryFolderState, setLibraryFolderState] = useState<FolderState>({ state: 'unknown', label: 'Ungeprüft' });
  const [tourOpen, setTourOpen] = useState(false);
  const [tourBlockers, setTourBlockers] = useState<TourBlockers>({});
  const contentRef = useRef<HTMLDivElement>(null);

  // Async work reads the newest state through this ref.
  const uiRef = useRef(ui);
  uiRef.current = ui;
  const presetsRef = useRef(presets);
  presetsRef.current = presets;

  // A status text goes to the status line; the rest of a patch to the UI
  // state (a patch of a status alone re-renders nothing but the footer).
  const updateUi = useCallback(
    (patch: UiPatch) => {
      const apply = (fields: Partial<UiState>): Partial<UiState> | null => {
        if (!('statusText' in fields)) return fields;
        const { statusText, ...rest } = fields;
        if (typeof statusText === 'string') statusLine.set(statusText);
        return Object.keys(rest).length > 0 ? rest : null;
      };
      // The ref follows at once, so work that reads the state right after
      // a patch (the queue, the enqueue) sees it before the next render.
      const fields = apply(typeof patch === 'function' ? patch(uiRef.current) : patch);
      if (!fields) return;
      uiRef.current = { ...uiRef.current, ...fields };
      setUi((prev) => ({ ...prev, ...fields }));
    },
    [statusLine],
  );
  const setStatusText = useCallback((statusText: string) => statusLine.set(statusText), [statusLine]);
  const readUi = useCallback(() => uiRef.current, []);
  const updatePresets = useCallback((update: (list: Preset[]) => Preset[]) => {
    setPresets((list) => {
      const next = update(list);
      presetsRef.current = next;
      return next;
    });
  }, []);

  // The update state and the support form live as long as the page.
  const versionRef = useRef(versionLabel);
  versionRef.current = versionLabel;
  const [updates] = useState(
    () => new UpdateController({ setStatusText: (text) => updateUi({ statusText: text }), displayVersion: () => versionRef.current }),
  );
  const update = useSyncExternalStore(updates.subscribe, updates.snapshot);
  const [support] = useState(() => new SupportController());

  // The outcome of the last installation, asked once per page load (the
  // question waits for the end of the task, so a mount that strict mode
  // undoes at once asks nothing), and the hand-off's progress events.
  useEffect(() => {
    let alive = true;
    queueMicrotask(() => {
      if (alive) void updates.consumeInstallStatus(() => alive);
    });
    const unsubscribe = on('update-progress', (payload) => updates.handleProgress(payload));
    return () => {
      alive = false;
      unsubscribe();
    };
  }, [updates]);

  // One silent check per page load, a moment after the start; a new
  // display version before it fires sets the timer again.
  const silentCheckDone = useRef(false);
  useEffect(() => {
    if (silentCheckDone.current) return;
    const timer = setTimeout(() => {
      if (silentCheckDone.current) return;
      silentCheckDone.current = true;
      void updates.runUpdateCheck(false, { silent: true, background: true });
    }, SILENT_UPDATE_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [updates, versionLabel]);

  const language = ui.language;
  const translate = useCallback((text: string) => translateText(text, language), [language]);
  const translateDynamic = useCallback((text: string) => translateDyn(text, language), [language]);

  // Start-up: component check after 100 ms, version, platform, window metrics.
  useEffect(
    () =>
      startFrame({
        setComponents,
        setChecking: setComponentsChecking,
        setStatusText,
        setVersionLabel,
        setPlatform,
        viewport: typeof window === 'undefined' ? undefined : window,
      }),
    [setStatusText],
  );

  // Answers for a folder that is no longer the library folder are dropped,
  // so a slow check cannot overwrite the state of a newer choice.
  const checkLibraryFolderFor = useCallback(
    async (folder: string, silent: boolean): Promise<FolderState> => {
      const { result, statusText } = await checkFolder(folder, silent);
      if (uiRef.current.libraryFolder === folder) {
        setLibraryFolderState(result);
        if (statusText !== undefined) setStatusText(statusText);
      }
      return result;
    },
    [setStatusText],
  );

  // Asked at the end of the task, so a mount that strict development mode
  // undoes at once sends no check of its own.
  useEffect(() => {
    let wanted = true;
    queueMicrotask(() => {
      if (wanted) void checkLibraryFolderFor(ui.libraryFolder, true);
    });
    return () => {
      wanted = false;
    };
  }, [ui.libraryFolder, checkLibraryFolderFor]);

  // Every change of the library folder loads the library anew (quietly);
  // no folder ends the current load and empties the list.
  useEffect(() => {
    const folder = ui.libraryFolder.trim();
    if (folder === '') {
      library.clear();
      return;
    }
    let wanted = true;
    queueMicrotask(() => {
      if (wanted) void library.load(folder, { showError: false });
    });
    return () => {
      wanted = false;
    };
  }, [ui.libraryFolder, library]);

  // Saving: whenever a stored part changes.
  useEffect(() => {
    saveStoredState(pageStorage(), storedStateOf(uiRef.current, presets, libraryItems, platform));
  }, [
    presets,
    libraryItems,
    ui.targetFolder,
    ui.libraryFolder,
    ui.language,
    ui.playlistOrderNumbering,
    ui.quickTourStatus,
  ]);

  // Every change of page (or of the library's source while it is shown)
  // starts at the top.
  const scrollKey = ui.page === 'library' ? `library:${ui.librarySourceFilter}` : ui.page;
  useEffect(() => {
    const id = requestAnimationFrame(() => {
      contentRef.current?.scrollTo?.({ top: 0 });
      window.scrollTo?.({ top: 0 });
    });
    return () => cancelAnimationFrame(id);
  }, [scrollKey]);

  const navigate = useCallback(
    (page: PageId, fields?: Partial<UiState>) => {
      updateUi({ ...fields, page });
    },
    [updateUi],
  );

  const chooseFolder = useCallback(
    async (start: string, purpose: FolderPurpose = 'target'): Promise<string> => {
      try {
        return await pickFolder(start, purpose, uiRef.current.language);
      } catch (error) {
        const message = error instanceof FolderPickerError ? error.message : errorMessage(error);
        setStatusText(message);
        throw new Error(translateText(message, uiRef.current.language));
      }
    },
    [setStatusText],
  );

  const chooseTargetFolder = useCallback(async () => {
    const current = uiRef.current;
    let path: string;
    try {
      path = await chooseFolder(current.targetFolder || current.libraryFolder);
    } catch {
      return;
    }
    if (!path) return;
    updateUi({ targetFolder: path, statusText: `Zielordner gewählt: ${path}` });
    void checkLibraryFolderFor(uiRef.current.libraryFolder, true);
  }, [chooseFolder, updateUi, checkLibraryFolderFor]);

  const chooseLibraryFolder = useCallback(
    async (fromTour = false): Promise<boolean> => {
      const current = uiRef.current;
      let path: string;
      try {
        path = await chooseFolder(current.libraryFolder || current.targetFolder, 'library');
      } catch (error) {
        if (fromTour) throw error;
        return false;
      }
      if (!path) return false;
      if (fromTour) {
        const { result } = await checkFolder(path, true);
        if (result.state !== 'found') {
          const lang = uiRef.current.language;
          throw new Error(
            result.detail ? translateDyn(result.detail, lang) : translateText('Bibliotheksordner ist ungültig oder fehlt.', lang),
          );
        }
      }
      const selected = presetsRef.current.find((p) => p.id === uiRef.current.selectedPresetId);
      const followTarget = followsLibraryFolder(selected);
      setPresets((list) => presetsWithLibraryFolder(list, path));
      updateUi({
        libraryFolder: path,
        ...(followTarget ? { targetFolder: path } : {}),
        statusText: `Bibliotheksordner gewählt: ${path}`,
      });
      uiRef.current = { ...uiRef.current, libraryFolder: path };
      if (!fromTour) void checkLibraryFolderFor(path, false);
      return true;
    },
    [chooseFolder, updateUi, checkLibraryFolderFor],
  );

  const resetPageState = useCallback(
    (statusText: string) => {
      const kept = uiRef.current.quickTourStatus;
      const next: UiState = { ...defaultUiState(platform, systemLanguage()), page: 'settings' };
      if (kept !== undefined) next.quickTourStatus = kept;
      uiRef.current = next;
      setUi(next);
      statusLine.set(statusText);
      const presetsNow = normalizePresets(builtInPresets(platform), {
        platform,
        libraryFolder: '',
        targetFolder: next.targetFolder,
        preferredId: 'p2',
      });
      presetsRef.current = presetsNow;
      setPresets(presetsNow);
      library.clear();
      setLibraryFolderState({ state: 'missing', label: 'Nicht gesetzt' });
    },
    [platform, statusLine],
  );

  const chooseLanguage = useCallback(
    (code: string) => updateUi(languageChoice(code)),
    [updateUi],
  );

  const requestComponentCheck = useCallback(
    () =>
      runComponentCheck('request', {
        setComponents,
        setChecking: setComponentsChecking,
        setStatusText,
      }),
    [setStatusText],
  );

  const setTourBlocker = useCallback((name: keyof TourBlockers, active: boolean) => {
    setTourBlockers((prev) => (!!prev[name] === active ? prev : { ...prev, [name]: active }));
  }, []);

  useEffect(() => setTourBlocker('updateDialog', update.dialogOpen), [setTourBlocker, update.dialogOpen]);
  // A close dialog always comes first: the tour steps aside while it is open.
  const closing = useSyncExternalStore(closer.subscribe, () => closer.snapshot().closing);
  useEffect(() => setTourBlocker('closePrompt', closing), [setTourBlocker, closing]);

  // A tour opened on request is dropped once it may not be shown.
  useEffect(() => {
    if (tourOpen && !keepTourOpen(ui.page, tourOpen, tourBlockers)) setTourOpen(false);
  }, [tourOpen, ui.page, tourBlockers]);

  const mayStartTour = tourMayStart(tourBlockers);
  const startQuickTour = useCallback(() => {
    if (!tourMayStart(tourBlockers)) return;
    navigate('start');
    setTourOpen(true);
  }, [navigate, tourBlockers]);

  const endTour = useCallback(
    (status: 'completed' | 'skipped') => {
      setTourOpen(false);
      updateUi({ quickTourStatus: status });
      // The start page's link field takes the keyboard; without one, its
      // first control (never <body>).
      requestAnimationFrame(() => {
        returnFocus([]);
      });
    },
    [updateUi],
  );

  const readiness = useMemo(
    () => computeReadiness(components, componentsChecking, ui.libraryFolder, libraryFolderState),
    [components, componentsChecking, ui.libraryFolder, libraryFolderState],
  );

  const api: FrameApi = {
    ui,
    readUi,
    platform,
    versionLabel,
    presets,
    updatePresets,
    statusLine,
    // Through the library's own load, so a listing that an older load
    // answers late never replaces a newer one.
    refreshLibraryListing: (folder, options) =>
      library.load(folder, { showError: options?.showErrors !== false }),
    refreshLibrary: (folder) =>
      library.load(folder, { statusText: 'Bibliothek aktualisiert.', repairMissingThumbnails: true, retryFailedMetadata: true }),
    resetPageState,
    library,
    librarySnapshot,
    components,
    componentsChecking,
    libraryFolderState,
    readiness,
    update,
    updates,
    support,
    updateUi,
    setStatusText,
    navigate,
    runComponentCheck: requestComponentCheck,
    checkLibraryFolder: (silent) => checkLibraryFolderFor(uiRef.current.libraryFolder, silent),
    checkFolder: async (folder) => (await checkFolder(folder, true)).result,
    chooseFolder,
    chooseTargetFolder,
    chooseLibraryFolder,
    chooseLanguage,
    translate,
    translateDynamic,
    setTourBlocker,
    tourMayStart: mayStartTour,
    tourBlockReason: tourBlockReason(tourBlockers),
    startQuickTour,
  };

  const showLibrarySources = ui.page === 'library';
  const librarySources = useMemo(
    () => (showLibrarySources ? librarySourceEntries(librarySnapshot.items, ui.libraryFolder, libraryFolderState.state) : []),
    [showLibrarySources, librarySnapshot.items, ui.libraryFolder, libraryFolderState.state],
  );
  const missingFiles = libraryItems.filter((item) => item.status === 'Fehlt').length;
  const showTour = tourShown(ui.page, tourOpen, ui.quickTourStatus, tourBlockers);
  const nativeFrame = usesNativeTitleBar(platform);

  return (
    <LanguageProvider language={language}>
      <FrameContext.Provider value={api}>
        <AnalysisProvider>
        <DownloadSetupProvider>
        <QueueProvider>
        <QuickloadProvider>
        <div className={`app-shell platform-${platform}${nativeFrame ? ' native-frame' : ''}`}>
          {!nativeFrame && <TitleBar />}
          <div className="app-body">
            <Sidebar
              librarySources={librarySources}
            />
            <main className="app-main">
              <TopBar />
              <div className="app-content" ref={contentRef}>
                <PageView page={ui.page} />
              </div>
              <Footer libraryEntries={libraryItems.length} missingFiles={missingFiles} />
            </main>
          </div>
          {showTour && <QuickTour onEnd={endTour} />}
          {update.dialogOpen && <UpdateDialog state={update} controller={updates} displayVersion={versionLabel} />}
          <CloseDialog controller={closer} />
        </div>
        </QuickloadProvider>
        </QueueProvider>
        </DownloadSetupProvider>
        </AnalysisProvider>
      </FrameContext.Provider>
    </LanguageProvider>
  );
}
