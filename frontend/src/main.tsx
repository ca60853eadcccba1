import { StrictMode, useLayoutEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { systemLanguage } from './i18n';
import { userAgentPlatform } from './state/platform';
import { buildInitialState, pageStorage, readStoredState } from './state/storedState';
import { markDrawing } from './state/drawing';
import { loadLaterParts } from './pages/laterPart';
import { installSelectAllRule } from './ui/selectAll';
import { afterNextPaint, markStart, START_MARKS } from './start/startMarks';
import { ENTRY_FALLBACK_MS } from './start/entryAfterFirstFrame';
import './styles.css';

markStart(START_MARKS.modulesRun);
markDrawing(window as { kavrinDrawing?: unknown }, document.documentElement);
installSelectAllRule(document);
const platform = userAgentPlatform();
const initial = buildInitialState(readStoredState(pageStorage()), platform, systemLanguage());
markStart(START_MARKS.stateRead);

// Once the start page is painted, the parts it does not show are loaded, so
// that a page opened from the menu is drawn at once. Drawn after the frame,
// so its effects run once the frame's are done.
function AfterStartPagePainted() {
  useLayoutEffect(() => {
    markStart(START_MARKS.startPageCommitted);
    return afterNextPaint(() => {
      markStart(START_MARKS.startPageDrawn);
      void loadLaterParts().catch(console.error);
    });
  }, []);
  return null;
}

// The frame's work begins once the start page is painted (or, in a window
// that gets no frames, a moment later).
const workStart = (begin: () => void) => afterNextPaint(begin, ENTRY_FALLBACK_MS);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App initial={initial} initialPlatform={platform} workStart={workStart} />
    <AfterStartPagePainted />
  </StrictMode>,
);
