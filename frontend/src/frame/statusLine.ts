// The footer's status line, kept apart from the UI state: downloads report
// through it several times a second, and only the footer shows it, so a new
// status must not re-render the whole page.
import { useSyncExternalStore } from 'react';
import { INITIAL_STATUS_TEXT } from './uiState';

type Listener = () => void;

export class StatusLine {
  private text: string;
  private readonly listeners = new Set<Listener>();

  constructor(initial = INITIAL_STATUS_TEXT) {
    this.text = initial;
  }

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly get = (): string => this.text;

  set(text: string): void {
    if (text === this.text) return;
    this.text = text;
    for (const listener of [...this.listeners]) listener();
  }
}

export function useStatusText(line: StatusLine): string {
  return useSyncExternalStore(line.subscribe, line.get, line.get);
}
