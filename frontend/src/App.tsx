// The root component: it makes the frame's controller and the page-wide
// stores, runs their start-up and the work that follows a change of the
// library folder or the page, and draws the frame (title bar off macOS and
// Linux, sidebar, top bar, content, footer). The state itself lives in the
// controller; each part of the frame subscribes to what it shows.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { FrameContext, useFrameState, useUiField } from './state/FrameContext';
import { FrameController } from './state/frameController';
import { LanguageProvider } from './i18n';
import type { Platform } from './state/platform';
import { pageStorage, SAVE_FAILURE_TEXTS, StoredStateSaver, storedSettingsOf, type InitialPageState, type SaveOutcome } from './state/storedState';
import { Footer } from './layout/Footer';
import { Sidebar } from './layout/Sidebar';
import { TitleBar } from './layout/TitleBar';
import { TopBar } from './layout/TopBar';
import { PageView } from './pages/PageView';
import { QuickTour } from './tour/QuickTour';
import { tourShown } from './tour/tourState';
import { SILENT_UPDATE_CHECK_DELAY_MS } from './update/updateController';
import { CloseController } from './close/closeController';
import { queueStore } from './queue/queueStore';
import { savedQueue } from './queue/savedQueue';
import { on } from './bridge/runtime';
import { usesNativeTitleBar } from './state/platform';
import { AnalysisProvider } from './analysis/AnalysisProvider';
import { DownloadSetupProvider } from './download/DownloadSetupProvider';
import { QueueProvider } from './queue/QueueProvider';
import { QuickloadProvider } from './quickload/QuickloadProvider';
import { librarySourceEntries } from './library/libraryView';
import { isMissing } from './library/missingFiles';
import { storedLibraryForms } from './library/libraryItems';
import { libraryEntryCount } from './library/startLibrary';
import { laterPart } from './pages/laterPart';

// Dialogs that open only on a later question (not the tour, which a fresh
// profile shows with the start page) are parts of their own, loaded with
// the pages once the start page is painted.
const UpdateDialog = laterPart(() => import('./update/UpdateDialog').then((m) => m.UpdateDialog));
const CloseDialog = laterPart(() => import('./close/CloseDialog').then((m) => m.CloseDialog));

/**
 * When the frame's work (its start-up questions, the listing, the saved
 * queue, saving) begins: `begin` is called once; answers the function that
 * cancels the wait.
 */
export type FrameWorkStart = (begin: () => void) => () => void;

/**
 * `workStart` lets the window draw the start page before the frame's work
 * begins: its effects and the renders their first answers cause would
 * otherwise run between the start page's first render and its paint.
 * Without it the work begins with the first render.
 */
export function App({ initial, initialPlatform, workStart }: { initial: InitialPageState; initialPlatform: Platform; workStart?: FrameWorkStart }) {
  const [frame] = useState(() => new FrameController(initial, initialPlatform, queueStore));
  // The question of closing the window while downloads have work to keep.
  const [closer] = useState(() => new CloseController(queueStore, savedQueue));
  const [working, setWorking] = useState(workStart === undefined);
  useEffect(() => {
    if (working || workStart === undefined) return;
    return workStart(() => setWorking(true));
  }, [working, workStart]);
  return (
    <FrameContext.Provider value={frame}>
      {working && <FrameWork frame={frame} closer={closer} />}
      <Shell frame={frame} closer={closer} />
    </FrameContext.Provider>
  );
}

/** The frame's work that follows its life and its state; it draws nothing. */
function FrameWork({ frame, closer }: { frame: FrameController; closer: CloseController }) {
  const { library, updates } = frame;
  // Draws nothing, so it may follow the whole state; its effects name the parts they follow.
  const { ui, presets, platform, versionLabel } = useSyncExternalStore(frame.subscribe, frame.snapshot);
  const { libraryFolder } = ui;
  const libraryItems = useSyncExternalStore(library.subscribe, () => library.snapshot().items);
  const page = ui.page;

  useEffect(() => closer.start(), [closer]);
  // A close dialog always comes first: the tour steps aside while it is open.
  const closing = useSyncExternalStore(closer.subscribe, () => closer.snapshot().closing);
  useEffect(() => frame.setTourBlocker('closePrompt', closing), [frame, closing]);
  const updateDialogOpen = useSyncExternalStore(updates.subscribe, () => updates.snapshot().dialogOpen);
  useEffect(() => frame.setTourBlocker('updateDialog', updateDialogOpen), [frame, updateDialogOpen]);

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

  // A long first listing shows its files as they are read.
  useEffect(() => on('library-listing-progress', (payload) => library.handleProgressEvent(payload)), [library]);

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

  // Start-up: component check after 100 ms, version, platform, window metrics.
  useEffect(() => frame.start(typeof window === 'undefined' ? undefined : window), [frame]);

  // Asked at the end of the task, so a mount that strict development mode
  // undoes at once sends no check of its own.
  useEffect(() => {
    let wanted = true;
    queueMicrotask(() => {
      if (wanted) void frame.checkLibraryFolderFor(libraryFolder, true);
    });
    return () => {
      wanted = false;
    };
  }, [frame, libraryFolder]);

  // Every change of the library folder loads the library anew (quietly);
  // no folder ends the current load and empties the list.
  useEffect(() => {
    const folder = libraryFolder.trim();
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
  }, [libraryFolder, library]);

  // The library shown lists every file; until then the start page's card
  // needs only the listing's summary.
  useEffect(() => {
    if (page !== 'library' || libraryFolder.trim() === '') return;
    let wanted = true;
    queueMicrotask(() => {
      if (wanted) void library.openList(libraryFolder);
    });
    return () => {
      wanted = false;
    };
  }, [page, libraryFolder, library]);

  // Saving: whenever a stored part changes. What could not be kept is said
  // once, when it first happens, not at every save after it.
  const toldSave = useRef<SaveOutcome | null>(null);
  const saver = useRef<StoredStateSaver | null>(null);
  useEffect(() => {
    saver.current ??= new StoredStateSaver();
    const forms = storedLibraryForms(library.storedItems(), libraryFolder);
    const outcome = saver.current.save(pageStorage(), storedSettingsOf(frame.readUi(), presets, platform), forms);
    if (outcome === null || outcome === toldSave.current) return;
    toldSave.current = outcome;
    if (outcome !== 'kept') frame.setStatusText(SAVE_FAILURE_TEXTS[outcome]);
  }, [frame, library, presets, libraryItems, platform, ui.targetFolder, libraryFolder, ui.language, ui.playlistOrderNumbering, ui.quickTourStatus]);

  return null;
}

function Shell({ frame, closer }: { frame: FrameController; closer: CloseController }) {
  const page = useUiField('page');
  const language = useUiField('language');
  const platform = useFrameState((s) => s.platform);
  const libraryFolder = useUiField('libraryFolder');
  const librarySourceFilter = useUiField('librarySourceFilter');
  const quickTourStatus = useUiField('quickTourStatus');
  const folderState = useFrameState((s) => s.libraryFolderState.state);
  const tourOpen = useFrameState((s) => s.tourOpen);
  const tourBlockers = useFrameState((s) => s.tourBlockers);
  const versionLabel = useFrameState((s) => s.versionLabel);
  const { library, updates } = frame;
  const librarySnapshot = useSyncExternalStore(library.subscribe, library.snapshot);
  const items = librarySnapshot.items;
  const update = useSyncExternalStore(updates.subscribe, updates.snapshot);
  const contentRef = useRef<HTMLDivElement>(null);

  // Every change of page (or of the library's source while it is shown)
  // starts at the top.
  const scrollKey = page === 'library' ? `library:${librarySourceFilter}` : page;
  useEffect(() => {
    const id = requestAnimationFrame(() => {
      contentRef.current?.scrollTo?.({ top: 0 });
      window.scrollTo?.({ top: 0 });
    });
    return () => cancelAnimationFrame(id);
  }, [scrollKey]);

  const showLibrarySources = page === 'library';
  const librarySources = useMemo(
    () => (showLibrarySources ? librarySourceEntries(items, libraryFolder, folderState) : []),
    [showLibrarySources, items, libraryFolder, folderState],
  );
  const missingFiles = useMemo(() => items.filter(isMissing).length, [items]);
  const showTour = tourShown(page, tourOpen, quickTourStatus, tourBlockers);
  const nativeFrame = usesNativeTitleBar(platform);

  return (
    <LanguageProvider language={language}>
      <AnalysisProvider>
        <DownloadSetupProvider>
          <QueueProvider>
            <QuickloadProvider>
              <div className={`app-shell platform-${platform}${nativeFrame ? ' native-frame' : ''}`}>
                {!nativeFrame && <TitleBar />}
                <div className="app-body">
                  <Sidebar librarySources={librarySources} />
                  <main className="app-main">
                    <TopBar />
                    <div className="app-content" ref={contentRef}>
                      <PageView page={page} />
                    </div>
                    <Footer libraryEntries={libraryEntryCount(librarySnapshot)} missingFiles={missingFiles} />
                  </main>
                </div>
                {showTour && <QuickTour onEnd={frame.endTour} />}
                {update.dialogOpen && <UpdateDialog state={update} controller={updates} displayVersion={versionLabel} />}
                <CloseDialog controller={closer} />
              </div>
            </QuickloadProvider>
          </QueueProvider>
        </DownloadSetupProvider>
      </AnalysisProvider>
    </LanguageProvider>
  );
}
