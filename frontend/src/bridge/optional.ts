// Methods the page uses where the back end has them, but which belong to
// parts of the back end built apart from the views calling them (the
// library's file operations, the saved queue). Like every method they are
// looked up by name at the moment of the call, and the page does without
// them where they are absent. Once a method is in the back end's bridge
// table it belongs in the typed map (methods.ts) instead.
import { runtime } from './runtime';

export type OptionalMethodName = 'OpenPath' | 'ShowPathInFolder' | 'ShowItemInFolder' | 'SetQueuePersistence';

export function hasOptionalMethod(name: OptionalMethodName): boolean {
  return runtime()?.methods.includes(name) ?? false;
}

/** Calls the method; rejects when there is no back end or no such method. */
export function callOptional(name: OptionalMethodName, ...args: unknown[]): Promise<unknown> {
  const rt = runtime();
  if (!rt || !rt.methods.includes(name)) return Promise.reject(new Error(`${name} ist nicht verfügbar.`));
  return rt.call(name, ...args);
}
