// The queue as the download page and the start page show it: the compact
// queue card and the start page's card with its buckets.

import { memo, useCallback, useRef, useState, type CSSProperties } from 'react';
import { useFrameController } from '../state/FrameContext';
import { UserText, pick, pickedLanguage, twins, useLanguage, type Twin } from '../i18n';
import { Icon } from '../ui/Icon';
import { isRunning, type QueueJob } from './jobs';
import { ProgressBar } from './JobRow';
import { cleanDisplayTitle, detailLine, progressDisplay, START_AGAIN, statusTone, statusWord, summaryLine } from './jobTexts';
import { queueStore, useQueueGates, useQueueJobs } from './queueStore';
import './queue.css';
import { SavedQueueFailure } from './SavedQueueOption';

function StatusBadge({ job }: { job: QueueJob }) {
  const { t } = useLanguage();
  return <span className={`pill pill-${statusTone(job.status)}`}>{t(statusWord(job)).toLowerCase()}</span>;
}

/** The download page's compact queue card: the first three jobs. */
export function CompactQueueCard() {
  const jobs = useQueueJobs();
  const { language, t } = useLanguage();
  const active = jobs.filter((j) => isRunning(j) || j.status === 'waiting').length;
  return (
    <section className="card compact-queue" data-testid="compact-queue">
      <div className="card-header">
        <div>
          <h2 className="card-title">Warteschleife</h2>
          <p className="card-text">Direkter Überblick über laufende und letzte Downloads.</p>
        </div>
        <span className="pill pill-neutral" {...pickedLanguage}>
          {`${active} ${language === 'en' ? 'active' : 'aktiv'}`}
        </span>
      </div>
      {jobs.length === 0 ? (
        <p className="card-text">Noch keine Jobs in der Warteschleife. Nach dem ersten Download erscheinen sie hier.</p>
      ) : (
        <ul className="compact-jobs" {...pickedLanguage}>
          {jobs.slice(0, 3).map((job) => (
            <li key={job.id} className="compact-job" data-job-id={job.id}>
              <div className="compact-job-text">
                <UserText className="job-title">{cleanDisplayTitle(job)}</UserText>
                <span className="job-detail">{t(summaryLine(job, language) || job.detail || job.source)}</span>
              </div>
              <StatusBadge job={job} />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

type Bucket = 'active' | 'waiting' | 'paused' | 'errors' | 'aborted';

const BUCKETS: ReadonlyArray<{ id: Bucket; statuses: string[]; icon: string; label: Twin; heading: Twin; empty: Twin }> = [
  {
    id: 'active',
    statuses: ['loading', 'processing'],
    icon: 'download',
    label: twins('Aktiv', 'Active'),
    heading: twins('Aktuelle Downloads', 'Current downloads'),
    empty: twins('Keine aktiven Downloads.', 'No active downloads.'),
  },
  {
    id: 'waiting',
    statuses: ['waiting'],
    icon: 'queue',
    label: twins('Wartend', 'Waiting'),
    heading: twins('Wartende Downloads', 'Waiting downloads'),
    empty: twins('Keine wartenden Downloads.', 'No waiting downloads.'),
  },
  {
    id: 'paused',
    statuses: ['paused'],
    icon: 'pause',
    label: twins('Pausiert', 'Paused'),
    heading: twins('Pausierte Downloads', 'Paused downloads'),
    empty: twins('Keine pausierten Downloads.', 'No paused downloads.'),
  },
  {
    id: 'errors',
    statuses: ['failed'],
    icon: 'alert',
    // Not a registered twin: "Fehler" alone is also a job's status, which reads "Error".
    label: { de: 'Fehler', en: 'Errors' },
    heading: twins('Fehler prüfen', 'Check errors'),
    empty: twins('Keine fehlgeschlagenen Downloads.', 'No failed downloads.'),
  },
  {
    id: 'aborted',
    statuses: ['canceled'],
    icon: 'cancel',
    label: twins('Abgebrochen', 'Canceled'),
    heading: twins('Abgebrochene Downloads', 'Canceled downloads'),
    empty: twins('Keine abgebrochenen Downloads.', 'No canceled downloads.'),
  },
];

const OPEN_QUEUE = twins('Zur Warteschleife', 'Open queue');
const ONE_ERROR = { de: 'Fehler', en: 'Error' } as const;

/** A filter's name; one error is "Error" in English. */
function bucketLabel(bucket: (typeof BUCKETS)[number], count: number, language: string): string {
  return pick(bucket.id === 'errors' && count === 1 ? ONE_ERROR : bucket.label, language);
}

/** The start page's queue card with its buckets. */
export function StartQueueCard() {
  const frame = useFrameController();
  const jobs = useQueueJobs();
  const { language } = useLanguage();
  const [picked, setPicked] = useState<Bucket | null>(null);
  // After a click on a job's button the filter and the rows stay where they
  // are until the pointer leaves the preview: a job that changes its status
  // must not move the next job's button under the pointer.
  const [held, setHeld] = useState<{ bucket: Bucket; ids: number[] } | null>(null);
  const counts = new Map(BUCKETS.map((b) => [b.id, jobs.filter((j) => b.statuses.includes(j.status))]));
  const selected = held?.bucket ?? picked ?? BUCKETS.find((b) => (counts.get(b.id)?.length ?? 0) > 0)?.id ?? 'active';
  const bucket = BUCKETS.find((b) => b.id === selected)!;
  const list = counts.get(selected) ?? [];
  const shown = held
    ? held.ids.map((id) => jobs.find((j) => j.id === id)).filter((j): j is QueueJob => j !== undefined)
    : list.slice(0, queueStore.limit() === 3 ? 3 : 2);
  const hold = () => setHeld((prev) => prev ?? { bucket: selected, ids: shown.map((j) => j.id) });
  // One callback for the card's life: a progress event re-renders only its own job's row.
  const holdRef = useRef(hold);
  holdRef.current = hold;
  const onAct = useCallback(() => holdRef.current(), []);
  const gates = useQueueGates();
  const blocked = !gates.savedQueueReady || gates.closing || gates.librarySaving;
  return (
    <section
      className="card start-queue"
      data-testid="start-queue"
      {...pickedLanguage}
      onMouseLeave={() => setHeld(null)}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setHeld(null);
      }}
    >
      <SavedQueueFailure />
      <div className="bucket-row" role="group" aria-label={language === 'en' ? 'Queue' : 'Warteschleife'}>
        {BUCKETS.map((b) => (
          <button
            key={b.id}
            type="button"
            className={`bucket${b.id === selected ? ' active' : ''}`}
            aria-pressed={b.id === selected}
            data-bucket={b.id}
            onClick={() => {
              setHeld(null);
              setPicked(b.id);
            }}
          >
            <Icon name={b.icon} size={18} />
            <span className="bucket-count">{counts.get(b.id)?.length ?? 0}</span>
            <span className="bucket-label">{bucketLabel(b, counts.get(b.id)?.length ?? 0, language)}</span>
          </button>
        ))}
      </div>
      <h2 className="card-title">{pick(bucket.heading, language)}</h2>
      {shown.length === 0 ? (
        <p className="card-text">{pick(bucket.empty, language)}</p>
      ) : (
        <ul className={`compact-jobs${selected === 'active' ? ' live' : ''}`} style={{ '--rows': shown.length } as CSSProperties}>
          {shown.map((job) => (
            <StartQueueJob key={job.id} job={job} bucket={selected} blocked={blocked} onAct={onAct} />
          ))}
        </ul>
      )}
      <button type="button" className="link-button" onClick={() => frame.navigate('queue', { globalSearch: '' })}>
        {pick(OPEN_QUEUE, language)}
      </button>
    </section>
  );
}

const StartQueueJob = memo(function StartQueueJob({ job, bucket, blocked, onAct }: { job: QueueJob; bucket: Bucket; blocked: boolean; onAct(): void }) {
  const frame = useFrameController();
  const { language, t } = useLanguage();
  const detail = t(detailLine(job, language));
  const progressLabel = t(progressDisplay(job, language).label);
  let action: { label: string; onClick(): void; disabled?: boolean };
  if (isRunning(job)) action = { label: t('Pausieren'), onClick: () => void queueStore.pause(job.id), disabled: blocked };
  else if (job.status === 'waiting') action = { label: t('Starten'), onClick: () => queueStore.start(job.id), disabled: blocked };
  else if (job.status === 'paused')
    action = { label: job.restartFromBeginning ? pick(START_AGAIN, language) : t('Fortsetzen'), onClick: () => queueStore.start(job.id), disabled: blocked };
  else action = { label: 'Details', onClick: () => frame.navigate('queue') };
  return (
    <li className="compact-job" data-job-id={job.id}>
      <div className="compact-job-text">
        <UserText className="job-title">{cleanDisplayTitle(job)}</UserText>
        <span className="job-detail">{t(summaryLine(job, language))}</span>
        {bucket === 'active' ? (
          <div className="job-live">
            <ProgressBar job={job} />
            {detail !== progressLabel && <span className="job-detail">{detail}</span>}
          </div>
        ) : (
          <span className="job-detail">{detail}</span>
        )}
      </div>
      <button
        type="button"
        className="button small"
        disabled={action.disabled}
        onClick={() => {
          onAct();
          action.onClick();
        }}
      >
        {action.label}
      </button>
    </li>
  );
});
