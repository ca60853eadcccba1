// The footer's status line, kept apart from the UI state: downloads report
// through it several times a second, and only the footer shows it, so a new
// status must not re-render the whole page.
import { useEffect, useRef, useState } from 'react';
import { INITIAL_STATUS_TEXT, type LanguageCode } from './uiState';
import { cancelProgressFrame, onProgressFrame } from './progressClock';

type Listener = () => void;

/** A text shown at a pace: the status, or a running download's progress. */
export interface PacedSource<T> {
  subscribe(listener: Listener): () => void;
  get(): T;
  pace(): StatusPace;
}

/**
 * A running download's progress text, and the job it tells of. `wordsIn`
 * words the same facts in any language: the text holds numbers written in
 * the language of the moment it came, so a language switch takes them
 * from here rather than from a text that can only be translated word by word.
 */
export interface DownloadProgressText {
  jobId: number;
  text: string;
  wordsIn?: (language: LanguageCode) => string;
}

const NO_DOWNLOAD: DownloadProgressText = { jobId: 0, text: '' };

/**
 * A status text (German; the footer translates it) and, when it tells of a
 * failure, the system's own text behind it for its details ("" when none).
 */
export interface StatusMessage {
  text: string;
  details: string;
}

/**
 * The newest running download's progress: shown beside the status, not in
 * its place (a confirmation the user acted for stays there), and only
 * while its job still runs.
 */
class DownloadProgressLine implements PacedSource<DownloadProgressText> {
  private value = NO_DOWNLOAD;
  private lastPace: StatusPace = 'now';
  private readonly listeners = new Set<Listener>();

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly get = (): DownloadProgressText => this.value;

  readonly pace = (): StatusPace => this.lastPace;

  set(jobId: number, text: string, pace: StatusPace, wordsIn?: (language: LanguageCode) => string): void {
    if (jobId === this.value.jobId && text === this.value.text) return;
    this.value = { jobId, text, wordsIn };
    this.lastPace = pace;
    for (const listener of [...this.listeners]) listener();
  }
}

/**
 * When a new status shows: `now`; `ownFrame`, a download's text, on the
 * progress clock in a frame of its own; `steady`, a running transfer's
 * text, likewise but at most once every STATUS_PROGRESS_INTERVAL_MS.
 */
export type StatusPace = 'now' | 'ownFrame' | 'steady';

export class StatusLine implements PacedSource<string> {
  private text: string;
  private lastPace: StatusPace = 'now';
  private readonly listeners = new Set<Listener>();
  // Work the program does on its own (a listing counting its files) shows
  // beside the status, never in its place: what the user did stays there
  // until the user acts again.
  private backgroundText = '';
  private readonly backgroundListeners = new Set<Listener>();
  /** A running download's text, in the progress slot on the progress clock. */
  readonly download = new DownloadProgressLine();
  // The system's own text behind a failure the status tells of, for its
  // details; it belongs to that status and goes with it.
  private detailsText = '';

  constructor(initial = INITIAL_STATUS_TEXT) {
    this.text = initial;
  }

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly get = (): string => this.text;

  /**
   * A new status, shown at its pace (see useStatusTextInItsOwnFrame), with
   * the system's text behind it when it tells of a failure.
   */
  set(text: string, pace: StatusPace = 'now', details = ''): void {
    if (text === this.text && details === this.detailsText) return;
    this.text = text;
    this.detailsText = details;
    this.lastPace = pace;
    for (const listener of [...this.listeners]) listener();
  }

  /** The details of the status `text` ("" when it has none or is no longer the status). */
  readonly detailsFor = (text: string): string => (text === this.text ? this.detailsText : '');

  /** The pace the last status was set with. */
  readonly pace = (): StatusPace => this.lastPace;

  readonly subscribeBackground = (listener: Listener): (() => void) => {
    this.backgroundListeners.add(listener);
    return () => this.backgroundListeners.delete(listener);
  };

  readonly background = (): string => this.backgroundText;

  /** The progress of background work beside the status; "" when it has ended. */
  setBackground(text: string): void {
    if (text === this.backgroundText) return;
    this.backgroundText = text;
    for (const listener of [...this.backgroundListeners]) listener();
  }
}

/** How long after the rows' progress frame a download's progress text is shown: in the frame after theirs. */
export const STATUS_FRAME_DELAY_MS = 50;

/**
 * A running transfer's text is shown anew at most this often (ms). The
 * rows show each download's progress as often; the line sums it up, and
 * every frame of its own costs the window a fixed share of work.
 */
export const STATUS_PROGRESS_INTERVAL_MS = 2000;

/**
 * The status line's text as the footer shows it: any text at once, but a
 * download's text on the progress clock (at most once a PROGRESS_INTERVAL_MS,
 * a running transfer's at most once every STATUS_PROGRESS_INTERVAL_MS; the newest
 * when several came meanwhile), a moment after the rows' frame.
 * The rows and the status line are two separately contained boxes; changed
 * in one frame, the engine lays them out as the whole document and,
 * drawing without a compositor, repaints everything from the rows down to
 * the footer. In frames of their own each is laid out and repainted alone.
 */
export function useStatusTextInItsOwnFrame(line: StatusLine): string {
  return usePacedValue(line);
}

/** A paced source's value as the footer shows it (see useStatusTextInItsOwnFrame). */
export function usePacedValue<T>(line: PacedSource<T>): T {
  const [shown, setShown] = useState(line.get);
  const shownRef = useRef(shown);
  shownRef.current = shown;
  useEffect(() => {
    let pending = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let due: ReturnType<typeof setTimeout> | undefined;
    let progressShownAt = -Infinity;
    const afterTheRows = () => {
      timer = setTimeout(show, STATUS_FRAME_DELAY_MS);
    };
    const stop = () => {
      pending = false;
      clearTimeout(timer);
      clearTimeout(due);
      due = undefined;
      cancelProgressFrame(afterTheRows);
    };
    const show = () => {
      if (!pending) return;
      stop();
      if (line.pace() === 'steady') progressShownAt = performance.now();
      const value = line.get();
      setShown(() => value);
    };
    const changed = () => {
      const pace = line.pace();
      if (pace === 'now') {
        pending = true;
        show();
        return;
      }
      // Already on its way: the newest text goes with it, unless a text
      // that may not wait came while a transfer's text waited its turn.
      if (pending && (pace === 'steady' || due === undefined)) return;
      clearTimeout(due);
      due = undefined;
      pending = true;
      const wait = pace === 'steady' ? progressShownAt + STATUS_PROGRESS_INTERVAL_MS - performance.now() : 0;
      if (wait <= 0) {
        onProgressFrame(afterTheRows);
        return;
      }
      due = setTimeout(() => {
        due = undefined;
        onProgressFrame(afterTheRows);
      }, wait);
    };
    const unsubscribe = line.subscribe(changed);
    // Set between the render and this subscription.
    if (line.get() !== shownRef.current) changed();
    return () => {
      unsubscribe();
      stop();
    };
  }, [line]);
  return shown;
}
