import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeRuntime, removeFakeRuntime, type Handler } from '../testing/fakeRuntime';
import { runComponentCheck } from './checks';
import type { ComponentMap } from './components';
import type { Platform } from './platform';
import { startFrame, type ViewportSource } from './startup';

const tool = (state: string, label: string) => ({ state, label, displayVersion: state === 'found' ? '1.0' : undefined });
const answer = (ffprobe = 'found', backend = ffprobe === 'found' ? 'ready' : ffprobe) => ({
  ytDlp: tool('found', 'Gefunden'),
  ffmpeg: tool('found', 'Gefunden'),
  ffprobe: tool(ffprobe, ffprobe === 'found' ? 'Gefunden' : 'Fehlt'),
  deno: tool('found', 'Gefunden'),
  backend: { state: backend, label: backend === 'ready' ? 'Bereit' : 'Nicht bereit' },
});

function recorder(platform: Platform = 'linux') {
  const seen = {
    components: [] as ComponentMap[],
    status: [] as string[],
    checking: [] as boolean[],
    version: [] as string[],
    platform,
  };
  return {
    seen,
    deps: {
      setComponents: (m: ComponentMap) => seen.components.push(m),
      setStatusText: (t: string) => seen.status.push(t),
      setChecking: (c: boolean) => seen.checking.push(c),
      setVersionLabel: (v: string) => seen.version.push(v),
      setPlatform: (f: (p: Platform) => Platform) => {
        seen.platform = f(seen.platform);
      },
    },
  };
}

function fakeViewport(width: number, height: number, ratio: number) {
  const listeners = new Set<() => void>();
  const vp: ViewportSource & { fire(): void } = {
    innerWidth: width,
    innerHeight: height,
    devicePixelRatio: ratio,
    addEventListener: (_t, l) => listeners.add(l),
    removeEventListener: (_t, l) => listeners.delete(l),
    fire: () => listeners.forEach((l) => l()),
  };
  return vp;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  removeFakeRuntime();
});

describe('component check at start', () => {
  it('runs 100 ms after mount and retries once after 2.5 s while a tool is missing', async () => {
    const answers = [answer('missing'), answer('found')];
    const rt = installFakeRuntime({ CheckComponents: () => answers.shift() });
    const { seen, deps } = recorder();
    startFrame(deps);
    await vi.advanceTimersByTimeAsync(99);
    expect(rt.callsOf('CheckComponents')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(rt.callsOf('CheckComponents')).toHaveLength(1);
    expect(seen.components.at(-1)!.ffprobe.state).toBe('checking');
    await vi.advanceTimersByTimeAsync(2499);
    expect(rt.callsOf('CheckComponents')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(rt.callsOf('CheckComponents')).toHaveLength(2);
    expect(seen.status.at(-1)).toBe('KAVRIN ist bereit.');
    expect(seen.components.at(-1)!.ffprobe).toEqual({ state: 'found', label: 'Gefunden', displayVersion: '1.0' });
    expect(seen.checking).toEqual([true, false]);
  });

  it.each([
    ['ready at once: no retry', [answer('found')], 1, 'KAVRIN ist bereit.'],
    ['still broken: the second answer stands', [answer('invalid'), answer('missing')], 2, 'Komponentenprüfung abgeschlossen.'],
    ['not ready but nothing broken: no retry', [{ ...answer('found'), backend: { state: 'starting', label: '?' } }], 1, 'Komponentenprüfung abgeschlossen.'],
  ])('%s', async (_name, answers, calls, status) => {
    const queue = [...answers];
    const rt = installFakeRuntime({ CheckComponents: () => queue.shift() });
    const { seen, deps } = recorder();
    startFrame(deps);
    await vi.advanceTimersByTimeAsync(5000);
    expect(rt.callsOf('CheckComponents')).toHaveLength(calls);
    expect(seen.status.at(-1)).toBe(status);
  });

  it('without CheckComponents every tool is "Nicht lauffähig" and the back end "Nicht bereit"', async () => {
    installFakeRuntime({});
    const { seen, deps } = recorder();
    startFrame(deps);
    await vi.advanceTimersByTimeAsync(200);
    const map = seen.components.at(-1)!;
    expect([map.ytDlp, map.deno, map.backend]).toEqual([
      { state: 'invalid', label: 'Nicht lauffähig' },
      { state: 'invalid', label: 'Nicht lauffähig' },
      { state: 'invalid', label: 'Nicht bereit' },
    ]);
    expect(seen.status).toEqual(['Komponentenprüfung fehlgeschlagen.']);
  });

  it('a key missing from the answer is "Unbekannt"', async () => {
    const { deno: _omit, ...partial } = answer('found');
    installFakeRuntime({ CheckComponents: () => partial });
    const { seen, deps } = recorder();
    startFrame(deps);
    await vi.advanceTimersByTimeAsync(100);
    expect(seen.components.at(-1)!.deno).toEqual({ state: 'unknown', label: 'Unbekannt' });
  });

  it('stopping the frame before the check fires cancels it', async () => {
    const rt = installFakeRuntime({ CheckComponents: () => answer('missing') });
    const { deps } = recorder();
    startFrame(deps)();
    await vi.advanceTimersByTimeAsync(5000);
    expect(rt.callsOf('CheckComponents')).toHaveLength(0);
  });
});

describe('component check on request', () => {
  it('a failing call marks every tool broken and carries the error in the status text, without retry', async () => {
    const rt = installFakeRuntime({
      CheckComponents: () => {
        throw new Error('Werkzeugprüfung hängt');
      },
    });
    const { seen, deps } = recorder();
    await runComponentCheck('request', deps);
    expect(rt.callsOf('CheckComponents')).toHaveLength(1);
    expect(seen.components.at(-1)!.ffmpeg).toEqual({ state: 'invalid', label: 'Nicht lauffähig' });
    expect(seen.status).toEqual(['Komponenten werden geprüft …', 'Komponentenprüfung fehlgeschlagen: Werkzeugprüfung hängt']);
    expect(seen.checking).toEqual([true, false]);
  });

  it('reports "Komponentenstatus aktualisiert." when not ready', async () => {
    installFakeRuntime({ CheckComponents: () => answer('missing') });
    const { seen, deps } = recorder();
    await runComponentCheck('request', deps);
    expect(seen.status.at(-1)).toBe('Komponentenstatus aktualisiert.');
  });
});

describe('version, platform and window metrics at start', () => {
  it.each<[string, Record<string, Handler>, string[], Platform]>([
    [
      'answers replace label and platform',
      { Version: () => 'V1.9.24-T7', RuntimeInfo: () => ({ hostOs: 'darwin', hostArch: 'arm64' }) },
      ['V1.9.24-T7'],
      'darwin',
    ],
    ['an empty version and an unknown OS change nothing', { Version: () => '  ', RuntimeInfo: () => ({ hostOs: 'plan9' }) }, [], 'windows'],
    [
      'rejections change nothing',
      {
        Version: () => {
          throw new Error('x');
        },
        RuntimeInfo: () => {
          throw new Error('y');
        },
      },
      [],
      'windows',
    ],
    ['absent methods are not called', {}, [], 'windows'],
  ])('%s', async (_name, handlers, versions, platform) => {
    const rt = installFakeRuntime(handlers);
    const { seen, deps } = recorder('windows');
    startFrame(deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(seen.version).toEqual(versions);
    expect(seen.platform).toBe(platform);
    expect(rt.calls.every((c) => c.method in handlers)).toBe(true);
  });

  it('reports rounded metrics at once and 120 ms after the last resize', async () => {
    const rt = installFakeRuntime({ SetFrontendDiagnosticMetrics: () => null });
    const vp = fakeViewport(1279.6, 719.4, 2);
    const { deps } = recorder();
    const stop = startFrame({ ...deps, viewport: vp });
    await Promise.resolve();
    expect(rt.callsOf('SetFrontendDiagnosticMetrics')).toEqual([[1280, 719, 2]]);
    vp.innerWidth = 1500;
    vp.fire();
    await vi.advanceTimersByTimeAsync(100);
    vp.fire();
    await vi.advanceTimersByTimeAsync(119);
    expect(rt.callsOf('SetFrontendDiagnosticMetrics')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(rt.callsOf('SetFrontendDiagnosticMetrics')).toEqual([
      [1280, 719, 2],
      [1500, 719, 2],
    ]);
    stop();
    vp.fire();
    await vi.advanceTimersByTimeAsync(500);
    expect(rt.callsOf('SetFrontendDiagnosticMetrics')).toHaveLength(2);
  });

  it.each([
    ['zero width', 0, 700, 1],
    ['width rounding to zero', 0.4, 700, 1],
    ['NaN ratio', 1200, 700, Number.NaN],
    ['infinite ratio', 1200, 700, Number.POSITIVE_INFINITY],
    ['zero ratio', 1200, 700, 0],
  ])('no metrics with %s', async (_name, w, h, r) => {
    const rt = installFakeRuntime({ SetFrontendDiagnosticMetrics: () => null });
    startFrame({ ...recorder().deps, viewport: fakeViewport(w, h, r) });
    await vi.advanceTimersByTimeAsync(0);
    expect(rt.callsOf('SetFrontendDiagnosticMetrics')).toHaveLength(0);
  });

  it('a frame stopped at once asks nothing; the next start asks each question once', async () => {
    // What the strict development mode does to every mount.
    const rt = installFakeRuntime({
      Version: () => 'V2',
      RuntimeInfo: () => ({ hostOs: 'linux' }),
      SetFrontendDiagnosticMetrics: () => null,
      CheckComponents: () => answer('found'),
    });
    const vp = fakeViewport(1200, 700, 1);
    startFrame({ ...recorder().deps, viewport: vp })();
    const stop = startFrame({ ...recorder().deps, viewport: vp });
    await vi.advanceTimersByTimeAsync(200);
    expect(rt.calls.map((c) => c.method).sort()).toEqual(['CheckComponents', 'RuntimeInfo', 'SetFrontendDiagnosticMetrics', 'Version']);
    stop();
  });

  it('a rejected metrics call is ignored', async () => {
    // An unhandled rejection would fail the run.
    const rt = installFakeRuntime({
      SetFrontendDiagnosticMetrics: () => {
        throw new Error('Frontend-Skalierung ist ungültig');
      },
    });
    startFrame({ ...recorder().deps, viewport: fakeViewport(1200, 700, 9) });
    await vi.advanceTimersByTimeAsync(0);
    expect(rt.callsOf('SetFrontendDiagnosticMetrics')).toEqual([[1200, 700, 9]]);
  });
});
