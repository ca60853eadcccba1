import { useFrame } from './FrameContext';
import { INITIAL_STATUS_TEXT } from './uiState';

export function Footer({ jobGroups, libraryEntries, missingFiles }: { jobGroups: number; libraryEntries: number; missingFiles: number }) {
  const { ui, readiness, translateDynamic } = useFrame();
  const counts = `Warteschleifen-Gruppen ${jobGroups} · Bibliothek ${libraryEntries} · Fehlende Dateien ${missingFiles}`;
  const status = readiness.checking ? INITIAL_STATUS_TEXT : ui.statusText;
  return (
    <footer className="app-footer">
      <span className="footer-counts">{translateDynamic(counts)}</span>
      <span className="footer-status" role="status" aria-live="polite" data-testid="status-text">
        {translateDynamic(status)}
      </span>
    </footer>
  );
}
