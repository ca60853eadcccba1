import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { systemLanguage } from './i18n';
import { userAgentPlatform } from './frame/platform';
import { buildInitialState, pageStorage, readStoredState } from './frame/storedState';
import { markDrawing } from './frame/drawing';
import './styles.css';

markDrawing(window as { kavrinDrawing?: unknown }, document.documentElement);
const platform = userAgentPlatform();
const initial = buildInitialState(readStoredState(pageStorage()), platform, systemLanguage());

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App initial={initial} initialPlatform={platform} />
  </StrictMode>,
);
