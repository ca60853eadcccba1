// The update dialog: what the last check found, the release notes, the
// install button with its progress, and a failed installation's error.
// Where the system installs nothing from inside the program, the dialog
// says so and where the offered release is published, with no install or
// retry button.
import { AnalysisModal } from '../analysis/AnalysisModal';
import { returnFocus } from '../ui/focus';
import { noI18n, pick, pickedLanguage, useLanguage } from '../i18n';
import type { UpdateController, UpdateViewState } from './updateController';
import { canInstallUpdate, formatUpdateDate, manualUpdateSource, offersUpdate, updateDialogTexts, updateProgressLabel } from './updateFormat';
import { DIALOG_TEXTS, INSTALLED_VERSION, MANUAL_UPDATE_TEXTS, updatePhaseText } from './updateTexts';
import './update.css';

export function UpdateDialog({ state, controller, displayVersion }: { state: UpdateViewState; controller: UpdateController; displayVersion: string }) {
  const { language, tm } = useLanguage();
  const t = (text: { de: string; en: string }) => pick(text, language);
  const { result, installing, installError, progress } = state;
  const texts = updateDialogTexts(result, displayVersion, language);
  const offered = offersUpdate(result);
  const installable = offered && canInstallUpdate(result);
  const manual = offered ? manualUpdateSource(result) : null;
  const critical = texts.kind === 'critical';
  const current = typeof result?.currentVersion === 'string' && result.currentVersion.trim() ? result.currentVersion : displayVersion;
  const notes = Array.isArray(result?.notes) ? result.notes.filter((n): n is string => typeof n === 'string') : [];
  const published = typeof result?.publishedUtc === 'string' ? result.publishedUtc.trim() : '';
  const percent = progress && !progress.indeterminate && progress.progress !== null ? Math.round(progress.progress) : null;

  return (
    <AnalysisModal
      label={t(texts.title)}
      onDismiss={() => controller.closeDialog()}
      onClosed={() => returnFocus([controller.opener])}
      testId="update-dialog"
      noTranslate
    >
      <div className="app-modal-header">
        <h2 className={`app-modal-title${critical ? ' danger' : ''}`}>{t(texts.title)}</h2>
        <p className="app-modal-subtitle">{t(texts.subtitle)}</p>
      </div>
      <div className="app-modal-body">
        <dl className="status-rows update-rows">
          <div className="status-row">
            <dt>{t(INSTALLED_VERSION)}</dt>
            <dd {...noI18n}>{current}</dd>
          </div>
          <div className="status-row">
            <dt>{t(DIALOG_TEXTS.serverVersion)}</dt>
            <dd {...noI18n} data-testid="update-server-version">
              {texts.serverVersion}
            </dd>
          </div>
          <div className="status-row">
            <dt>{t(DIALOG_TEXTS.checkedAt)}</dt>
            <dd {...noI18n}>{texts.checkedAt}</dd>
          </div>
          {published && (
            <div className="status-row">
              <dt>{t(DIALOG_TEXTS.published)}</dt>
              <dd {...noI18n}>{formatUpdateDate(published, language)}</dd>
            </div>
          )}
        </dl>
        {texts.message.trim() !== '' && (
          <p className="card-text" data-testid="update-message">
            {tm(texts.message)}
          </p>
        )}
        {manual && <ManualUpdate source={manual} t={t} />}
        {installError && (
          <div className="update-error" role="alert">
            <strong>{t(DIALOG_TEXTS.installFailed)}</strong>
            <p>{tm(installError)}</p>
          </div>
        )}
        {notes.length > 0 && (
          <section className="update-notes">
            <h3>{t(DIALOG_TEXTS.notes)}</h3>
            <ul data-testid="update-notes">
              {notes.map((note, i) => (
                <li key={i}>{tm(note)}</li>
              ))}
            </ul>
          </section>
        )}
        {installing && progress && (
          <div className="update-progress" role="status" aria-live="polite" data-testid="update-progress">
            <div className="update-progress-line">
              <span>{updateProgressLabel(progress, language) || t(updatePhaseText(progress.phase))}</span>
              {percent !== null && <span className="update-progress-percent">{percent}%</span>}
            </div>
            <div className="update-progress-track">
              <div
                className={`update-progress-bar${progress.indeterminate ? ' indeterminate' : ''}`}
                style={progress.indeterminate ? undefined : { width: `${percent ?? 0}%` }}
              />
            </div>
          </div>
        )}
      </div>
      <div className="app-modal-actions">
        {offered && !critical ? (
          <button type="button" className="button" disabled={installing} onClick={() => controller.dismiss()}>
            {t(DIALOG_TEXTS.later)}
          </button>
        ) : (
          <button type="button" className="button" disabled={installing} data-autofocus onClick={() => controller.closeDialog()}>
            {t(DIALOG_TEXTS.close)}
          </button>
        )}
        {installable && (
          <button
            type="button"
            className="button primary"
            disabled={installing}
            data-autofocus
            data-testid="update-install"
            onClick={() => void controller.startUpdateInstall()}
          >
            {t(installing ? DIALOG_TEXTS.installing : installError ? DIALOG_TEXTS.retry : DIALOG_TEXTS.install)}
          </button>
        )}
      </div>
    </AnalysisModal>
  );
}

/** Where the system cannot install: that it cannot, the published version and its link. */
export function ManualUpdate({
  source,
  t,
  testId = 'update-manual',
}: {
  source: { version: string; location: string };
  t: (text: { de: string; en: string }) => string;
  testId?: string;
}) {
  return (
    <div className="update-manual" data-testid={testId} {...pickedLanguage}>
      <p>{t(MANUAL_UPDATE_TEXTS.unavailable)}</p>
      <dl className="status-rows">
        <div className="status-row">
          <dt>{t(MANUAL_UPDATE_TEXTS.version)}</dt>
          <dd {...noI18n} data-testid={`${testId}-version`}>
            {source.version}
          </dd>
        </div>
        <div className="status-row">
          <dt>{t(MANUAL_UPDATE_TEXTS.location)}</dt>
          <dd {...noI18n} className="update-manual-location" data-testid={`${testId}-location`}>
            {source.location}
          </dd>
        </div>
      </dl>
    </div>
  );
}
