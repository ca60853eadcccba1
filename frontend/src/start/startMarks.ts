// Marks of the page's start in the engine's performance timeline, in the
// order they are set: the window's start benchmark reads them to tell where
// the time between the frame index.html draws and the start page goes.
// Setting a mark costs a few microseconds; nothing else reads them.

export const START_MARKS = {
  /** The frame is painted and the page's script is asked for (index.html's loader). */
  scriptRequested: 'kavrin-script-requested',
  /** Every module of the start's script has run. */
  modulesRun: 'kavrin-modules-run',
  /** The stored state is read and the initial state built. */
  stateRead: 'kavrin-state-read',
  /** The start page's first render is in the document. */
  startPageCommitted: 'kavrin-start-page-committed',
  /** The engine has painted the start page: the first task after the frame that drew it. */
  startPageDrawn: 'kavrin-start-page-drawn',
} as const;

export type StartMark = (typeof START_MARKS)[keyof typeof START_MARKS];

interface MarkTimeline {
  mark(name: string): unknown;
}

/** Sets a mark once; a page without a performance timeline sets none. */
export function markStart(name: StartMark, timeline: MarkTimeline | undefined = globalThis.performance): void {
  try {
    timeline?.mark(name);
  } catch {
    // A timeline that refuses marks only costs the benchmark its detail.
  }
}

/**
 * Runs `then` once, in the first task after the engine has painted the next
 * frame (an animation frame runs just before its frame is painted). A hidden
 * window gets no frames: `then` waits for one, or runs after `fallbackMs`
 * when given, whichever comes first. Answers the function that cancels it.
 */
export function afterNextPaint(then: () => void, fallbackMs?: number): () => void {
  let done = false;
  const timers = new Set<ReturnType<typeof setTimeout>>();
  const run = () => {
    if (done) return;
    done = true;
    for (const timer of timers) clearTimeout(timer);
    cancelAnimationFrame(frame);
    then();
  };
  const frame = requestAnimationFrame(() => {
    timers.add(setTimeout(run, 0));
  });
  if (fallbackMs !== undefined) timers.add(setTimeout(run, fallbackMs));
  return () => {
    done = true;
    cancelAnimationFrame(frame);
    for (const timer of timers) clearTimeout(timer);
  };
}
