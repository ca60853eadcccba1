// The queue's state and what every part of it shares: the job list and its
// listeners, the page it works for, the launch gates and the tables of the
// runs under way. The scheduler and its attempts (queueScheduler.ts), the
// list kept across a crash of the page (queueRecovery.ts), the close
// (queueClose.ts) and the user's actions (queueStore.ts) build on it, each
// on the one before.

import { onProgressFrame, cancelProgressFrame } from '../state/progressClock';
import type { LanguageCode } from '../i18n';
import { parallelLimit, type QueueJob } from './jobs';
import type { LibraryItem } from '../library/libraryItems';
import type { ListedFolder } from './libraryMatch';

/** What the queue needs of the page. */
export interface QueueHost {
  read(): { libraryFolder: string; targetFolder: string; language: LanguageCode; platform: string };
  /** A status text; a failure's with the system's own text behind it for its details. */
  setStatus(text: string, details?: string): void;
  /**
   * A download's text for the status line (drawn in a frame of its own;
   * `steady`: a running transfer's, at a slower pace); else setStatus.
   */
  setProgressStatus?(text: string, steady: boolean): void;
  /** A running download's text, beside the status line's text; else setProgressStatus. */
  setDownloadProgress?(jobId: number, text: string, steady: boolean, wordsIn?: (language: LanguageCode) => string): void;
  /** Lists the library folder again after a download (the library views' refresh); errors are not shown. */
  refreshLibrary(folder: string): void;
  libraryItems(): readonly LibraryItem[];
  /** The library folder of the listing and the root its paths lie below. */
  listedFolder?(): ListedFolder;
  /**
   * Opens the library page, with the entry selected when there is one; a
   * job given is one whose file the listing has yet to read: its entry is
   * selected once it does.
   */
  openLibrary(itemId: string | null, awaited?: QueueJob): void;
}

/** What holds every launch back: the saved queue not loaded, a closing window, a library rename being saved. */
export interface QueueGates {
  savedQueueReady: boolean;
  closing: boolean;
  librarySaving: boolean;
}

/** Whether the gates let a launch start. */
export function gatesOpen(gates: QueueGates): boolean {
  return gates.savedQueueReady && !gates.closing && !gates.librarySaving;
}

type Listener = () => void;
export type StopIntent = 'pause' | 'cancel';

const NO_HOST: QueueHost = {
  read: () => ({ libraryFolder: '', targetFolder: '', language: 'de', platform: 'unknown' }),
  setStatus: () => {},
  refreshLibrary: () => {},
  libraryItems: () => [],
  openLibrary: () => {},
};

export abstract class QueueCore {
  protected jobs: readonly QueueJob[] = [];
  private readonly listeners = new Set<Listener>();
  protected host: QueueHost = NO_HOST;
  protected gates: QueueGates = { savedQueueReady: true, closing: false, librarySaving: false };
  // The runs: the token of each launch whose call is out, each job's last
  // token (its progress events must carry it), what the user asked a
  // stopping run to become, and the automatic retries' timers.
  protected readonly inFlight = new Map<number, string>();
  protected readonly lastToken = new Map<number, string>();
  protected readonly stopIntent = new Map<number, StopIntent>();
  protected readonly retryTimers = new Map<number, ReturnType<typeof setTimeout>>();

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The same array until the queue changes, as React's store hook needs. */
  readonly snapshot = (): readonly QueueJob[] => this.jobs;

  // Whether the page has opened the saved queue in the back end (by loading
  // it at start); only an open store can have its saving switched.
  private savedQueueOpen = false;
  markSavedQueueOpen(open: boolean): void {
    this.savedQueueOpen = open;
  }
  isSavedQueueOpen(): boolean {
    return this.savedQueueOpen;
  }

  attach(host: QueueHost): void {
    this.host = host;
  }

  job(id: number): QueueJob | undefined {
    return this.jobs.find((j) => j.id === id);
  }

  isInFlight(id: number): boolean {
    return this.inFlight.has(id);
  }

  limit(): number {
    return parallelLimit(this.host.read().platform);
  }

  readonly gateState = (): QueueGates => this.gates;

  /** Whether launches may start (the saved queue loaded, no close, no library rename being saved). */
  launchesAllowed(): boolean {
    return gatesOpen(this.gates);
  }

  setGates(change: Partial<QueueGates>): void {
    this.gates = { ...this.gates, ...change };
    this.notify();
    this.scheduleSoon();
  }

  /**
   * Applies a change to the newest list at once, shows it and lets the
   * scheduler run. A change that only moves a run's progress along is not
   * handed to the window to keep.
   */
  update(change: (jobs: readonly QueueJob[]) => readonly QueueJob[], progressOnly = false): void {
    const next = change(this.jobs);
    if (next === this.jobs) return;
    this.jobs = next;
    if (progressOnly) onProgressFrame(this.notifyLater);
    else this.notify();
    this.scheduleSoon();
    if (!progressOnly) this.keepSoon();
  }

  /** The scheduler runs once after any number of changes in one turn. */
  abstract scheduleSoon(): void;
  /** Hands the list to the window to keep (queueRecovery.ts). */
  protected abstract keepSoon(): void;

  /** Launches whose DownloadMedia call has not returned yet. */
  launchesInFlight(): number {
    return this.inFlight.size;
  }

  // An enqueue under way is about to add jobs: the close snapshot waits for it.
  protected enqueues = 0;
  enqueueStarted(): void {
    this.enqueues += 1;
  }
  enqueueEnded(): void {
    this.enqueues = Math.max(0, this.enqueues - 1);
  }
  enqueueRunning(): boolean {
    return this.enqueues > 0;
  }

  /** Puts a new batch in front of the list. */
  addBatch(batch: readonly QueueJob[]): void {
    if (batch.length > 0) this.update((jobs) => [...batch, ...jobs]);
  }

  protected patch(id: number, change: Partial<QueueJob> | ((job: QueueJob) => Partial<QueueJob>)): void {
    this.update((jobs) => {
      const at = jobs.findIndex((j) => j.id === id);
      if (at < 0) return jobs;
      const job = jobs[at];
      const next = [...jobs];
      next[at] = { ...job, ...(typeof change === 'function' ? change(job) : change) };
      return next;
    });
  }

  // A change of progress alone is shown on the progress clock, with every
  // other row's, at most once a PROGRESS_INTERVAL_MS; any other change at once (and with
  // it the progress so far).
  protected readonly notifyLater = (): void => this.notify();

  protected notify(): void {
    cancelProgressFrame(this.notifyLater);
    for (const listener of [...this.listeners]) listener();
  }

  /** Shows a text in the status line; a failure's with the system's text for its details. */
  status(text: string, details = ''): void {
    if (details === '') this.host.setStatus(text);
    else this.host.setStatus(text, details);
  }

  protected clearRetryTimer(id: number): void {
    const timer = this.retryTimers.get(id);
    if (timer !== undefined) clearTimeout(timer);
    this.retryTimers.delete(id);
  }

  protected tokenOf(job: QueueJob): string {
    return this.inFlight.get(job.id) || job.activeRunToken || this.lastToken.get(job.id) || '';
  }
}
