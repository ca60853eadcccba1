// Connects the page's one queue to the frame for the page's whole life:
// what it reads of the page, the status line, the library, and the
// "download-progress" events (subscribed again when the language changes).
import { useEffect, useRef, type ReactNode } from 'react';
import { on } from '../bridge/runtime';
import { useFrame } from '../frame/FrameContext';
import { queueStore, type QueueStore } from './queueStore';

export function QueueProvider({ children, store = queueStore }: { children?: ReactNode; store?: QueueStore }) {
  const frame = useFrame();
  const frameRef = useRef(frame);
  frameRef.current = frame;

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
      libraryItems: () => frameRef.current.libraryItems,
      openLibrary: (itemId) => frameRef.current.navigate('library', itemId ? { selectedLibraryId: itemId } : undefined),
    });
    store.scheduleSoon();
  }, [store]);

  // A new platform may change the parallel limit.
  useEffect(() => store.scheduleSoon(), [store, frame.platform]);

  const language = frame.ui.language;
  useEffect(() => on('download-progress', (payload: unknown) => store.handleProgressEvent(payload, language)), [store, language]);

  return <>{children}</>;
}
