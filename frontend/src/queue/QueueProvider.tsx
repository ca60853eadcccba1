// Connects the page's one queue to the frame for the page's whole life:
// what it reads of the page, the status line, the library, the
// "download-progress" events (subscribed again when the language changes)
// and the enqueue of the download page and the quick download.
import { createContext, useContext, useEffect, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { useAnalysis } from '../analysis/analysisContext';
import { on } from '../bridge/runtime';
import { useDownloadSetup } from '../download/setupContext';
import { checkFolder } from '../state/checks';
import { useFrameController, useFrameState, useUiField } from '../state/FrameContext';
import { Enqueuer, type ChannelMessage } from './enqueue';
import { queueStore, type QueueStore } from './queueStore';
import { selectOnceListed } from './selectOnceListed';
import { returnFocus } from '../ui/focus';

const EnqueueContext = createContext<Enqueuer | null>(null);

export function useEnqueuer(): Enqueuer {
  const enqueuer = useContext(EnqueueContext);
  if (!enqueuer) throw new Error('useEnqueuer outside the queue provider');
  return enqueuer;
}

/** The channel message of the only-missing path. */
export function useChannelMessage(): ChannelMessage | null {
  const enqueuer = useEnqueuer();
  return useSyncExternalStore(enqueuer.subscribe, enqueuer.channelMessage, enqueuer.channelMessage);
}

export function QueueProvider({ children, store = queueStore }: { children?: ReactNode; store?: QueueStore }) {
  const frame = useFrameController();
  const platform = useFrameState((s) => s.platform);
  const language = useUiField('language');
  const { controller } = useAnalysis();
  const setup = useDownloadSetup();
  const setupRef = useRef(setup);
  setupRef.current = setup;

  const enqueuerRef = useRef<Enqueuer | null>(null);
  if (enqueuerRef.current === null) {
    enqueuerRef.current = new Enqueuer({
      store,
      analysis: controller,
      readUi: () => frame.readUi(),
      platform: () => frame.snapshot().platform,
      updateUi: (patch) => frame.updateUi(patch),
      setStatus: (text) => frame.setStatusText(text),
      navigate: (page) => {
        frame.navigate(page);
        // The button that started the download went with the page; the new
        // job's "Mehr" takes the keyboard (Enter there only opens its
        // dialog), else the page's own entry in the sidebar.
        // (Looked for again a frame later when the queue page is not drawn yet.)
        const newJob = () => document.querySelector('.job-row[aria-current="true"] .more-button');
        requestAnimationFrame(() => (newJob() ? returnFocus([newJob()]) : requestAnimationFrame(() => returnFocus([newJob()]))));
      },
      checkFolder: async (folder) => (await checkFolder(folder, true)).result,
      showLocationUnavailable: (folder, detail) => setupRef.current.showLocationUnavailable(folder, detail),
    });
  }

  useEffect(() => {
    store.attach({
      read: () => {
        const ui = frame.readUi();
        return { libraryFolder: ui.libraryFolder, targetFolder: ui.targetFolder, language: ui.language, platform: frame.snapshot().platform };
      },
      setStatus: (text, details = '') => frame.showStatus({ text, details }),
      setProgressStatus: (text, steady) => frame.setProgressStatusText(text, steady),
      setDownloadProgress: (id, text, steady, wordsIn) => frame.setDownloadProgressText(id, text, steady, wordsIn),
      refreshLibrary: (folder) => {
        void frame.refreshLibraryListing(folder, { showErrors: false });
      },
      // The store's list, not the last render's: a finished job finds its file
      // as soon as the listing has it.
      libraryItems: () => frame.library.items,
      listedFolder: () => {
        const { listedFolder, listedRoot } = frame.library.snapshot();
        return { folder: listedFolder, root: listedRoot };
      },
      openLibrary: (itemId, awaited) => {
        if (!itemId && awaited) selectOnceListed(frame, awaited);
        else frame.navigate('library', itemId ? { selectedLibraryId: itemId } : undefined);
      },
    });
    store.scheduleSoon();
  }, [store, frame]);

  // The files of finished jobs decide which library entries are missing.
  useEffect(() => {
    frame.library.syncQueueFiles();
    return store.subscribe(() => frame.library.syncQueueFiles());
  }, [store, frame]);

  // A new platform may change the parallel limit.
  useEffect(() => store.scheduleSoon(), [store, platform]);

  useEffect(() => on('download-progress', (event) => store.handleProgressEvent(event, language)), [store, language]);

  return <EnqueueContext value={enqueuerRef.current}>{children}</EnqueueContext>;
}
