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

  // A handler gets only a payload of its event's declared type, checked by
  // the checks written from the back end's description.
  it('hands a handler only the payloads its event declares', () => {
    const handlers = new Map<string, (payload: unknown) => void>();
    (globalThis as { window?: unknown }).window = {
      kavrin: {
        methods: [],
        call: () => Promise.resolve(null),
        on: (name: string, handler: (payload: unknown) => void) => {
          handlers.set(name, handler);
          return () => handlers.delete(name);
        },
        window: {},
      },
    };
    const progress: unknown[] = [];
    const closing: unknown[] = [];
    on('download-progress', (event) => progress.push(event.jobId));
    on('download-close-state', (state) => closing.push(state));
    const send = (name: string, payload: unknown) => handlers.get(name)!(payload);
    send('download-progress', { jobId: 1, phase: 'downloading', speed: 2048, eta: 3 });
    send('download-progress', { jobId: 2, phase: 'resting' });
    send('download-progress', { jobId: 3, sourceError: { code: 'NO_SUCH_CODE' } });
    send('download-progress', { phase: 'finished' });
    send('download-progress', '{"jobId": 4}');
    send('download-progress', { jobId: 5, speed: '3 MiB/s' });
    send('download-progress', { jobId: 6, status: 'finished', sourceError: { code: 'GEO_BLOCKED' } });
    send('download-close-state', 'true');
    send('download-close-state', true);
    expect(progress).toEqual([1, 6]);
    expect(closing).toEqual([true]);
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
