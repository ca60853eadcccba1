import { afterEach, describe, expect, it } from 'vitest';
import type { EventName, MethodName } from './methods';
import { bridgeError, bridgeErrorKind, call, hasMethod, on } from './runtime';

describe('bridge runtime', () => {
  afterEach(() => {
    delete (globalThis as { window?: unknown }).window;
  });

  it('rejects calls and ignores subscriptions without a back end', async () => {
    await expect(call('Version')).rejects.toThrow('Keine Verbindung zum Programm.');
    expect(hasMethod('Version')).toBe(false);
    expect(typeof on('x' as EventName, () => {})).toBe('function');
  });

  it('passes calls and the method list through to the injected runtime', async () => {
    const seen: unknown[][] = [];
    (globalThis as { window?: unknown }).window = {
      kavrin: {
        methods: ['Version'],
        call: (m: string, ...a: unknown[]) => {
          seen.push([m, ...a]);
          return Promise.resolve('V1.9.24');
        },
        on: () => () => {},
        window: {},
      },
    };
    expect(hasMethod('Version')).toBe(true);
    expect(hasMethod('Nope' as MethodName)).toBe(false);
    await expect(call('CheckLibraryFolder', '/x')).resolves.toBe('V1.9.24');
    expect(seen).toEqual([['CheckLibraryFolder', '/x']]);
  });

  it('passes a rejection through with its text and kind', async () => {
    (globalThis as { window?: unknown }).window = {
      kavrin: {
        methods: ['GetMediaInfo'],
        call: () => Promise.reject(bridgeError('Analyse abgebrochen.', 'canceled')),
        on: () => () => {},
        window: {},
      },
    };
    const rejected = await call('GetMediaInfo', 'https://example.org/v').catch((error: unknown) => error);
    expect(rejected).toBeInstanceOf(Error);
    expect((rejected as Error).message).toBe('Analyse abgebrochen.');
    expect(bridgeErrorKind(rejected)).toBe('canceled');
  });

  // Only a kind the back end has counts; anything else has none.
  it.each([
    [bridgeError('x', 'nameTaken'), 'nameTaken'],
    [Object.assign(new Error('x'), { kind: 'paused' }), undefined],
    [new Error('Keine Verbindung zum Programm.'), undefined],
    [{ kind: 'timedOut' }, 'timedOut'],
    ['canceled', undefined],
    [null, undefined],
  ])('reads the kind of %j as %j', (error, kind) => {
    expect(bridgeErrorKind(error)).toBe(kind);
  });
});
