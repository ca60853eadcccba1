// A stand-in for the window shell's page runtime in tests: methods answer
// from a table of handlers and every call is recorded.
import type { EventName, MethodName } from '../bridge/methods';
import { bridgeError, type KavrinRuntime } from '../bridge/runtime';

let createdWindow = false;

export type Handler = (...args: unknown[]) => unknown;

/** Handlers by method name; only the back end's own names are accepted. */
export type FakeHandlers = Partial<Record<MethodName, Handler>>;

export interface FakeRuntime {
  calls: Array<{ method: string; args: unknown[] }>;
  callsOf(method: MethodName): unknown[][];
  runtime: KavrinRuntime;
  /** Delivers an event to the page's current listeners, as the window shell does. */
  emit(name: EventName, payload: unknown): void;
  /** How many listeners an event has now. */
  listeners(name: EventName): number;
}

/**
 * Installs `window.kavrin` with the given methods; a handler may throw or
 * return a promise. What it throws is the call's rejection: a handler whose
 * failure's kind matters throws `bridgeError(text, kind)`, as the back end
 * answers.
 */
export function installFakeRuntime(handlers: FakeHandlers): FakeRuntime {
  const calls: FakeRuntime['calls'] = [];
  const handlersByEvent = new Map<string, Set<(payload: unknown) => void>>();
  const runtime: KavrinRuntime = {
    methods: Object.keys(handlers),
    call: (method, ...args) => {
      calls.push({ method, args });
      const handler = handlers[method as MethodName];
      if (!handler) return Promise.reject(bridgeError(`unknown method ${method}`, 'unknownMethod'));
      try {
        return Promise.resolve(handler(...args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    on: (name, handler) => {
      const set = handlersByEvent.get(name) ?? new Set();
      handlersByEvent.set(name, set);
      // Each subscription is its own entry, even for the same function.
      const entry = (payload: unknown) => handler(payload);
      set.add(entry);
      return () => set.delete(entry);
    },
    window: {
      minimise: () => {},
      toggleMaximise: () => {},
      isMaximised: () => Promise.resolve(false),
      quit: () => {},
    },
  };
  const g = globalThis as { window?: { kavrin?: KavrinRuntime } };
  if (g.window && !createdWindow) {
    // A DOM test environment: keep its window, add the runtime.
    g.window.kavrin = runtime;
  } else {
    g.window = { kavrin: runtime };
    createdWindow = true;
  }
  return {
    calls,
    callsOf: (method) => calls.filter((c) => c.method === method).map((c) => c.args),
    runtime,
    emit: (name, payload) => {
      for (const handler of [...(handlersByEvent.get(name) ?? [])]) handler(payload);
    },
    listeners: (name) => handlersByEvent.get(name)?.size ?? 0,
  };
}

export function removeFakeRuntime(): void {
  const g = globalThis as { window?: { kavrin?: KavrinRuntime } };
  if (createdWindow) delete g.window;
  else if (g.window) delete g.window.kavrin;
  createdWindow = false;
}
