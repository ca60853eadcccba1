// The page's side of closing the window while downloads have work to keep:
// the back end pauses them and asks; this controller follows its events,
// holds the current question and sends the user's answer.
import type { DownloadClosePrompt } from '../bridge/records';
import { call, hasMethod, on } from '../bridge/runtime';
import { snapshotEntryOf } from '../queue/savedQueue';
import type { QueueStore } from '../queue/queueStore';

/** How often and how long the snapshot waits for launches and an enqueue to settle. */
export const SNAPSHOT_POLL_MS = 25;
export const SNAPSHOT_WAIT_MS = 10_000;
export const SNAPSHOT_PENDING = 'Queue results still pending';

/** What the close needs to know of the saved queue. */
export interface SavedQueueLoaded {
  snapshot(): { loaded: boolean };
}

export interface CloseState {
  /** A close sequence runs: the dialog is shown. */
  closing: boolean;
  /** The current question; an empty id while the downloads are being paused. */
  prompt: DownloadClosePrompt;
  /** An answer is on its way. */
  sending: boolean;
  /** The answer could not be sent. */
  failed: boolean;
}

const PAUSING: DownloadClosePrompt = { id: '', kind: '' };
const IDLE: CloseState = { closing: false, prompt: PAUSING, sending: false, failed: false };

export class CloseController {
  private state: CloseState = IDLE;
  private readonly listeners = new Set<() => void>();
  private messages = 0;

  private mounted = true;

  constructor(
    private readonly queue: QueueStore,
    private readonly savedQueue: SavedQueueLoaded = { snapshot: () => ({ loaded: true }) },
  ) {}

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly snapshot = (): CloseState => this.state;

  private set(change: Partial<CloseState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  /** Subscribes to the back end's close events and asks for a question already pending. */
  start(): () => void {
    const offState = on('download-close-state', (closing) => this.handleState(closing));
    const offPrompt = on('download-close-prompt', (prompt) => this.handlePrompt(prompt));
    const asked = this.messages;
    this.mounted = true;
    if (hasMethod('GetDownloadClosePrompt')) {
      call('GetDownloadClosePrompt').then(
        (prompt) => {
          if (this.mounted && this.messages === asked && prompt && prompt.id) this.handlePrompt(prompt);
        },
        () => {},
      );
    }
    return () => {
      this.mounted = false;
      offState();
      offPrompt();
    };
  }

  handleState(closing: boolean): void {
    this.messages++;
    this.queue.setGates({ closing });
    if (closing) {
      this.queue.pauseWaitingForClose();
      this.set({ closing: true, failed: false });
    } else {
      const wasClosing = this.state.closing;
      this.set(IDLE);
      if (wasClosing) this.queue.resumeAfterClose();
    }
  }

  handlePrompt(prompt: DownloadClosePrompt): void {
    // The empty kind is no question.
    if (prompt.id === '' || prompt.kind === '') return;
    this.messages++;
    this.queue.setGates({ closing: true });
    this.set({ closing: true, prompt, sending: false, failed: false });
    if (prompt.kind === 'snapshot') void this.submitSnapshot(prompt.id);
  }

  /**
   * The page's queue for the back end's saved-queue store. Launches still
   * settling and an enqueue under way would change the list, so it waits
   * for them first; a wait that runs out, or a refused list, is a no.
   */
  private async submitSnapshot(id: string): Promise<void> {
    try {
      const deadline = Date.now() + SNAPSHOT_WAIT_MS;
      while (this.queue.launchesInFlight() > 0 || !this.savedQueue.snapshot().loaded || this.queue.enqueueRunning()) {
        if (Date.now() >= deadline) throw new Error(SNAPSHOT_PENDING);
        await new Promise((resolve) => setTimeout(resolve, SNAPSHOT_POLL_MS));
      }
      this.queue.pauseWaitingForClose();
      const entries = this.queue.snapshot().map(snapshotEntryOf);
      await call('SubmitQueueCloseSnapshot', id, entries);
    } catch {
      try {
        if (hasMethod('RespondToDownloadClose')) await call('RespondToDownloadClose', id, false);
      } catch {
        // The back end ends the close by itself when no snapshot comes.
      }
      await this.takeCurrentPrompt(id);
    }
  }

  /**
   * A page that was busy past its question answers a question the back end
   * no longer holds; the one it holds now (asked while the page was busy)
   * is shown instead, so "pausing" never stays without a way out.
   */
  private async takeCurrentPrompt(stale: string): Promise<void> {
    if (!hasMethod('GetDownloadClosePrompt')) return;
    const asked = this.messages;
    try {
      const current = await call('GetDownloadClosePrompt');
      if (this.messages === asked && this.state.prompt.id === stale && current && current.id && current.id !== stale) {
        this.handlePrompt(current);
      }
    } catch {
      // The next prompt or the end of the close comes as an event.
    }
  }

  /** The user's answer to the current question ("error" is always a no). */
  answer(yes: boolean): void {
    const { prompt, sending } = this.state;
    if (sending || !prompt.id || prompt.kind === 'snapshot') return;
    void this.send(prompt.id, yes && prompt.kind === 'confirm');
  }

  private async send(id: string, yes: boolean): Promise<void> {
    this.set({ sending: true, failed: false });
    let taken = false;
    try {
      taken = hasMethod('RespondToDownloadClose') ? await call('RespondToDownloadClose', id, yes) : false;
    } catch {
      taken = false;
    }
    if (this.state.prompt.id !== id) return;
    this.set({ sending: false, failed: !taken && this.state.prompt.kind !== 'snapshot' });
  }
}
