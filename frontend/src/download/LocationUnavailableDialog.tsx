// "Speicherort nicht verfügbar": the target folder did not check as found
// before anything was queued.
import { AnalysisModal } from '../analysis/AnalysisModal';
import type { LocationDialogState } from './setupContext';
import { PathText } from '../ui/PathText';

export const LOCATION_TEXTS = {
  title: 'Speicherort nicht verfügbar',
  subtitle: 'Der ausgewählte Speicherort ist derzeit nicht erreichbar.',
  noFolder: 'Kein gültiger Speicherort ausgewählt',
  // "du", as everywhere else in the program.
  defaultDetail: 'Bitte wähle einen anderen Ordner oder schließe das Laufwerk wieder an.',
} as const;

export function LocationUnavailableDialog({ state, onClose }: { state: LocationDialogState; onClose(): void }) {
  const folder = state.folder.trim();
  return (
    <AnalysisModal label={LOCATION_TEXTS.title} onDismiss={onClose} testId="location-dialog">
      <h2 className="analysis-modal-heading">{LOCATION_TEXTS.title}</h2>
      <p className="analysis-modal-subtitle">{LOCATION_TEXTS.subtitle}</p>
      <div className="analysis-failure-summary">
        {folder ? <PathText className="analysis-failure-title" path={folder} /> : <span className="analysis-failure-title">{LOCATION_TEXTS.noFolder}</span>}
      </div>
      <p className="analysis-modal-text">{state.detail.trim() || LOCATION_TEXTS.defaultDetail}</p>
      <div className="analysis-modal-actions">
        <button type="button" className="button primary" data-autofocus onClick={onClose}>
          OK
        </button>
      </div>
    </AnalysisModal>
  );
}
