import { noI18n } from '../i18n';
import { useFrame } from './FrameContext';
import { INITIAL_STATUS_TEXT } from './uiState';

// Both lines are translated here already; a second pass by the page's
// translator would run the rules over the names and paths inside them.

export function Footer({ jobGroups, libraryEntries, missingFiles }: { jobGroups: number; libraryEntries: number; missingFiles: number }) {
  const { ui, readiness, translateDynamic } = useFrame();
  const counts = `Warteschleifen-Gruppen ${jobGroups} · Bibliothek ${libraryEntries} · Fehlende Dateien ${missingFiles}`;
  const status = readiness.checking ? INITIAL_STATUS_TEXT : ui.statusText;
  return (
    <footer className="app-footer">
      <span className="footer-counts" {...noI18n}>{translateDynamic(counts)}</span>
      <span className="footer-status" {...noI18n} role="status" aria-live="polite" data-testid="status-text">
        {translateDynamic(status)}
      </span>
    </footer>
  );
}
