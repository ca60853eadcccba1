import { pick, type LanguageCode } from '../i18n';
import { AnalysisModal } from './AnalysisModal';
import { PLAYLIST_QUESTION_TEXTS as T } from './dialogTexts';

/** Whether a watch link that names a playlist means the playlist or the one video. */
export function PlaylistIntentDialog({
  language,
  onAnswer,
  onClosed,
}: {
  language: LanguageCode;
  onAnswer(choice: 'playlist' | 'single' | null): void;
  onClosed?(before: HTMLElement | null): void;
}) {
  const t = (text: { de: string; en: string }) => pick(text, language);
  return (
    <AnalysisModal label={t(T.heading)} onDismiss={() => onAnswer(null)} onClosed={onClosed} testId="playlist-intent-dialog" noTranslate>
      <h2 className="analysis-modal-heading">{t(T.heading)}</h2>
      <p className="analysis-modal-subtitle">{t(T.subtitle)}</p>
      <p className="analysis-modal-text">{t(T.question)}</p>
      <div className="analysis-modal-actions">
        <button type="button" className="button subtle" onClick={() => onAnswer(null)}>
          {t(T.cancel)}
        </button>
        <button type="button" className="button" onClick={() => onAnswer('single')}>
          {t(T.single)}
        </button>
        <button type="button" className="button primary" data-autofocus onClick={() => onAnswer('playlist')}>
          {t(T.playlist)}
        </button>
      </div>
    </AnalysisModal>
  );
}
