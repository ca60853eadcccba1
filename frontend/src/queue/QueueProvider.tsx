// Connects the page's one queue to the frame for the page's whole life:
// what it reads of the page, the status line, the library, the
// "download-progress" events (subscribed again when the language changes)
// and the enqueue of the download page and the quick download.
import { createContext, useContext, useEffect, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { useAnalysis } from '../analysis/analysisContext';
import { on } from '../bridge/runtime';
import { useDownloadSetup } from '../download/setupContext';
import { checkFolder } from '../frame/checks';
import { useFrame } from '../frame/FrameContext';
import { Enqueuer, type ChannelMessage } from './enqueue';
import { queueStore, type QueueStore } from './queueStore';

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
  const frame = useFrame();
  const frameRef = useRef(frame);
  frameRef.current = frame;
  const { controller } = useAnalysis();
  const setup = useDownloadSetup();
  const setupRef = useRef(setup);
  setupRef.current = setup;

  const enqueuerRef = useRef<Enqueuer | null>(null);
  if (enqueuerRef.current === null) {
    enqueuerRef.current = new Enqueuer({
      store,
      analysis: controller,
      readUi: () => frameRef.current.readUi(),
      platform: () => frameRef.current.platform,
      updateUi: (patch) => frameRef.current.updateUi(patch),
      setStatus: (text) => frameRef.current.setStatusText(text),
      navigate: (page) => frameRef.current.navigate(page),
      checkFolder: async (folder) => (await checkFolder(folder, true)).result,
      showLocationUnavailable: (folder, detail) => setupRef.current.showLocationUnavailable(folder, detail),
    });
  }

  useEffect(() => {
    store.attach({
      read: () => {
        const f = frameRef.current;
        const ui = f.readUi();
        return { libraryFolder: ui.libraryFolder, targetFolder: ui.targetFolder, language: ui.language, platform: f.platform };
      },
      setStatus: (text) => frameRef.current.setStatusText(text),
      refreshLibrary: (folder) => {
        void frameRef.current.refreshLibraryListing(folder, { showErrors: false });
      },
      // The store's list, not the last render's: a finished job finds its file
      // as soon as the listing has it.
      libraryItems: () => frameRef.current.library.items,
      openLibrary: (itemId) => frameRef.current.navigate('library', itemId ? { selectedLibraryId: itemId } : undefined),
    });
    store.scheduleSoon();
  }, [store]);

  // A new platform may change the parallel limit.
  useEffect(() => store.scheduleSoon(), [store, frame.platform]);

  const language = frame.ui.language;
  useEffect(() => on('download-progress', (payload: unknown) => store.handleProgressEvent(payload, language)), [store, language]);

  return <EnqueueContext value={enqueuerRef.current}>{children}</EnqueueContext>;
}
