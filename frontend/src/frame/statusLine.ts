// The footer's status line, kept apart from the UI state: downloads report
// through it several times a second, and only the footer shows it, so a new
// status must not re-render the whole page.
import { useEffect, useRef, useState } from 'react';
import { INITIAL_STATUS_TEXT } from './uiState';

type Listener = () => void;

export class StatusLine {
  private text: string;
  private ownFrame = false;
  private readonly listeners = new Set<Listener>();

  constructor(initial = INITIAL_STATUS_TEXT) {
    this.text = initial;
  }

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly get = (): string => this.text;

  /**
   * A new status; `inItsOwnFrame` for the ones a download's progress writes,
   * which the footer shows a little later (see useStatusTextInItsOwnFrame).
   */
  set(text: string, inItsOwnFrame = false): void {
    if (text === this.text) return;
    this.text = text;
    this.ownFrame = inItsOwnFrame;
    for (const listener of [...this.listeners]) listener();
  }

  /** Whether the last status was set to be shown in a frame of its own. */
  readonly inItsOwnFrame = (): boolean => this.ownFrame;
}


/** How long a download's progress text waits at least: the frame after its row's. */
export const STATUS_FRAME_DELAY_MS = 50;
/** A download's progress text changes the status line at most this often (the newest text). */
export const STATUS_PROGRESS_INTERVAL_MS = 1000;

/**
 * The status line's text as the footer shows it: any text at once, but a
 * download's progress text a moment after it was set and at most once a
 * second (the newest one when several came meanwhile). A progress event
 * rewrites a job's row and the status line; changed in one frame, the two
 * boxes are two separate places to lay out, which the engine lays out as
 * the whole document and, drawing without a compositor, repaints from the
 * row down to the footer. In frames of their own each is laid out and
 * repainted alone. And every change the window draws has a cost of its own
 * in both of its processes, however small the change: the status line,
 * which the running downloads take turns to write (each about once a
 * second), is drawn anew once a second, not at every event.
 */
export function useStatusTextInItsOwnFrame(line: StatusLine): string {
  const [shown, setShown] = useState(line.get);
  const shownRef = useRef(shown);
  shownRef.current = shown;
  useEffect(() => {
    let pending = false;
    let lastProgressAt = -Infinity;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const stop = () => {
      pending = false;
      clearTimeout(timer);
    };
    const show = () => {
      if (!pending) return;
      stop();
      if (line.inItsOwnFrame()) lastProgressAt = Date.now();
      setShown(line.get());
    };
    const changed = () => {
      if (!line.inItsOwnFrame()) {
        pending = true;
        show();
        return;
      }
      if (pending) return;
      pending = true;
      timer = setTimeout(show, Math.max(STATUS_FRAME_DELAY_MS, lastProgressAt + STATUS_PROGRESS_INTERVAL_MS - Date.now()));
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
