import { useSyncExternalStore } from 'react';
import { pickedLanguage, translateDynamic } from '../i18n';
import { shownStatus } from '../state/components';
import { useFrameController, useUiField, useReadiness } from '../state/FrameContext';
import { INITIAL_STATUS_TEXT } from '../state/uiState';
import { usePacedValue, useStatusTextInItsOwnFrame, type StatusLine } from '../state/statusLine';
import { useQueueSelector } from '../queue/queueStore';
import { isRunning } from '../queue/jobs';

function groupCount(jobs: ReadonlyArray<{ group?: string }>): number {
  return new Set(jobs.map((j) => j.group ?? '')).size;
}

// Both lines are translated here already; a second pass by the page's
// translator would run the rules over the names and paths inside them.
// The counts keep one line; a status too long for the rest of it is cut
// with an ellipsis and shows whole on hover. Background work (a listing
// counting its files, a running download's progress) shows beside the
// status, never over it; a download's text only while its job runs, in a
// slot of a fixed size, so that its many new texts lay out nothing else.

function useBackground(line: StatusLine): string {
  return useSyncExternalStore(line.subscribeBackground, line.background);
}

export function Footer({ libraryEntries, missingFiles }: { libraryEntries: number; missingFiles: number }) {
  const { statusLine } = useFrameController();
  const readiness = useReadiness();
  const language = useUiField('language');
  const translate = (text: string) => translateDynamic(text, language);
  const statusText = useStatusTextInItsOwnFrame(statusLine);
  const listing = useBackground(statusLine);
  const download = usePacedValue(statusLine.download);
  const downloadRunning = useQueueSelector((jobs) => download.jobId !== 0 && jobs.some((j) => j.id === download.jobId && isRunning(j)));
  const downloadText = listing === '' && downloadRunning ? translate(download.text) : '';
  const background = translate(listing);
  const jobGroups = useQueueSelector(groupCount);
  const counts = `Warteschleifen-Gruppen ${jobGroups} · Bibliothek ${libraryEntries} · Fehlende Dateien ${missingFiles}`;
  const status = translate(readiness.checking ? INITIAL_STATUS_TEXT : shownStatus(statusText, readiness));
  return (
    <footer className="app-footer">
      <span className="footer-counts" {...pickedLanguage} data-testid="footer-counts">
        {translate(counts)}
      </span>
      <span className="footer-status" {...pickedLanguage} role="status" aria-live="polite" data-testid="status-text" title={status.trim() || undefined}>
        {status}
      </span>
      {background !== '' && (
        <span className="footer-progress" {...pickedLanguage} data-testid="status-progress" title={background}>
          {background}
        </span>
      )}
      {downloadText !== '' && (
        <span className="footer-progress footer-progress-download" {...pickedLanguage} data-testid="status-progress" title={downloadText}>
          {downloadText}
        </span>
      )}
    </footer>
  );
}
