import { StrictMode, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { systemLanguage } from './i18n';
import { userAgentPlatform } from './state/platform';
import { buildInitialState, pageStorage, readStoredState } from './state/storedState';
import { markDrawing } from './state/drawing';
import { loadLaterParts } from './pages/laterPart';
import { installSelectAllRule } from './ui/selectAll';
import './styles.css';

markDrawing(window as { kavrinDrawing?: unknown }, document.documentElement);
installSelectAllRule(document);
const platform = userAgentPlatform();
const initial = buildInitialState(readStoredState(pageStorage()), platform, systemLanguage());

// Once the first frame is painted, the parts the start page does not show
// are loaded, so that a page opened from the menu is drawn at once.
function LoadLaterPartsOncePainted() {
  useEffect(() => {
    const frame = requestAnimationFrame(() => setTimeout(() => void loadLaterParts().catch(console.error), 0));
    return () => cancelAnimationFrame(frame);
  }, []);
  return null;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App initial={initial} initialPlatform={platform} />
    <LoadLaterPartsOncePainted />
  </StrictMode>,
);
