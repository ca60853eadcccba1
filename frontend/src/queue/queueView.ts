// What the queue page shows folded: the groups the user collapsed. It lives
// as long as the page (with the frame), not as long as the queue view is
// drawn, so a visit to another page or a change of language keeps it.
import { useSyncExternalStore } from 'react';

type Listener = () => void;

export class CollapsedGroups {
  private groups: ReadonlySet<string> = new Set();
  private readonly listeners = new Set<Listener>();

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly snapshot = (): ReadonlySet<string> => this.groups;

  toggle(group: string): void {
    const next = new Set(this.groups);
    if (next.has(group)) next.delete(group);
    else next.add(group);
    this.groups = next;
    for (const listener of [...this.listeners]) listener();
  }
}

export function useCollapsedGroups(view: CollapsedGroups): ReadonlySet<string> {
  return useSyncExternalStore(view.subscribe, view.snapshot);
}
