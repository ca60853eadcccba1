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


/** How long a new status waits at most for its frame (a hidden window draws none). */
export const STATUS_FRAME_FALLBACK_MS = 250;

/**
 * The status line's text as the footer shows it: a download's progress
 * text two animation frames after it was set (at the latest after
 * STATUS_FRAME_FALLBACK_MS, the newest one when several came meanwhile),
 * any other at once. A progress event rewrites a job's row and the status
 * line; changed in one frame, the two boxes are two separate places to lay
 * out, which the engine lays out as the whole document and, drawing without
 * a compositor, repaints from the row down to the footer, twice a second per
 * download. In frames of their own each is laid out and repainted alone.
 */
export function useStatusTextInItsOwnFrame(line: StatusLine): string {
  const [shown, setShown] = useState(line.get);
  const shownRef = useRef(shown);
  shownRef.current = shown;
  useEffect(() => {
    let pending = false;
    let outer = 0;
    let inner = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frames = typeof requestAnimationFrame === 'function';
    const stop = () => {
      pending = false;
      if (frames) {
        cancelAnimationFrame(outer);
        cancelAnimationFrame(inner);
      }
      clearTimeout(timer);
    };
    const show = () => {
      if (!pending) return;
      stop();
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
      if (frames) outer = requestAnimationFrame(() => (inner = requestAnimationFrame(show)));
      timer = setTimeout(show, STATUS_FRAME_FALLBACK_MS);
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
