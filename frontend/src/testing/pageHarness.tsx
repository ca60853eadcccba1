// Mounting the whole page in a DOM test, with the steps the page tests
// share: settling timers and promises, finding controls, typing into
// controlled fields.
import { act, Profiler, type ProfilerOnRenderCallback } from 'react';
import { afterEach, beforeEach } from 'vitest';
import { createRoot, type Root } from 'react-dom/client';
import { App } from '../App';
import type { Platform } from '../state/platform';
import { INITIAL_STATUS_TEXT } from '../state/uiState';
import { translateDynamic } from '../i18n';
import { buildInitialState, pageStorage, readStoredState, STORAGE_KEY } from '../state/storedState';
import { queueStore, type QueueGates } from '../queue/queueStore';
import { installFakeRuntime, removeFakeRuntime, type FakeRuntime, type Handler } from './fakeRuntime';
import { loadLaterParts } from '../pages/laterPart';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// The window loads the parts the start page does not show right after its
// first frame; a test opens them as the user finds them then.
await loadLaterParts();

let root: Root | undefined;

export const readyTools: Record<string, Handler> = {
  CheckComponents: () => ({
    ytDlp: { state: 'found', label: 'Gefunden' },
    ffmpeg: { state: 'found', label: 'Gefunden' },
    ffprobe: { state: 'found', label: 'Gefunden' },
    deno: { state: 'found', label: 'Gefunden' },
    backend: { state: 'ready', label: 'Bereit' },
  }),
  CheckLibraryFolder: (path) => ({ state: 'found', label: 'Vorhanden', detail: path }),
  CancelAnalysis: () => true,
};

/** A fake back end with ready tools and a found library folder, plus the given methods. */
export function backEnd(handlers: Record<string, Handler> = {}): FakeRuntime {
  return installFakeRuntime({ ...readyTools, ...handlers });
}

/** Mounts the page with a stored UI object (the tour already done unless given). */
export function mountPage(
  storedUi: Record<string, unknown> = {},
  platform: Platform = 'linux',
  extra: Record<string, unknown> = {},
  onRender?: ProfilerOnRenderCallback,
): void {
  localStorage.setItem(STORAGE_KEY, JSON.stringify({ ui: { quickTourStatus: 'completed', ...storedUi }, ...extra }));
  const initial = buildInitialState(readStoredState(pageStorage()), platform, 'de');
  const host = document.createElement('div');
  host.id = 'root';
  document.body.append(host);
  act(() => {
    root = createRoot(host);
    const app = <App initial={initial} initialPlatform={platform} />;
    root.render(
      onRender ? (
        <Profiler id="page" onRender={onRender}>
          {app}
        </Profiler>
      ) : (
        app
      ),
    );
  });
}

export function unmountPage(): void {
  act(() => root?.unmount());
  root = undefined;
  document.body.innerHTML = '';
}

/**
 * Gives each test of the file an empty stored state and queue, and takes the
 * page, the fake back end and the queue away after it; `gates` are set after
 * each test too, for the tests that close the queue's gates.
 */
export function freshPageForEachTest(gates?: Partial<QueueGates>): void {
  beforeEach(() => {
    localStorage.clear();
    queueStore.reset();
  });
  afterEach(() => {
    unmountPage();
    removeFakeRuntime();
    queueStore.reset();
    if (gates) queueStore.setGates(gates);
  });
}

export async function settle(ms = 20): Promise<void> {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, ms));
  });
}

/**
 * Lets the page run (its timers, promises and renders, inside act) until
 * `check` passes: it passes when it neither throws nor answers false. A
 * test waits so for what it is about to check rather than for a guessed
 * time, so a busy machine makes it slower, not wrong; after `patienceMs`
 * the check's own failure is thrown. The page runs a moment before the
 * first look too, so what a test set off last settles inside act.
 */
export async function until(check: () => unknown, patienceMs = 15_000): Promise<void> {
  const deadline = Date.now() + patienceMs;
  for (let pause = 0; ; pause = 10) {
    await settle(pause);
    let failure: unknown;
    try {
      if (check() !== false) return;
      failure = new Error(`still false after ${patienceMs} ms: ${check.toString()}`);
    } catch (error) {
      failure = error;
    }
    if (Date.now() > deadline) throw failure;
  }
}

const CHECKING_TEXTS = (['de', 'en'] as const).map((language) => translateDynamic(INITIAL_STATUS_TEXT, language));

/** Waits until the page's start-up component check has shown its outcome in the status line. */
export async function started(): Promise<void> {
  await until(() => statusText() !== '' && !CHECKING_TEXTS.includes(statusText()));
}

export const $ = <T extends Element = HTMLElement>(selector: string, scope: ParentNode = document) => scope.querySelector<T>(selector);
export const $$ = <T extends Element = HTMLElement>(selector: string, scope: ParentNode = document) => Array.from(scope.querySelectorAll<T>(selector));
export const button = (text: string, scope: ParentNode = document) => Array.from(scope.querySelectorAll('button')).find((b) => b.textContent?.trim() === text);
export const statusText = () => $('[data-testid="status-text"]')?.textContent ?? '';
/** The text beside the status: a listing's count or a running download's progress. */
export const statusProgress = () => $('[data-testid="status-progress"]')?.textContent ?? '';

export function click(el: Element | null | undefined): void {
  if (!el) throw new Error('nothing to click');
  act(() => (el as HTMLElement).click());
}

export function navigate(page: string): void {
  click($(`[data-tour-target="${page}"]`));
}

/** Types into a controlled input or chooses in a select, as the user would. */
export function setValue(el: HTMLInputElement | HTMLSelectElement | null, value: string): void {
  if (!el) throw new Error('no field');
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  const setter = Object.getOwnPropertyDescriptor(proto, 'value')?.set;
  act(() => {
    setter?.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  });
}

export function pasteLink(text: string, selector = '[data-testid="link-input"]'): HTMLInputElement {
  const input = $<HTMLInputElement>(selector)!;
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', { value: { getData: () => text } });
  act(() => {
    input.dispatchEvent(event);
  });
  return input;
}

/** A promise with its settle functions, for answers a test releases when it wants. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
