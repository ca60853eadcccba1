// The page's side of the bridge. The window shell injects `window.kavrin`
// before the page's own script runs; everything that touches files,
// processes or the network goes through `call`.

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
export function hasMethod(name: string): boolean {
  return runtime()?.methods.includes(name) ?? false;
}

/** Calls a back-end method; rejects when there is no back end or no such method. */
export function call<T>(method: string, ...args: unknown[]): Promise<T> {
  const rt = runtime();
  if (!rt) return Promise.reject(new Error('Keine Verbindung zum Programm.'));
  return rt.call(method, ...args) as Promise<T>;
}

/** Subscribes to a back-end event; a no-op without a back end. */
export function on<T>(name: string, handler: (payload: T) => void): Unsubscribe {
  const rt = runtime();
  if (!rt) return () => {};
  return rt.on(name, handler as (payload: unknown) => void);
}
