// The download queue lives here, outside React (like the analysis
// controller), so the frame, the queue views and the scheduler share one copy
// and React only subscribes to it.
import { useSyncExternalStore } from 'react';

/** A queue job as far as the frame counts it; the queue views own the rest. */
export interface QueueJobSummary {
  status: string;
  group?: string;
}

type Listener = () => void;

export class QueueStore {
  private jobs: readonly QueueJobSummary[] = [];
  private readonly listeners = new Set<Listener>();

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The same array until the queue changes, as React's store hook needs. */
  readonly snapshot = (): readonly QueueJobSummary[] => this.jobs;

  replace(jobs: readonly QueueJobSummary[]): void {
    this.jobs = [...jobs];
    for (const listener of [...this.listeners]) listener();
  }
}

export const queueStore = new QueueStore();

/** The queue's jobs, re-rendering when they change. */
export function useQueueJobs(store: QueueStore = queueStore): readonly QueueJobSummary[] {
  return useSyncExternalStore(store.subscribe, store.snapshot);
}

/**
 * One value derived from the queue, re-rendering only when that value
 * changes (a count, a flag), so progress events re-render no more than
 * the views that show them.
 */
export function useQueueSelector<T>(select: (jobs: readonly QueueJobSummary[]) => T, store: QueueStore = queueStore): T {
  return useSyncExternalStore(store.subscribe, () => select(store.snapshot()));
}
