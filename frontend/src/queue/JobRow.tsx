// One job of the queue page: its status, chips, title, detail line,
// progress and actions. Rows re-render only when their own job changes.
import { memo } from 'react';
import { UserText, useLanguage } from '../i18n';
import { Icon } from '../ui/Icon';
import { sourceDisplay } from '../analysis/links';
import { isRunning, type QueueJob } from './jobs';
import { cleanDisplayTitle, detailLine, finishedLine, progressDisplay, START_AGAIN, statusIcon, statusTone, statusWord, summaryLine } from './jobTexts';
import { mayRetryByHand } from './queueRules';
import { gatesOpen, queueStore, useQueueGates } from './queueStore';

export const JOB_ROW_HEIGHT = 118;

export interface JobActions {
  select(job: QueueJob): void;
  more(job: QueueJob): void;
  openLibrary(job: QueueJob): void;
  showInFolder(job: QueueJob): void;
  /** "Abbrechen": asks first where the job's progress would be lost. */
  cancel(job: QueueJob): void;
}

/**
 * The coloured part of a bar at `percent`: a full-width fill moved left
 * instead of a fill resized, so a new value lays nothing out again and its
 * slide is a transform, which a compositor runs without repainting the page.
 */
export function BarFill({ percent }: { percent: number }) {
  return <div className="job-bar-fill" style={{ transform: `translateX(${percent - 100}%)` }} />;
}

export function ProgressBar({ job }: { job: QueueJob }) {
  const { t, language } = useLanguage();
  const shown = progressDisplay(job, language);
  return (
    <div className="job-progress">
      <div
        className={`job-bar bar-${shown.statusClass}${shown.indeterminate ? ' indeterminate' : ''}${shown.breathing ? ' breathing' : ''}${isRunning(job) ? ' live' : ''}`}
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={shown.indeterminate ? undefined : Math.round(shown.width)}
      >
        {/* The sliding block keeps its fixed width; it does not change with progress. */}
        {shown.indeterminate ? <div className="job-bar-fill" style={{ width: `${shown.width}%` }} /> : <BarFill percent={shown.width} />}
      </div>
      <span className="job-progress-label">{t(shown.label)}</span>
    </div>
  );
}

function RowButtons({ job, actions }: { job: QueueJob; actions: JobActions }) {
  const { language } = useLanguage();
  // Starting waits while the saved queue is not loaded, the window closes or a library rename is saved.
  const startBlocked = !gatesOpen(useQueueGates());
  const buttons: Array<{ label: string; onClick(): void; primary?: boolean; disabled?: boolean }> = [];
  switch (job.status) {
    case 'finished':
      buttons.push(
        { label: 'Öffnen', onClick: () => actions.openLibrary(job), primary: true },
        { label: 'Im Ordner', onClick: () => actions.showInFolder(job) },
      );
      break;
    case 'paused':
      buttons.push(
        {
          label: job.restartFromBeginning ? (language === 'en' ? START_AGAIN.en : START_AGAIN.de) : 'Fortsetzen',
          onClick: () => queueStore.start(job.id),
          primary: true,
          disabled: startBlocked,
        },
        { label: 'Abbrechen', onClick: () => actions.cancel(job) },
      );
      break;
    case 'failed':
    case 'canceled':
      if (mayRetryByHand(job)) buttons.push({ label: 'Erneut versuchen', onClick: () => queueStore.retry(job.id), primary: true });
      buttons.push({ label: 'Entfernen', onClick: () => void queueStore.remove(job.id) });
      break;
    case 'waiting':
      buttons.push(
        { label: 'Starten', onClick: () => queueStore.start(job.id), primary: true, disabled: startBlocked },
        { label: 'Abbrechen', onClick: () => actions.cancel(job) },
      );
      break;
    default:
      buttons.push(
        { label: 'Pausieren', onClick: () => void queueStore.pause(job.id), primary: true },
        { label: 'Abbrechen', onClick: () => actions.cancel(job) },
      );
  }
  return (
    <div className="job-actions">
      {buttons.map((b) => (
        <button key={b.label} type="button" className={`button small${b.primary ? ' primary' : ''}`} disabled={b.disabled} onClick={b.onClick}>
          {b.label}
        </button>
      ))}
      <button type="button" className="button small subtle more-button" aria-label="Mehr" title="Mehr" onClick={() => actions.more(job)}>
        …
      </button>
    </div>
  );
}

function JobRowView({ job, selected, actions }: { job: QueueJob; selected: boolean; actions: JobActions }) {
  const { language } = useLanguage();
  const tone = statusTone(job.status);
  const line = job.status === 'finished' ? finishedLine(job, language) : detailLine(job, language) || summaryLine(job, language) || job.source;
  return (
    <div
      className={`job-row tone-${tone}${selected ? ' selected' : ''}${isRunning(job) ? ' running' : ''}`}
      data-job-id={job.id}
      data-status={job.status}
      aria-current={selected ? 'true' : undefined}
      onClick={() => actions.select(job)}
      onFocus={() => {
        if (!selected) actions.select(job);
      }}
    >
      <div className={`job-badge tone-${tone}`} aria-hidden="true">
        <Icon name={statusIcon(job.status)} size={20} />
      </div>
      <div className="job-main">
        <div className="job-chips">
          <span className={`chip status-chip tone-${tone}`}>{statusWord(job)}</span>
          {job.source && <UserText className="chip">{sourceDisplay(job.source, language)}</UserText>}
          <span className="chip">{summaryLine(job, language)}</span>
        </div>
        <UserText className="job-title" title={cleanDisplayTitle(job)}>
          {cleanDisplayTitle(job)}
        </UserText>
        <div className="job-detail">{line}</div>
        <ProgressBar job={job} />
      </div>
      <RowButtons job={job} actions={actions} />
    </div>
  );
}

export const JobRow = memo(JobRowView);
