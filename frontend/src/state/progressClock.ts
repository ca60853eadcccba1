// One clock for what downloads' progress changes on screen. Every frame the
// window draws costs both of its processes a fixed share of work (without a
// compositor, several milliseconds however small the change, and the engine
// keeps its display timer running for about a third of a second after it),
// and running downloads report in turns, each about once a second: drawn
// per event, two downloads made three frames a second (two rows and the
// status line). On this clock the rows' progress since the last frame is
// drawn in one frame, at most once a PROGRESS_INTERVAL_MS, and the first
// after a quiet time at once; the status line follows in a frame of its own
// (see statusLine.ts), while the display timer still runs.
import { flushSync } from 'react-dom';

/**
 * Progress is drawn at most this often (ms): often enough for a bar and a
 * time left to read as live, seldom enough that the window of a loaded
 * machine stays within a small share of a core while downloads run.
 */
export const PROGRESS_INTERVAL_MS = 2000;

let lastFrame = -Infinity;
let timer: ReturnType<typeof setTimeout> | null = null;
const waiting = new Set<() => void>();

function frame(): void {
  timer = null;
  const runs = [...waiting];
  waiting.clear();
  if (runs.length === 0) return;
  lastFrame = performance.now();
  // Every view's update in one commit, so the engine draws them in one frame.
  flushSync(() => {
    for (const run of runs) run();
  });
}

/** Runs `run` in the next progress frame (once, however often it is asked for meanwhile). */
export function onProgressFrame(run: () => void): void {
  waiting.add(run);
  if (timer === null) timer = setTimeout(frame, Math.max(0, lastFrame + PROGRESS_INTERVAL_MS - performance.now()));
}

/** Takes back a `run` that is no longer wanted (what it would show was shown otherwise). */
export function cancelProgressFrame(run: () => void): void {
  waiting.delete(run);
}
