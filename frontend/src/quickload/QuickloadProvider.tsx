// Holds the quick download for the page's life and runs its preview step
// whenever the page changes; leaving the start page cancels a run.
import { createContext, useContext, useEffect, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { useAnalysis } from '../analysis/analysisContext';
import { useDownloadSetup } from '../download/setupContext';
import { frameReadiness, useFrameController, useUiField } from '../state/FrameContext';
import { useEnqueuer } from '../queue/QueueProvider';
import { queueStore } from '../queue/queueStore';
import { canTakeFocus, returnFocus } from '../ui/focus';
import { QuickloadController, type QuickloadState } from './quickload';

const QuickloadContext = createContext<QuickloadController | null>(null);

export function useQuickload(): { controller: QuickloadController; state: QuickloadState } {
  const controller = useContext(QuickloadContext);
  if (!controller) throw new Error('useQuickload outside its provider');
  const state = useSyncExternalStore(controller.subscribe, controller.getState, controller.getState);
  return { controller, state };
}

export function QuickloadProvider({ children }: { children?: ReactNode }) {
  const frame = useFrameController();
  const setup = useDownloadSetup();
  const setupRef = useRef(setup);
  setupRef.current = setup;
  const analysis = useAnalysis();
  const enqueuer = useEnqueuer();

  // The download page was opened in place of the start page: the control the
  // keyboard was on went with the start page.
  const openedDownloadPage = useRef(false);
  const controllerRef = useRef<QuickloadController | null>(null);
  if (controllerRef.current === null) {
    controllerRef.current = new QuickloadController(
      {
        readUi: () => frame.readUi(),
        platform: () => frame.snapshot().platform,
        presets: () => setupRef.current.presets,
        applyPreset: (id, options) => setupRef.current.applyPreset(id, options),
        preview: () => setupRef.current.preview,
        allowed: () => {
          const f = frame.snapshot();
          const gates = queueStore.gateState();
          const ui = f.ui;
          return (
            frameReadiness(f).ready &&
            f.libraryFolderState.state === 'found' &&
            gates.savedQueueReady &&
            !gates.librarySaving &&
            setupRef.current.presets.some((p) => p.id === ui.selectedPresetId)
          );
        },
        closing: () => queueStore.gateState().closing,
        updateUi: (patch) => frame.updateUi(patch),
        setStatus: (text) => frame.setStatusText(text),
        openDownloadPage: () => {
          openedDownloadPage.current = true;
          frame.navigate('download');
        },
        focusLink: () => document.querySelector<HTMLElement>('[data-quick-link-input]')?.focus(),
      },
      analysis.controller,
      enqueuer,
    );
  }
  const controller = controllerRef.current;
  const state = useSyncExternalStore(controller.subscribe, controller.getState, controller.getState);

  const page = useUiField('page');
  useEffect(() => {
    if (page !== 'start') controller.leftStartPage();
  }, [controller, page]);

  // Once the download page is there, the keyboard goes on where the user
  // goes on: the first title of a playlist to pick from, else the link.
  useEffect(() => {
    if (!openedDownloadPage.current || page !== 'download') return;
    openedDownloadPage.current = false;
    const titles = document.querySelectorAll<HTMLElement>('[data-testid="title-picker"] input[type="checkbox"]');
    returnFocus([Array.from(titles).find(canTakeFocus)]);
  }, [page]);

  const link = useUiField('downloadUrl');
  useEffect(() => controller.linkChanged(link), [controller, link]);

  // The preview step follows the page: the analysis, the preview, the settings.
  useEffect(() => {
    if (state.run?.phase === 'preview') controller.check();
  });

  const { setTourBlocker } = frame;
  const preparing = state.run !== null;
  useEffect(() => setTourBlocker('quickDownloadPreparing', preparing), [setTourBlocker, preparing]);

  return <QuickloadContext value={controller}>{children}</QuickloadContext>;
}
