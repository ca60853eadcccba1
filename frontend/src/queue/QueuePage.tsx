// The queue page "Warteschleife": the jobs grouped, each group with its
// summary and group actions, the job dialog and the group-cancel
// confirmation. All queue state is the store's; which groups are collapsed
// is the frame's (it outlives this view); this page keeps only which
// dialog is open.

import { useCallback, useDeferredValue, useMemo, useState } from 'react';
import { useFrameController, useUiField } from '../state/FrameContext';
import { UserText, pickedLanguage, useLanguage } from '../i18n';
import { VirtualRows } from '../ui/VirtualRows';
import { isRunning, type QueueJob } from './jobs';
import { BarFill, JOB_ROW_HEIGHT, JobRow, type JobActions } from './JobRow';
import { groupJobs, groupSummary, RESTART_ALL, searchJobs } from './jobTexts';
import { GroupCancelDialog, JobCancelDialog, JobDialog } from './QueueDialogs';
import { cancelLosesProgress, canRestartFromBeginning, groupEnglish, isCancellable, mayRetryByHand } from './queueRules';
import { queueStore, useQueueGates, useQueueJobs } from './queueStore';
import { useCollapsedGroups } from './queueView';
import './queue.css';

export function GroupName({ group }: { group: string }) {
  const { language } = useLanguage();
  return <UserText className="group-name">{language === 'en' ? groupEnglish(group) : group}</UserText>;
}

function GroupCard({
  group,
  jobs,
  collapsed,
  selectedId,
  actions,
  onToggle,
  onCancelAll,
}: {
  group: string;
  jobs: QueueJob[];
  collapsed: boolean;
  selectedId: string | null;
  actions: JobActions;
  onToggle(): void;
  onCancelAll(count: number): void;
}) {
  const { language } = useLanguage();
  const gates = useQueueGates();
  const restartBlocked = !gates.savedQueueReady || gates.closing || gates.librarySaving;
  const count = (test: (j: QueueJob) => boolean) => jobs.filter(test).length;
  const retryable = count(mayRetryByHand);
  const failed = count((j) => j.status === 'failed');
  const cancelled = count((j) => j.status === 'canceled');
  const finished = count((j) => j.status === 'finished');
  const restartable = count((j) => canRestartFromBeginning(j, queueStore.isInFlight(j.id)));
  const active = count((j) => isRunning(j) || j.status === 'waiting' || j.status === 'paused');
  const summary = collapsed ? groupSummary(jobs, language) : null;
  const entries =
    language === 'en'
      ? `${jobs.length} ${jobs.length === 1 ? 'entry' : 'entries'} in this group.`
      : `${jobs.length} ${jobs.length === 1 ? 'Eintrag' : 'Einträge'} in dieser Gruppe.`;
  return (
    <section className="card queue-group" data-group={group}>
      <div className="card-header">
        <div>
          <h2 className="card-title queue-group-title">
            <GroupName group={group} />
            <span className="pill pill-neutral" {...pickedLanguage}>
              {language === 'en' ? `${jobs.length} ${jobs.length === 1 ? 'job' : 'jobs'}` : `${jobs.length} ${jobs.length === 1 ? 'Job' : 'Jobs'}`}
            </span>
          </h2>
          <p className="card-text" {...pickedLanguage}>
            {entries}
          </p>
        </div>
      </div>
      {summary && (
        <div className="group-summary" {...pickedLanguage}>
          <div className="group-summary-line">
            <span>{language === 'en' ? 'Overall progress' : 'Gesamtfortschritt'}</span>
            <span>{`${summary.progress}%`}</span>
          </div>
          <div className={`job-bar${summary.barStyle ? ` bar-${summary.barStyle}` : ''}`}>
            <BarFill percent={summary.progress} />
          </div>
          <span className="group-caption">{summary.caption}</span>
        </div>
      )}
      <div className="group-actions">
        {retryable > 0 && (
          <button type="button" className="button small" onClick={() => queueStore.retryGroup(group)}>
            Fehler/Abbruch erneut versuchen
          </button>
        )}
        {failed > 0 && (
          <button type="button" className="button small" onClick={() => queueStore.removeFromGroup(group, 'failed')}>
            Fehlgeschlagene entfernen
          </button>
        )}
        {cancelled > 0 && (
          <button type="button" className="button small" onClick={() => queueStore.removeFromGroup(group, 'canceled')}>
            Abgebrochene entfernen
          </button>
        )}
        {finished > 0 && (
          <button type="button" className="button small" onClick={() => queueStore.removeFromGroup(group, 'finished')}>
            Abgeschlossene entfernen
          </button>
        )}
        {restartable > 0 && (
          <button type="button" className="button small" disabled={restartBlocked} onClick={() => queueStore.restartGroup(group)} {...pickedLanguage}>
            {language === 'en' ? RESTART_ALL.en : RESTART_ALL.de}
          </button>
        )}
        {active > 0 && (
          <button type="button" className="button small danger" onClick={() => onCancelAll(active)}>
            Alles abbrechen
          </button>
        )}
        <button type="button" className="button small subtle" aria-expanded={!collapsed} onClick={onToggle}>
          {collapsed ? 'Gruppe ausklappen' : 'Gruppe einklappen'}
        </button>
      </div>
      {!collapsed && (
        <VirtualRows
          className="job-list"
          count={jobs.length}
          rowHeight={JOB_ROW_HEIGHT}
          render={(i) => <JobRow key={jobs[i].id} job={jobs[i]} selected={String(jobs[i].id) === selectedId} actions={actions} />}
        />
      )}
    </section>
  );
}

export function QueuePage() {
  const frame = useFrameController();
  const jobs = useQueueJobs();
  const collapsed = useCollapsedGroups(frame.queueView);
  const [dialogJobId, setDialogJobId] = useState<number | null>(null);
  const [confirm, setConfirm] = useState<{ group: string; count: number } | null>(null);
  const [cancelJobId, setCancelJobId] = useState<number | null>(null);
  const { updateUi } = frame;
  // The groups follow the search field at their own pace (see SearchField).
  const search = useDeferredValue(useUiField('globalSearch'));
  const selectedQueueItemId = useUiField('selectedQueueItemId');
  const groups = useMemo(() => groupJobs(searchJobs(jobs, search)), [jobs, search]);

  const actions = useMemo<JobActions>(
    () => ({
      select: (job) => updateUi({ selectedQueueItemId: String(job.id), selectedQueueGroup: job.group }),
      more: (job) => setDialogJobId(job.id),
      openLibrary: (job) => {
        setDialogJobId(null);
        queueStore.openInLibrary(job.id);
      },
      showInFolder: (job) => {
        void queueStore.showInFolder(job.id).then((opened) => {
          if (opened) setDialogJobId(null);
        });
      },
      // One rule from the row and from the job dialog: ask where progress would be lost, else cancel at once.
      cancel: (job) => {
        if (cancelLosesProgress(job)) {
          setCancelJobId(job.id);
          return;
        }
        setDialogJobId(null);
        void queueStore.cancel(job.id);
      },
    }),
    [updateUi],
  );
  const toggle = useCallback(
    (group: string) => {
      frame.queueView.toggle(group);
      updateUi({ selectedQueueGroup: group });
    },
    [frame, updateUi],
  );

  const dialogJob = dialogJobId === null ? undefined : jobs.find((j) => j.id === dialogJobId);
  // A job that ended while the question was open is no longer asked about.
  const cancelJob = cancelJobId === null ? undefined : jobs.find((j) => j.id === cancelJobId && isCancellable(j));
  return (
    <section className="page page-queue" data-testid="queue-page">
      {groups.length === 0 ? (
        <section className="card queue-empty">
          <p className="card-text">Die Warteschleife ist aktuell leer. Starte einen Download, um hier echte Jobs zu sehen.</p>
        </section>
      ) : (
        groups.map(({ group, jobs: groupJobsList }) => (
          <GroupCard
            key={group}
            group={group}
            jobs={groupJobsList}
            collapsed={collapsed.has(group)}
            selectedId={selectedQueueItemId}
            actions={actions}
            onToggle={() => toggle(group)}
            onCancelAll={(count) => setConfirm({ group, count })}
          />
        ))
      )}
      {dialogJob && (
        <JobDialog
          job={dialogJob}
          onClose={() => setDialogJobId(null)}
          onOpenLibrary={actions.openLibrary}
          onShowInFolder={actions.showInFolder}
          onCancel={actions.cancel}
        />
      )}
      {cancelJob && (
        <JobCancelDialog
          job={cancelJob}
          onClose={() => setCancelJobId(null)}
          onConfirm={() => {
            setCancelJobId(null);
            setDialogJobId(null);
            void queueStore.cancel(cancelJob.id);
          }}
        />
      )}
      {confirm && <GroupCancelDialog group={confirm.group} count={confirm.count} limit={queueStore.limit()} onClose={() => setConfirm(null)} />}
    </section>
  );
}
