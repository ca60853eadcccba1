// What the frame does once the page is mounted: the delayed component
// check, the version and platform questions and the window metrics.
import { call, hasMethod } from '../bridge/runtime';
import { COMPONENT_CHECK_DELAY_MS, METRICS_RESIZE_DELAY_MS, reportWindowMetrics, runComponentCheck, type ComponentCheckSink } from './checks';
import { platformFromRuntime, type Platform } from './platform';

export interface ViewportSource {
  innerWidth: number;
  innerHeight: number;
  devicePixelRatio: number;
  addEventListener(type: 'resize', listener: () => void): void;
  removeEventListener(type: 'resize', listener: () => void): void;
}

export interface FrameStartDeps extends ComponentCheckSink {
  /** The start-up component check (with its retry) has shown its outcome. */
  initialCheckSettled?(): void;
  setVersionLabel(label: string): void;
  setPlatform(update: (current: Platform) => Platform): void;
  viewport?: ViewportSource;
}

/** Starts the frame's start-up work; answers the function that stops it. */
export function startFrame(deps: FrameStartDeps): () => void {
  let alive = true;
  const isAlive = () => alive;
  const timers = new Set<ReturnType<typeof setTimeout>>();
  const later = (ms: number, fn: () => void) => {
    const id = setTimeout(() => {
      timers.delete(id);
      fn();
    }, ms);
    timers.add(id);
    return id;
  };
  const sleep = (ms: number) => new Promise<void>((resolve) => later(ms, resolve));

  later(COMPONENT_CHECK_DELAY_MS, () => {
    void runComponentCheck('initial', deps, { sleep, alive: isAlive }).then(() => {
      if (alive) deps.initialCheckSettled?.();
    });
  });

  const viewport = deps.viewport;
  let resizeTimer: ReturnType<typeof setTimeout> | undefined;
  const report = () => {
    if (viewport) void reportWindowMetrics(viewport.innerWidth, viewport.innerHeight, viewport.devicePixelRatio);
  };
  const onResize = () => {
    if (resizeTimer !== undefined) {
      clearTimeout(resizeTimer);
      timers.delete(resizeTimer);
    }
    resizeTimer = later(METRICS_RESIZE_DELAY_MS, report);
  };
  viewport?.addEventListener('resize', onResize);

  const askOnce = () => {
    if (hasMethod('Version')) {
      call('Version').then(
        (answer) => {
          if (alive && typeof answer === 'string' && answer.trim() !== '') deps.setVersionLabel(answer.trim());
        },
        () => {},
      );
    }
    if (hasMethod('RuntimeInfo')) {
      call('RuntimeInfo').then(
        (answer) => {
          if (!alive || typeof answer !== 'object' || answer === null) return;
          const hostOs = (answer as { hostOs?: unknown }).hostOs;
          deps.setPlatform((current) => platformFromRuntime(current, hostOs));
        },
        () => {},
      );
    }
    report();
  };
  // The one-off questions wait for the end of the current task: a frame
  // stopped at once (React's strict development mode mounts, stops and
  // mounts again) asks nothing, so the page asks each of them once.
  queueMicrotask(() => {
    if (alive) askOnce();
  });

  return () => {
    alive = false;
    for (const id of timers) clearTimeout(id);
    timers.clear();
    viewport?.removeEventListener('resize', onResize);
  };
}
