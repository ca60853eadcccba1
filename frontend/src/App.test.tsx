// @vitest-environment happy-dom
import { act, StrictMode } from 'react';
import type { MethodName } from './bridge/methods';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App, type FrameWorkStart } from './App';
import { buildInitialState, pageStorage, readStoredState, STORAGE_KEY } from './state/storedState';
import { installFakeRuntime, removeFakeRuntime, type Handler } from './testing/fakeRuntime';
import { loadLaterParts } from './pages/laterPart';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// The pages the start does not show, loaded as the window loads them after its first frame.
await loadLaterParts();

let root: Root | undefined;

function mount(strict = false, workStart?: FrameWorkStart) {
  const initial = buildInitialState(readStoredState(pageStorage()), 'linux', 'de');
  const host = document.createElement('div');
  host.id = 'root';
  document.body.append(host);
  const app = <App initial={initial} initialPlatform="linux" workStart={workStart} />;
  act(() => {
    root = createRoot(host);
    root.render(strict ? <StrictMode>{app}</StrictMode> : app);
  });
}

function unmount() {
  act(() => root?.unmount());
  root = undefined;
  document.body.innerHTML = '';
}

// The page's timers run on fake time: a wait costs no real time, and the
// page's delays (the start-up checks, the elapsed-time ticks) are exact.
async function settle(ms = 50) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const tour = () => document.querySelector<HTMLDialogElement>('[data-testid="quick-tour"]');
const button = (text: string, scope: ParentNode = document) => Array.from(scope.querySelectorAll('button')).find((b) => b.textContent?.trim() === text);
const storedUi = () => JSON.parse(localStorage.getItem(STORAGE_KEY) ?? '{}').ui;

const tools = {
  CheckComponents: () => ({
    ytDlp: { state: 'found', label: 'Gefunden', displayVersion: '2026.12.06' },
    ffmpeg: { state: 'found', label: 'Gefunden', displayVersion: '5.1' },
    ffprobe: { state: 'found', label: 'Gefunden', displayVersion: '5.1' },
    deno: { state: 'found', label: 'Gefunden', displayVersion: '2.5.0' },
    backend: { state: 'ready', label: 'Bereit' },
  }),
};

function runtimeWith(extra: Record<string, Handler> = {}) {
  return installFakeRuntime({
    ...tools,
    Version: () => 'V1.9.24',
    RuntimeInfo: () => ({ hostOs: 'linux', hostArch: 'amd64' }),
    CheckLibraryFolder: (path) => ({ state: 'found', label: 'Vorhanden', detail: path }),
    ...extra,
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => {
  unmount();
  removeFakeRuntime();
  vi.useRealTimers();
});

describe('the page frame', () => {
  it('shows the readiness of the tools and says so in the footer', async () => {
    runtimeWith();
    mount();
    await settle(200);
    const rows = Array.from(document.querySelectorAll('[data-component]')).map((r) => [r.getAttribute('data-component'), r.getAttribute('data-state')]);
    expect(rows).toEqual([
      ['ytDlp', 'found'],
      ['ffmpeg', 'found'],
      ['ffprobe', 'found'],
      ['deno', 'found'],
      ['backend', 'ready'],
    ]);
    // Ready, but no library folder yet: the footer does not say "ready"
    // while the start page asks for the folder.
    expect(document.querySelector('[data-testid="status-text"]')?.textContent).toBe('Download-Komponenten bereit. Lege noch einen Bibliotheksordner fest.');
    expect(document.querySelector('.title-bar')).toBeNull();
  });

  it('says the program is ready once the library folder is usable too', async () => {
    localStorage.setItem(STORAGE_KEY, JSON.stringify({ ui: { quickTourStatus: 'skipped', libraryFolder: '/m' } }));
    runtimeWith();
    mount();
    await settle(200);
    const status = document.querySelector('[data-testid="status-text"]')!;
    expect(status.textContent).toBe('KAVRIN ist bereit.');
    // The whole status shows on hover, where a long one is cut.
    expect(status.getAttribute('title')).toBe('KAVRIN ist bereit.');
  });

  it('asks each start-up question once and keeps one progress listener in strict mode', async () => {
    localStorage.setItem(STORAGE_KEY, JSON.stringify({ ui: { quickTourStatus: 'skipped', libraryFolder: '/m' } }));
    const rt = runtimeWith({ SetFrontendDiagnosticMetrics: () => null });
    const listeners = new Set<string>();
    let next = 0;
    rt.runtime.on = (name) => {
      const key = `${name}#${next++}`;
      listeners.add(key);
      return () => listeners.delete(key);
    };
    mount(true);
    await settle(200);
    const asked = (method: MethodName) => rt.callsOf(method).length;
    expect((['Version', 'RuntimeInfo', 'SetFrontendDiagnosticMetrics', 'CheckLibraryFolder', 'CheckComponents'] as const).map(asked)).toEqual([1, 1, 1, 1, 1]);
    expect([...listeners].map((key) => key.split('#')[0]).sort()).toEqual([
      'download-close-prompt',
      'download-close-state',
      'download-progress',
      'library-listing-progress',
      'playlist-analysis-progress',
      'update-progress',
    ]);
  });

  it('begins its start-up questions only when the window says so, the start page drawn before them', async () => {
    localStorage.setItem(STORAGE_KEY, JSON.stringify({ ui: { quickTourStatus: 'skipped', libraryFolder: '/m' } }));
    const rt = runtimeWith({ SetFrontendDiagnosticMetrics: () => null });
    let begin: (() => void) | undefined;
    let waits = 0;
    // Strict mode: the wait set up by the first mount is cancelled with it.
    mount(true, (start) => {
      waits += 1;
      begin = start;
      return () => {
        begin = undefined;
      };
    });
    await settle(200);
    const questions = ['Version', 'RuntimeInfo', 'SetFrontendDiagnosticMetrics', 'CheckLibraryFolder', 'CheckComponents'] as const;
    const asked = () => questions.map((method) => rt.callsOf(method).length);
    expect(document.querySelector('[data-testid="app-status"]')).not.toBeNull();
    expect(asked()).toEqual([0, 0, 0, 0, 0]);
    expect(waits).toBe(2);
    act(() => begin!());
    await settle(200);
    expect(asked()).toEqual([1, 1, 1, 1, 1]);
    expect(document.querySelector('[data-component="ytDlp"]')?.getAttribute('data-state')).toBe('found');
    expect(waits).toBe(2);
  });

  it('switching to English translates the page and is stored as a manual choice', async () => {
    runtimeWith();
    mount();
    await settle();
    act(() => button('Überspringen', tour()!)!.click());
    act(() => (document.querySelector('[data-tour-target="settings"]') as HTMLButtonElement).click());
    act(() => (document.querySelector('[data-language="en"]') as HTMLButtonElement).click());
    await settle();
    expect(document.documentElement.lang).toBe('en');
    expect(document.querySelector('[data-tour-target="start"]')?.textContent).toContain('Home');
    expect(storedUi()).toMatchObject({ language: 'en', languagePreference: 'manual' });
  });

  it('keeps a folder name in the English status line as the user wrote it', async () => {
    const folder = '/media/beste Clips 3 aktiv';
    localStorage.setItem(STORAGE_KEY, JSON.stringify({ ui: { quickTourStatus: 'skipped', language: 'en', languagePreference: 'manual' } }));
    runtimeWith({ ChooseDirectory: () => folder });
    mount();
    await settle(200);
    act(() => button('Choose folder')!.click());
    await settle();
    expect(document.querySelector('[data-testid="status-text"]')?.textContent).toBe(`Library folder selected: ${folder}`);
    expect(document.querySelector('.footer-counts')?.textContent).toBe('Queue groups 0 · Library 0 · Missing files 0');
  });
});

describe('the quick tour', () => {
  it('opens on a fresh profile and not again once skipped with Escape', async () => {
    runtimeWith();
    mount();
    await settle();
    expect(tour()?.open).toBe(true);
    expect(storedUi().quickTourStatus).toBe('pending');
    act(() => {
      tour()!.dispatchEvent(new Event('cancel', { cancelable: true }));
    });
    expect(tour()).toBeNull();
    expect(storedUi().quickTourStatus).toBe('skipped');

    unmount();
    mount();
    await settle();
    expect(tour()).toBeNull();
  });

  it('takes a library folder only when it checks as found', async () => {
    const choices = ['/home/u/file.mp4', '', '/home/u/Medien'];
    const rt = runtimeWith({
      ChooseDirectory: () => choices.shift(),
      CheckLibraryFolder: (path) =>
        path === '/home/u/file.mp4'
          ? { state: 'invalid', label: 'Pfad ungültig', detail: '/home/u/file.mp4' }
          : path
            ? { state: 'found', label: 'Vorhanden', detail: path }
            : { state: 'missing', label: 'Nicht gesetzt' },
    });
    mount();
    await settle();
    const next = () => button('Weiter', tour()!)!;
    expect(next().disabled).toBe(true);
    // The disabled button says why.
    const hint = tour()!.querySelector('[data-testid="quick-tour-hint"]')!;
    expect(hint.textContent).toBe('Wähle zuerst deinen Bibliotheksordner, dann geht es weiter.');
    expect(next().getAttribute('aria-describedby')).toBe(hint.id);

    act(() => button('Ordner wählen', tour()!)!.click());
    await settle();
    expect(tour()!.querySelector('[role="alert"]')?.textContent).toBe('/home/u/file.mp4');
    expect(next().disabled).toBe(true);
    expect(storedUi().libraryFolder).toBe('');

    act(() => button('Ordner wählen', tour()!)!.click());
    await settle();
    expect(tour()!.textContent).toContain('Auswahl abgebrochen.');

    act(() => button('Ordner wählen', tour()!)!.click());
    await settle();
    expect(next().disabled).toBe(false);
    expect(tour()!.querySelector('[data-testid="quick-tour-hint"]')).toBeNull();
    expect(tour()!.textContent).toContain('/home/u/Medien');
    // The picker was asked for the library folder, in the page's language.
    expect(rt.callsOf('ChooseDirectory').map((args) => args[1])).toEqual([
      { purpose: 'library', language: 'de' },
      { purpose: 'library', language: 'de' },
      { purpose: 'library', language: 'de' },
    ]);
    expect(storedUi()).toMatchObject({ libraryFolder: '/home/u/Medien', targetFolder: '/home/u/Medien' });

    for (const label of ['Weiter', 'Weiter', 'Weiter']) act(() => button(label, tour()!)!.click());
    act(() => button('Tour abschließen', tour()!)!.click());
    expect(tour()).toBeNull();
    expect(storedUi().quickTourStatus).toBe('completed');
    // The keyboard lands on the page, not on <body>.
    await settle(50);
    expect(document.activeElement).not.toBe(document.body);
    expect(document.querySelector('.app-content')?.contains(document.activeElement)).toBe(true);
  });

  it('speaks English on an English page and is left alone by the translator', async () => {
    localStorage.setItem(STORAGE_KEY, JSON.stringify({ ui: { quickTourStatus: 'pending', language: 'en', languagePreference: 'manual' } }));
    runtimeWith();
    mount();
    await settle();
    expect(tour()!.hasAttribute('data-no-i18n')).toBe(true);
    expect(tour()!.querySelector('h2')?.textContent).toBe('Set your library folder');
    expect(button('Skip', tour()!)).toBeDefined();
  });
});
