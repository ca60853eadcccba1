import { AnalysisModal } from './AnalysisModal';
import { PLAYLIST_QUESTION_TEXTS as T } from './dialogTexts';

/** Whether a watch link that names a playlist means the playlist or the one video. */
export function PlaylistIntentDialog({ onAnswer }: { onAnswer(choice: 'playlist' | 'single' | null): void }) {
  return (
    <AnalysisModal label={T.heading} onDismiss={() => onAnswer(null)} testId="playlist-intent-dialog">
      <h2 className="analysis-modal-heading">{T.heading}</h2>
      <p className="analysis-modal-subtitle">{T.subtitle}</p>
      <p className="analysis-modal-text">{T.question}</p>
      <div className="analysis-modal-actions">
        <button type="button" className="button subtle" onClick={() => onAnswer(null)}>
          {T.cancel}
        </button>
        <button type="button" className="button" onClick={() => onAnswer('single')}>
          {T.single}
        </button>
        <button type="button" className="button primary" data-autofocus onClick={() => onAnswer('playlist')}>
          {T.playlist}
        </button>
      </div>
    </AnalysisModal>
  );
}
