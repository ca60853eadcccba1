import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { systemLanguage } from './i18n';
import { userAgentPlatform } from './state/platform';
import { buildInitialState, pageStorage, readStoredState } from './state/storedState';
import { markDrawing } from './state/drawing';
import './styles.css';

markDrawing(window as { kavrinDrawing?: unknown }, document.documentElement);
const platform = userAgentPlatform();
const initial = buildInitialState(readStoredState(pageStorage()), platform, systemLanguage());

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App initial={initial} initialPlatform={platform} />
  </StrictMode>,
);
