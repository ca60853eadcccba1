// The two failure dialogs: a link the page cannot use (German, translated
// by the page) and a classified source error (texts picked by language).
import { noI18n, UserText, type LanguageCode } from '../i18n';
import { AnalysisModal } from './AnalysisModal';
import type { FailureDialog } from './analysisController';
import { SOURCE_ERROR_DIALOG_LABELS, UNSUPPORTED_DIALOG_TEXTS, unsupportedFallbackTitle } from './dialogTexts';
import { dialogLanguage, presentSourceError } from './sourceErrors';

interface Props {
  dialog: FailureDialog;
  language: LanguageCode;
  onClose(): void;
  onRetry(): void;
}

function Summary({ title, source }: { title: string; source: string }) {
  return (
    <div className="analysis-failure-summary">
      <UserText className="analysis-failure-title">{title}</UserText>
      {source && <UserText className="analysis-failure-source">{source}</UserText>}
    </div>
  );
}

export function FailureDialogView({ dialog, language, onClose, onRetry }: Props) {
  if (dialog.type === 'unsupported') {
    const texts = UNSUPPORTED_DIALOG_TEXTS[dialog.kind ?? 'general'];
    return (
      <AnalysisModal label={texts.heading} onDismiss={onClose} testId="analysis-failure-dialog">
        <h2 className="analysis-modal-heading">{texts.heading}</h2>
        <p className="analysis-modal-subtitle">{texts.subtitle}</p>
        <Summary title={dialog.title || unsupportedFallbackTitle(dialog.kind)} source={dialog.source} />
        <p className="analysis-modal-text">{dialog.reason}</p>
        <div className="analysis-modal-actions">
          <button type="button" className="button primary" data-autofocus onClick={onClose}>
            Verstanden
          </button>
        </div>
      </AnalysisModal>
    );
  }

  const shown = presentSourceError(dialog.error, language, { source: dialog.link });
  const labels = SOURCE_ERROR_DIALOG_LABELS[dialogLanguage(language)];
  return (
    <AnalysisModal label={shown.heading} onDismiss={onClose} testId="source-error-dialog" noTranslate>
      <h2 className="analysis-modal-heading" data-code={shown.code}>
        {shown.heading}
      </h2>
      <p className="analysis-modal-subtitle">{shown.subtitle}</p>
      <Summary title={dialog.title} source={dialog.source} />
      <p className="analysis-modal-text" {...noI18n}>
        {shown.message}
      </p>
      {shown.hasTechnicalDetails && (
        <details className="analysis-details">
          <summary>{labels.details}</summary>
          <pre>{shown.technicalDetails}</pre>
        </details>
      )}
      <div className="analysis-modal-actions">
        {shown.retryable && (
          <button type="button" className="button" onClick={onRetry}>
            {labels.retry}
          </button>
        )}
        <button type="button" className="button primary" data-autofocus onClick={onClose}>
          {labels.close}
        </button>
      </div>
    </AnalysisModal>
  );
}
