// The footer's status line, kept apart from the UI state: downloads report
// through it several times a second, and only the footer shows it, so a new
// status must not re-render the whole page.
import { useEffect, useRef, useState } from 'react';
import { INITIAL_STATUS_TEXT } from './uiState';
import { cancelProgressFrame, onProgressFrame } from './progressClock';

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

/** How long after the rows' progress frame a download's progress text is shown: in the frame after theirs. */
export const STATUS_FRAME_DELAY_MS = 50;

/**
 * The status line's text as the footer shows it: any text at once, but a
 * download's progress text on the progress clock (at most once a second,
 * the newest when several came meanwhile), a moment after the rows' frame.
 * The rows and the status line are two separately contained boxes; changed
 * in one frame, the engine lays them out as the whole document and,
 * drawing without a compositor, repaints everything from the rows down to
 * the footer. In frames of their own each is laid out and repainted alone.
 */
export function useStatusTextInItsOwnFrame(line: StatusLine): string {
  const [shown, setShown] = useState(line.get);
  const shownRef = useRef(shown);
  shownRef.current = shown;
  useEffect(() => {
    let pending = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const afterTheRows = () => {
      timer = setTimeout(show, STATUS_FRAME_DELAY_MS);
    };
    const stop = () => {
      pending = false;
      clearTimeout(timer);
      cancelProgressFrame(afterTheRows);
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
      onProgressFrame(afterTheRows);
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
