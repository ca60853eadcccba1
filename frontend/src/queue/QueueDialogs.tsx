// The job dialog "Weitere Aktionen", and the confirmations before a job or
// a whole group is cancelled (a cancel stops a running download at once and
// discards its partial file, so it is never one slip away).
import { AnalysisModal } from '../analysis/AnalysisModal';
import { presentSourceError } from '../analysis/sourceErrors';
import { SOURCE_ERROR_DIALOG_LABELS } from '../analysis/dialogTexts';
import { dialogLanguage } from '../analysis/sourceErrors';
import { UserText, pickedLanguage, useLanguage } from '../i18n';
import { isRunning, type QueueJob } from './jobs';
import { cleanDisplayTitle, START_AGAIN, statusLabel } from './jobTexts';
import { groupEnglish, isCancellable, mayRetryByHand } from './queueRules';
import { gatesOpen, queueStore, useQueueGates } from './queueStore';
import { PathText } from '../ui/PathText';

export function JobDialog({
  job,
  onClose,
  onOpenLibrary,
  onShowInFolder,
  onCancel,
}: {
  job: QueueJob;
  onClose(): void;
  onOpenLibrary(job: QueueJob): void;
  onShowInFolder(job: QueueJob): void;
  /** The queue page's one cancel rule; the dialog stays open while a confirmation asks. */
  onCancel(job: QueueJob): void;
}) {
  const { language, t } = useLanguage();
  const folder = (job.folder || job.request?.targetDir || '').trim();
  const shown = job.sourceError ? presentSourceError(job.sourceError, language, { source: job.request?.url || job.source }) : null;
  const labels = SOURCE_ERROR_DIALOG_LABELS[dialogLanguage(language)];
  const act = (run: () => void) => () => {
    run();
    onClose();
  };
  const running = isRunning(job);
  const startBlocked = !gatesOpen(useQueueGates());
  return (
    <AnalysisModal label="Weitere Aktionen" onDismiss={onClose} testId="job-dialog">
      <h2 className="analysis-modal-heading">Weitere Aktionen</h2>
      <p className="analysis-modal-subtitle">{`${t(statusLabel(job, language))}.`}</p>
      <div className="analysis-failure-summary">
        <UserText className="analysis-failure-title">{cleanDisplayTitle(job)}</UserText>
        {folder ? <PathText className="analysis-failure-source" path={folder} /> : <span className="analysis-failure-source">Kein Zielordner verfügbar.</span>}
      </div>
      {shown && (
        <div className="job-dialog-error" {...pickedLanguage}>
          <p className="job-dialog-error-heading">{shown.heading}</p>
          <p className="analysis-modal-text">{shown.message}</p>
          {shown.hasTechnicalDetails && (
            <details className="analysis-details">
              <summary>{labels.details}</summary>
              <pre>{shown.technicalDetails}</pre>
            </details>
          )}
        </div>
      )}
      <div className="analysis-modal-actions wrap">
        {job.status === 'finished' && (
          <>
            <button type="button" className="button" onClick={act(() => onOpenLibrary(job))}>
              Zur Bibliothek
            </button>
            <button type="button" className="button" onClick={act(() => onShowInFolder(job))}>
              Im Ordner
            </button>
          </>
        )}
        {mayRetryByHand(job) && (
          <button type="button" className="button" onClick={act(() => queueStore.retry(job.id))}>
            Erneut versuchen
          </button>
        )}
        {job.status === 'paused' && (
          <button type="button" className="button" disabled={startBlocked} onClick={act(() => queueStore.start(job.id))}>
            {job.restartFromBeginning ? (language === 'en' ? START_AGAIN.en : START_AGAIN.de) : 'Fortsetzen'}
          </button>
        )}
        {job.status === 'waiting' && (
          <button type="button" className="button" disabled={startBlocked} onClick={act(() => queueStore.start(job.id))}>
            Starten
          </button>
        )}
        {isCancellable(job) && (
          <button type="button" className="button" data-testid="job-cancel" onClick={() => onCancel(job)}>
            Abbrechen
          </button>
        )}
        {!running && (
          <button type="button" className="button" onClick={act(() => void queueStore.remove(job.id))}>
            Aus Liste entfernen
          </button>
        )}
        <button type="button" className="button primary" data-autofocus onClick={onClose}>
          Schließen
        </button>
      </div>
    </AnalysisModal>
  );
}

export function JobCancelDialog({ job, onClose, onConfirm }: { job: QueueJob; onClose(): void; onConfirm(): void }) {
  return (
    <AnalysisModal label="Download abbrechen?" onDismiss={onClose} testId="job-cancel-dialog">
      <h2 className="analysis-modal-heading">Download abbrechen?</h2>
      <p className="analysis-modal-subtitle">
        {isRunning(job)
          ? 'Der laufende Download wird gestoppt und seine unvollständige Datei verworfen.'
          : 'Der Job wird nicht mehr gestartet und eine unvollständige Datei verworfen.'}
      </p>
      <div className="analysis-failure-summary">
        <UserText className="analysis-failure-title">{cleanDisplayTitle(job)}</UserText>
      </div>
      <div className="analysis-modal-actions">
        <button type="button" className="button" data-autofocus onClick={onClose}>
          Zurück
        </button>
        <button type="button" className="button danger-fill" onClick={onConfirm}>
          Download abbrechen
        </button>
      </div>
    </AnalysisModal>
  );
}

export function GroupCancelDialog({ group, count, limit, onClose }: { group: string; count: number; limit: number; onClose(): void }) {
  const { language } = useLanguage();
  const confirm = async () => {
    if (await queueStore.cancelGroup(group)) onClose();
  };
  return (
    <AnalysisModal label="Alle Downloads abbrechen?" onDismiss={onClose} testId="group-cancel-dialog">
      <h2 className="analysis-modal-heading">Alle Downloads abbrechen?</h2>
      <p className="analysis-modal-subtitle">Laufende und wartende Jobs dieser Gruppe werden abgebrochen.</p>
      <div className="analysis-failure-summary">
        <UserText className="analysis-failure-title">{language === 'en' ? groupEnglish(group) : group}</UserText>
      </div>
      <p className="analysis-modal-text">{`${count} Job${count === 1 ? '' : 's'} betroffen. Es werden maximal ${limit} Downloads gleichzeitig gestartet.`}</p>
      <div className="analysis-modal-actions">
        <button type="button" className="button" data-autofocus onClick={onClose}>
          Abbrechen
        </button>
        <button type="button" className="button danger-fill" onClick={() => void confirm()}>
          Alles abbrechen
        </button>
      </div>
    </AnalysisModal>
  );
}
