import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { pickedLanguage, translateDynamic } from '../i18n';
import { MessageDetails } from '../ui/MessageDetails';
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
// That slot gives its room to a status that needs it, down to nothing.

function useBackground(line: StatusLine): string {
  return useSyncExternalStore(line.subscribeBackground, line.background);
}

// A failure told in the status line keeps the system's own text behind it:
// a button of its own beside the status (the line's layout stays as it is)
// opens a panel above the footer with the message whole and the details as
// every dialog folds them, untranslated. A new status closes it.
function StatusDetails({ status, details, closeLabel }: { status: string; details: string; closeLabel: string }) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => setOpen(false), [status, details]);
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      setOpen(false);
      button.current?.focus();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);
  if (details === '') return null;
  return (
    <>
      <button
        ref={button}
        type="button"
        className="footer-details"
        {...pickedLanguage}
        data-testid="status-details-button"
        aria-expanded={open}
        aria-controls="status-details"
        onClick={() => setOpen((was) => !was)}
      >
        Details
      </button>
      {open && (
        <div className="footer-details-panel" id="status-details" role="region" aria-label="Details" data-testid="status-details">
          <p className="footer-details-message" {...pickedLanguage}>
            {status}
          </p>
          <MessageDetails details={details} open />
          <div className="footer-details-actions">
            <button
              type="button"
              className="button"
              onClick={() => {
                setOpen(false);
                button.current?.focus();
              }}
            >
              {closeLabel}
            </button>
          </div>
        </div>
      )}
    </>
  );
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
  const downloadText = listing === '' && downloadRunning ? translate(download.wordsIn?.(language) ?? download.text) : '';
  const background = translate(listing);
  const jobGroups = useQueueSelector(groupCount);
  const counts = `Warteschleifen-Gruppen ${jobGroups} · Bibliothek ${libraryEntries} · Fehlende Dateien ${missingFiles}`;
  const status = translate(readiness.checking ? INITIAL_STATUS_TEXT : shownStatus(statusText, readiness));
  const details = useSyncExternalStore(statusLine.subscribe, () => (readiness.checking ? '' : statusLine.detailsFor(statusText)));
  return (
    <footer className="app-footer">
      <span className="footer-counts" {...pickedLanguage} data-testid="footer-counts">
        {translate(counts)}
      </span>
      <span className="footer-status" {...pickedLanguage} role="status" aria-live="polite" data-testid="status-text" title={status.trim() || undefined}>
        {status}
      </span>
      <StatusDetails status={status} details={details} closeLabel={translate('Schließen')} />
      {background !== '' && (
        <span className="footer-progress" {...pickedLanguage} data-testid="status-progress" title={background}>
          {background}
        </span>
      )}
      {downloadText !== '' && (
        <span className="footer-progress-download" {...pickedLanguage} data-testid="status-progress" title={downloadText}>
          <span className="footer-progress-download-text">{downloadText}</span>
        </span>
      )}
    </footer>
  );
}
