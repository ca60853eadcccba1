// The page's side of the bridge. The window shell injects `window.kavrin`
// before the page's own script runs; everything that touches files,
// processes or the network goes through `call`.

import type { BridgeEvents, EventName, MethodArgs, MethodName, MethodResult } from './methods';

export type Unsubscribe = () => void;

export interface KavrinRuntime {
  /** Calls an exported back-end method; rejects with the method's error text. */
  call(method: string, ...args: unknown[]): Promise<unknown>;
  /** Subscribes to a named back-end event. */
  on(name: string, handler: (payload: unknown) => void): Unsubscribe;
  /** Names of the exported methods this back end has. */
  methods: string[];
  window: {
    minimise(): void;
    toggleMaximise(): void;
    isMaximised(): Promise<boolean>;
    quit(): void;
    /**
     * Keeps a text for the page that the window loads after this one when
     * this page's process ends; `keptState` answers it ("" when none).
     */
    keepState?(text: string): void;
    keptState?(): Promise<string>;
    /** The desktop clipboard's text as the window reads it ("" when it holds none). */
    readClipboard?(): Promise<string>;
  };
}

declare global {
  interface Window {
    kavrin?: KavrinRuntime;
  }
}

export function runtime(): KavrinRuntime | undefined {
  return typeof window === 'undefined' ? undefined : window.kavrin;
}

/** True when the back end exports the method. */
export function hasMethod(name: MethodName): boolean {
  return runtime()?.methods.includes(name) ?? false;
}

/** Calls a back-end method; rejects when there is no back end or no such method. */
export function call<M extends MethodName>(method: M, ...args: MethodArgs<M>): Promise<MethodResult<M>> {
  const rt = runtime();
  if (!rt) return Promise.reject(new Error('Keine Verbindung zum Programm.'));
  return rt.call(method, ...args) as Promise<MethodResult<M>>;
}

/**
 * Subscribes to a back-end event; a no-op without a back end. The payload
 * arrives as the back end sent it, so handlers still check its shape.
 */
export function on<E extends EventName>(name: E, handler: (payload: BridgeEvents[E] | unknown) => void): Unsubscribe {
  const rt = runtime();
  if (!rt) return () => {};
  return rt.on(name, handler);
}
