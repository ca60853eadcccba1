// The two failure dialogs: a link the page cannot use and a classified
// source error. Both pick their texts by language.
import { pick, UserText, type LanguageCode } from '../i18n';
import { AnalysisModal } from './AnalysisModal';
import type { FailureDialog } from './analysisController';
import { SOURCE_ERROR_DIALOG_LABELS, UNSUPPORTED_CONFIRM, UNSUPPORTED_DIALOG_TEXTS, unsupportedFallbackTitle } from './dialogTexts';
import { refusalDisplay, sourceDisplay } from './links';
import { dialogLanguage, presentSourceError } from './sourceErrors';

interface Props {
  dialog: FailureDialog;
  language: LanguageCode;
  onClose(): void;
  onRetry(): void;
  onClosed?(before: HTMLElement | null): void;
}

function Summary({ title, source, language }: { title: string; source: string; language: LanguageCode }) {
  return (
    <div className="analysis-failure-summary">
      <UserText className="analysis-failure-title">{title}</UserText>
      {source && <UserText className="analysis-failure-source">{sourceDisplay(source, language)}</UserText>}
    </div>
  );
}

export function FailureDialogView({ dialog, language, onClose, onRetry, onClosed }: Props) {
  if (dialog.type === 'unsupported') {
    const texts = UNSUPPORTED_DIALOG_TEXTS[dialog.kind ?? 'general'];
    const heading = pick(texts.heading, language);
    return (
      <AnalysisModal label={heading} onDismiss={onClose} onClosed={onClosed} testId="analysis-failure-dialog" noTranslate>
        <h2 className="analysis-modal-heading">{heading}</h2>
        <p className="analysis-modal-subtitle">{pick(texts.subtitle, language)}</p>
        <Summary title={dialog.title || pick(unsupportedFallbackTitle(dialog.kind), language)} source={dialog.source} language={language} />
        <p className="analysis-modal-text">{pick(refusalDisplay(dialog.kind, dialog.reason), language)}</p>
        <div className="analysis-modal-actions">
          <button type="button" className="button primary" data-autofocus onClick={onClose}>
            {pick(UNSUPPORTED_CONFIRM, language)}
          </button>
        </div>
      </AnalysisModal>
    );
  }

  const shown = presentSourceError(dialog.error, language, { source: dialog.link });
  const labels = SOURCE_ERROR_DIALOG_LABELS[dialogLanguage(language)];
  return (
    <AnalysisModal label={shown.heading} onDismiss={onClose} onClosed={onClosed} testId="source-error-dialog" noTranslate>
      <h2 className="analysis-modal-heading" data-code={shown.code}>
        {shown.heading}
      </h2>
      <p className="analysis-modal-subtitle">{shown.subtitle}</p>
      <Summary title={dialog.title} source={dialog.source} language={language} />
      <p className="analysis-modal-text">{shown.message}</p>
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
