// A stand-in for the window shell's page runtime in tests: methods answer
// from a table of handlers and every call is recorded.
import type { KavrinRuntime } from '../bridge/runtime';

export type Handler = (...args: unknown[]) => unknown;

export interface FakeRuntime {
  calls: Array<{ method: string; args: unknown[] }>;
  callsOf(method: string): unknown[][];
  runtime: KavrinRuntime;
}

/** Installs `window.kavrin` with the given methods; a handler may throw or return a promise. */
export function installFakeRuntime(handlers: Record<string, Handler>): FakeRuntime {
  const calls: FakeRuntime['calls'] = [];
  const runtime: KavrinRuntime = {
    methods: Object.keys(handlers),
    call: (method, ...args) => {
      calls.push({ method, args });
      const handler = handlers[method];
      if (!handler) return Promise.reject(new Error(`unknown method ${method}`));
      try {
        return Promise.resolve(handler(...args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    on: () => () => {},
    window: {
      minimise: () => {},
      toggleMaximise: () => {},
      isMaximised: () => Promise.resolve(false),
      quit: () => {},
    },
  };
  const g = globalThis as { window?: unknown };
  g.window = { ...(typeof g.window === 'object' && g.window ? g.window : {}), kavrin: runtime };
  return {
    calls,
    callsOf: (method) => calls.filter((c) => c.method === method).map((c) => c.args),
    runtime,
  };
}

export function removeFakeRuntime(): void {
  delete (globalThis as { window?: unknown }).window;
}
