// The page's side of the bridge. The window shell injects `window.kavrin`
// before the page's own script runs; everything that touches files,
// processes or the network goes through `call`.

import { EVENT_PAYLOAD_CHECKS, type BridgeEvents, type EventName, type MethodArgs, type MethodName, type MethodResult } from './methods';
import { BRIDGE_ERROR_KIND_WORDS, type BridgeErrorKind } from './records';

export type Unsubscribe = () => void;

/**
 * A rejected call's error: `message` is the text for the user, `kind` what
 * the page decides by (never the words of the text), `details` the system's
 * own text behind a message worded for the user (never shown as the
 * message; "" when there is none).
 */
export interface BridgeError extends Error {
  kind: BridgeErrorKind;
  details?: string;
}

export interface KavrinRuntime {
  /** Calls an exported back-end method; a failure rejects with a BridgeError. */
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
    /** Quits as `quit` does and starts the program anew once it has ended. */
    restart?(): void;
    /**
     * Keeps a text for the page that the window loads after this one when
     * this page's process ends; `keptState` answers it ("" when none). Each
     * part ("" unless named) is kept on its own.
     */
    keepState?(text: string, part?: string): void;
    keptState?(part?: string): Promise<string>;
    /** The desktop clipboard's text as the window reads it ("" when it holds none). */
    readClipboard?(): Promise<string>;
  };
}

declare global {
  interface Window {
    kavrin?: KavrinRuntime;
  }
}

/** An error as the back end rejects a call with (the tests' fake runtime makes them too). */
export function bridgeError(message: string, kind: BridgeErrorKind, details = ''): BridgeError {
  return Object.assign(new Error(message), { kind, details });
}

/** The system's own text behind a rejected call's message ("" when none). */
export function bridgeErrorDetails(error: unknown): string {
  const details = typeof error === 'object' && error !== null ? (error as { details?: unknown }).details : undefined;
  return typeof details === 'string' ? details : '';
}

/** The kind of a rejected call's error; undefined for one that does not come from the back end. */
export function bridgeErrorKind(error: unknown): BridgeErrorKind | undefined {
  const kind = typeof error === 'object' && error !== null ? (error as { kind?: unknown }).kind : undefined;
  return BRIDGE_ERROR_KIND_WORDS.find((word) => word === kind);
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
 * Subscribes to a back-end event; a no-op without a back end. The handler
 * gets only a payload of its event's declared type: one of another shape
 * (a different version of the back end) is dropped here.
 */
export function on<E extends EventName>(name: E, handler: (payload: BridgeEvents[E]) => void): Unsubscribe {
  const rt = runtime();
  if (!rt) return () => {};
  const fits: (payload: unknown) => payload is BridgeEvents[E] = EVENT_PAYLOAD_CHECKS[name];
  return rt.on(name, (payload) => {
    if (fits(payload)) handler(payload);
  });
}
