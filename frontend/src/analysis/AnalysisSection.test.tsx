// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../App';
import { buildInitialState, pageStorage, readStoredState, STORAGE_KEY } from '../state/storedState';
import { installFakeRuntime, removeFakeRuntime, type Handler } from '../testing/fakeRuntime';
import { loadLaterParts } from '../pages/laterPart';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// The pages the start does not show, loaded as the window loads them after its first frame.
await loadLaterParts();

let root: Root | undefined;
let emit: (name: string, payload: unknown) => void = () => {};

function runtimeWith(handlers: Record<string, Handler>) {
  const fake = installFakeRuntime({
    CheckComponents: () => ({
      ytDlp: { state: 'found', label: 'Gefunden' },
      ffmpeg: { state: 'found', label: 'Gefunden' },
      ffprobe: { state: 'found', label: 'Gefunden' },
      deno: { state: 'found', label: 'Gefunden' },
      backend: { state: 'ready', label: 'Bereit' },
    }),
    CheckLibraryFolder: () => ({ state: 'found', label: 'Vorhanden' }),
    CancelAnalysis: () => true,
    ...handlers,
  });
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  fake.runtime.on = (name, handler) => {
    const set = listeners.get(name) ?? new Set();
    set.add(handler);
    listeners.set(name, set);
    return () => set.delete(handler);
  };
  emit = (name, payload) => listeners.get(name)?.forEach((handler) => handler(payload));
  return fake;
}

async function openDownloadPage(language = 'de') {
  localStorage.setItem(STORAGE_KEY, JSON.stringify({ ui: { quickTourStatus: 'completed', language, languagePreference: 'manual' } }));
  const initial = buildInitialState(readStoredState(pageStorage()), 'linux', 'de');
  const host = document.createElement('div');
  host.id = 'root';
  document.body.append(host);
  act(() => {
    root = createRoot(host);
    root.render(<App initial={initial} initialPlatform="linux" />);
  });
  act(() => (document.querySelector('[data-tour-target="download"]') as HTMLButtonElement).click());
  // The frame's component check settles first, so the footer shows the status line.
  await settle(200);
}

// The page's timers run on fake time: a wait costs no real time, and the
// page's delays (the start-up checks, the elapsed-time ticks) are exact.
async function settle(ms = 20) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const button = (text: string, scope: ParentNode = document) => Array.from(scope.querySelectorAll('button')).find((b) => b.textContent?.trim() === text);
const status = () => $('[data-testid="status-text"]')?.textContent;

function pasteLink(text: string) {
  const input = $<HTMLInputElement>('[data-testid="link-input"]')!;
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', { value: { getData: () => text } });
  act(() => {
    input.dispatchEvent(event);
  });
  return input;
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  document.body.innerHTML = '';
  removeFakeRuntime();
  vi.useRealTimers();
});

describe('the analysis section', () => {
  it('pastes a link, analyses it and shows what was recognised', async () => {
    let answer!: (value: unknown) => void;
    const fake = runtimeWith({
      GetMediaInfo: () => new Promise((resolve) => (answer = resolve)),
      GetAvailableFormats: () => ({ videoQualities: ['best', '720p', '360p'], bestVideo: '720p', hasRealMedia: true }),
    });
    await openDownloadPage();
    const input = pasteLink('  http://127.0.0.1:8080/hls/index.m3u8 \n');
    expect(input.value).toBe('http://127.0.0.1:8080/hls/index.m3u8');
    expect(status()).toBe('Link aus Zwischenablage eingefügt.');

    act(() => button('Analysieren')!.click());
    await settle();
    expect($('[data-testid="analysis-progress"]')?.textContent).toContain('Quelle wird analysiert …');
    expect(input.disabled).toBe(true);
    expect(button('Analysiere…')?.disabled).toBe(true);

    act(() => emit('playlist-analysis-progress', { count: 2, text: '2 Einträge erkannt' }));
    await settle();
    expect($('.analysis-progress-count')?.textContent).toBe('2 Einträge erkannt');

    answer({ title: 'Testbild | NA', source: '127.0.0.1', duration: 8 });
    await settle();
    expect(fake.callsOf('GetAvailableFormats')).toEqual([['http://127.0.0.1:8080/hls/index.m3u8']]);
    const card = $('[data-testid="media-card"]')!;
    const title = card.querySelector('.media-title')!;
    expect(title.textContent).toBe('Testbild | NA');
    expect(title.hasAttribute('data-no-i18n')).toBe(true);
    expect(card.querySelector('.media-line')?.textContent).toBe('127.0.0.1 · 720p verfügbar · 0:08');
    expect(Array.from(card.querySelectorAll('.chip')).map((c) => c.textContent)).toEqual(['Max. 720p', '2 Videooptionen', '1 Audiooption']);
    expect(status()).toBe('Quelle analysiert: Testbild | NA · max 720p');
    expect($('[data-testid="analysis-progress"]')).toBeNull();
  });

  it('goes back to idle when the analysis is cancelled', async () => {
    const fake = runtimeWith({ GetMediaInfo: () => new Promise(() => {}) });
    await openDownloadPage();
    pasteLink('https://media.example.org/slow.m3u8');
    act(() => button('Analysieren')!.click());
    await settle();
    act(() => button('Abbrechen', $('[data-testid="analysis-progress"]')!)!.click());
    await settle();
    expect($('[data-testid="analysis-progress"]')).toBeNull();
    expect(button('Analysieren')?.disabled).toBe(false);
    expect(status()).toBe('Analyse abgebrochen.');
    expect(fake.callsOf('CancelAnalysis')).toHaveLength(1);
  });

  it('asks whether a watch link means its playlist', async () => {
    const fake = runtimeWith({ GetMediaInfo: () => ({ title: 'Video', formats: { hasRealMedia: true } }) });
    await openDownloadPage();
    pasteLink('https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PL1');
    act(() => button('Analysieren')!.click());
    await settle();
    const dialog = $('[data-testid="playlist-intent-dialog"]')!;
    expect(dialog.textContent).toContain('Dieser Link gehört zu einer Playlist.');
    act(() => button('Nur dieses Video', dialog)!.click());
    await settle();
    expect($('[data-testid="playlist-intent-dialog"]')).toBeNull();
    expect(fake.callsOf('GetMediaInfo')).toEqual([['https://www.youtube.com/watch?v=dQw4w9WgXcQ']]);
    expect(fake.callsOf('ResolvePlaylistInfo')).toEqual([]);
  });

  it.each([
    ['de', 'Inhalt entfernt', 'Technische Details', 'Schließen'],
    ['en', 'Content removed', 'Technical details', 'Close'],
  ])('shows a source error in %s with its own texts', async (language, heading, details, close) => {
    runtimeWith({
      GetMediaInfo: () => ({ title: 'Weg', sourceError: { code: 'CONTENT_REMOVED', source: 'generic', technicalDetails: 'HTTP Error 404', retryable: false } }),
    });
    await openDownloadPage(language);
    pasteLink('http://127.0.0.1:9/missing.m3u8');
    act(() => button(language === 'en' ? 'Analyze' : 'Analysieren')!.click());
    await settle();
    const dialog = $('[data-testid="source-error-dialog"]')!;
    expect(dialog.hasAttribute('data-no-i18n')).toBe(true);
    expect(dialog.querySelector('h2')?.textContent).toBe(heading);
    expect(dialog.querySelector('summary')?.textContent).toBe(details);
    expect(dialog.querySelector('pre')?.textContent).toContain('HTTP Error 404');
    // Removed content cannot be tried again.
    expect(Array.from(dialog.querySelectorAll('button')).map((b) => b.textContent)).toEqual([close]);
    expect($('[data-testid="media-card"]')).toBeNull();
    act(() => button(close, dialog)!.click());
    expect($('[data-testid="source-error-dialog"]')).toBeNull();
  });

  // A missing page answers the same on every try: the back end says so in
  // the record's flags, and the dialog offers no retry nor "try later".
  it.each([
    ['de', 'Unter diesem Link lässt sich kein Medium laden.', 'Ein erneuter Versuch ändert daran nichts.', 'Schließen'],
    ['en', 'No media can be loaded from this link.', 'Trying again will not change this.', 'Close'],
  ])('shows a failure that can never succeed without a retry (%s)', async (language, subtitle, message, close) => {
    runtimeWith({
      GetMediaInfo: () => ({
        title: 'http://127.0.0.1:9/fehlt.mp4',
        sourceError: {
          code: 'UNKNOWN_SOURCE_ERROR',
          source: 'generic',
          technicalDetails: 'ERROR: [generic] fehlt: Unable to download webpage: HTTP Error 404: File not found',
          retryable: false,
          autoRetryable: false,
        },
      }),
    });
    await openDownloadPage(language);
    pasteLink('http://127.0.0.1:9/fehlt.mp4');
    act(() => button(language === 'en' ? 'Analyze' : 'Analysieren')!.click());
    await settle();
    const dialog = $('[data-testid="source-error-dialog"]')!;
    expect(dialog.textContent).toContain(subtitle);
    expect(dialog.textContent).toContain(message);
    expect(dialog.textContent).not.toMatch(/später|later/);
    expect(Array.from(dialog.querySelectorAll('button')).map((b) => b.textContent)).toEqual([close]);
  });

  it('keeps the keyboard inside a dialog, closes it with Escape and gives the focus back', async () => {
    const fake = runtimeWith({
      GetMediaInfo: () => ({ title: 'Gesperrt', sourceError: { code: 'UNKNOWN_SOURCE_ERROR', technicalDetails: 'HTTP Error 500' } }),
    });
    await openDownloadPage();
    pasteLink('https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PL1');
    const key = (name: string, shiftKey = false) =>
      act(() => {
        document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: name, shiftKey, bubbles: true, cancelable: true }));
      });

    // The playlist question: Escape counts as "Abbrechen".
    act(() => button('Analysieren')!.click());
    await settle();
    expect(document.activeElement?.textContent).toBe('Gesamte Playlist');
    key('Escape');
    await settle();
    expect($('[data-testid="playlist-intent-dialog"]')).toBeNull();
    expect(status()).toBe('Analyse abgebrochen.');
    expect(fake.callsOf('GetMediaInfo')).toEqual([]);

    act(() => button('Analysieren')!.click());
    await settle();
    act(() => button('Nur dieses Video')!.click());
    await settle();
    const dialog = $('[data-testid="source-error-dialog"]')!;
    const controls = ['Technische Details', 'Erneut versuchen', 'Schließen'];
    expect(document.activeElement?.textContent).toBe('Schließen');
    key('Tab');
    expect(document.activeElement?.textContent).toBe(controls[0]);
    key('Tab', true);
    expect(document.activeElement?.textContent).toBe(controls[2]);
    expect(dialog.contains(document.activeElement)).toBe(true);
    key('Escape');
    expect($('[data-testid="source-error-dialog"]')).toBeNull();

    // A dialog opened from a control hands the focus back to it.
    pasteLink('ftp://example.org/film.mp4');
    const analyse = button('Analysieren')!;
    analyse.focus();
    act(() => analyse.click());
    expect($('[data-testid="analysis-failure-dialog"]')?.contains(document.activeElement)).toBe(true);
    key('Escape');
    expect($('[data-testid="analysis-failure-dialog"]')).toBeNull();
    expect(document.activeElement).toBe(analyse);
  });

  it('refuses a link of another scheme before any call', async () => {
    const fake = runtimeWith({ GetMediaInfo: () => ({}) });
    await openDownloadPage();
    pasteLink('ftp://example.org/film.mp4');
    act(() => button('Analysieren')!.click());
    await settle();
    const dialog = $('[data-testid="analysis-failure-dialog"]')!;
    expect(dialog.querySelector('h2')?.textContent).toBe('Link ungültig');
    expect(dialog.querySelector('.analysis-failure-title')?.textContent).toBe('ftp://example.org/film.mp4');
    expect(fake.calls.filter((c) => c.method === 'GetMediaInfo')).toEqual([]);
    // A click beside the dialog closes it.
    act(() => {
      $('.analysis-modal-backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect($('[data-testid="analysis-failure-dialog"]')).toBeNull();
  });

  it('copies the link from its menu and closes the menu on Escape', async () => {
    runtimeWith({});
    const written: string[] = [];
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: async (text: string) => void written.push(text), readText: async () => Promise.reject(new Error('denied')) },
    });
    await openDownloadPage();
    const input = pasteLink('https://a.example/video');
    const menu = () => $('[role="menu"]');
    act(() => {
      input.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: window.innerWidth - 20, clientY: 30 }));
    });
    expect(menu()?.style.left).toBe(`${window.innerWidth - 12 - 196}px`);
    act(() => button('Kopieren', menu()!)!.click());
    await settle();
    expect(written).toEqual(['https://a.example/video']);
    expect(status()).toBe('Link in Zwischenablage kopiert.');
    expect(menu()).toBeNull();

    act(() => {
      input.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }));
    });
    act(() => button('Einfügen', menu()!)!.click());
    await settle();
    expect(status()).toBe('Zwischenablage im Vexel-Webview nicht verfügbar.');
    act(() => {
      input.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }));
    });
    expect(menu()).not.toBeNull();
    act(() => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(menu()).toBeNull();
  });

  it('keeps the title picker selection', async () => {
    runtimeWith({
      GetMediaInfo: () => ({
        title: 'Liste',
        isPlaylist: true,
        playlistTitle: 'Liste',
        entries: [{ title: 'Eins', webpage: 'https://a.example/1' }, { title: 'Zwei', webpage: 'https://a.example/2' }, { title: 'Ohne Link' }],
      }),
    });
    await openDownloadPage();
    pasteLink('https://a.example/liste');
    act(() => button('Analysieren')!.click());
    await settle();
    const picker = $('[data-testid="title-picker"]')!;
    expect(picker.textContent).toContain('2 von 2 ausgewählt');
    const boxes = picker.querySelectorAll<HTMLInputElement>('input[type="checkbox"]');
    act(() => boxes[1].click());
    expect(picker.textContent).toContain('1 von 2 ausgewählt');
    act(() => button('Auswahl aufheben', picker)!.click());
    expect(picker.textContent).toContain('0 von 2 ausgewählt');
    expect(button('Auswahl aufheben', picker)!.disabled).toBe(true);
    act(() => button('Alle auswählen', picker)!.click());
    expect(picker.textContent).toContain('2 von 2 ausgewählt');
  });

  it('draws titles with direction controls as they read, each isolated from the page around it', async () => {
    runtimeWith({
      GetMediaInfo: () => ({
        title: '\u202ELTR zw',
        isPlaylist: true,
        playlistTitle: 'Liste',
        entries: [
          { title: '\u202ERTL zw', webpage: 'https://a.example/1' },
          { title: 'שלום\u2067 Teil\u200F 2', webpage: 'https://a.example/2' },
        ],
      }),
    });
    await openDownloadPage();
    pasteLink('https://a.example/liste');
    act(() => button('Analysieren')!.click());
    await settle();
    const picker = $('[data-testid="title-picker"]')!;
    const entries = Array.from(picker.querySelectorAll('.title-picker-entry [dir="auto"]')).map((e) => e.textContent);
    expect(entries).toEqual(['RTL zw', 'שלום Teil 2']);
    const title = $('.media-title')!;
    expect(title.textContent).toBe('LTR zw');
    expect(title.getAttribute('dir')).toBe('auto');
  });

  it('speaks English on an English page, from its own twins', async () => {
    runtimeWith({
      GetMediaInfo: (link) =>
        String(link).includes('liste')
          ? {
              title: 'Mix',
              isPlaylist: true,
              playlistTitle: 'Mix',
              skippedLiveCount: 2,
              entries: [
                { title: 'Eins', webpage: 'https://a.example/1' },
                { title: 'Zwei', webpage: 'https://a.example/2' },
              ],
              formats: { videoQualities: ['best', '720p50'], bestVideo: '720p50' },
            }
          : {
              title: 'Testbild',
              source: '127.0.0.1',
              duration: 1,
              formats: { videoQualities: ['best', '720p50', '360p'], bestVideo: '720p50', hasRealMedia: true },
            },
    });
    await openDownloadPage('en');
    const section = $('[data-testid="analysis-section"]')!;

    // A link refused before any call: the dialog and the status in English, "du" in German.
    pasteLink('ftp://example.org/film.mp4');
    act(() => button('Analyze')!.click());
    await settle();
    let dialog = $('[data-testid="analysis-failure-dialog"]')!;
    expect(dialog.querySelector('h2')?.textContent).toBe('Invalid link');
    expect(dialog.querySelector('.analysis-modal-text')?.textContent).toBe('The link you entered is not valid. Please check the address and try again.');
    expect(status()).toBe('The link you entered is not valid. Please check the address and try again.');
    act(() => button('Got it', dialog)!.click());
    // Text that is no link has no host: its stand-in is English too.
    pasteLink('kein Link');
    act(() => button('Analyze')!.click());
    await settle();
    dialog = $('[data-testid="analysis-failure-dialog"]')!;
    expect(dialog.querySelector('.analysis-failure-source')?.textContent).toBe('Direct download');
    act(() => button('Got it', dialog)!.click());

    // A single item: "720p50 available", a frame rate included.
    pasteLink('http://127.0.0.1:8080/hls/master.m3u8');
    act(() => button('Analyze')!.click());
    await settle();
    expect($('[data-testid="media-card"] .media-line')?.textContent).toBe('127.0.0.1 · 720p50 available · 0:01');
    expect(Array.from(document.querySelectorAll('[data-testid="media-card"] .chip')).map((c) => c.textContent)).toEqual([
      'Max. 720p50',
      '2 video options',
      '1 audio option',
    ]);

    // A playlist and its title picker.
    pasteLink('https://a.example/liste');
    act(() => button('Analyze')!.click());
    await settle();
    expect($('[data-testid="media-card"] .media-line')?.textContent).toBe('a.example · Playlist · 2 titles · 720p50 available');
    const picker = $('[data-testid="title-picker"]')!;
    expect(Array.from(picker.querySelectorAll('h3, p')).map((e) => e.textContent)).toEqual([
      'Title selection',
      '2 of 2 selected',
      '2 skipped (premieres or live streams)',
    ]);
    expect(Array.from(picker.querySelectorAll('button')).map((b) => b.textContent)).toEqual(['Select all', 'Clear selection']);

    // Enter with an empty field: said in the footer and beside the field.
    const input = $<HTMLInputElement>('[data-testid="link-input"]')!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, '');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    act(() => {
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    });
    await settle();
    expect(section.querySelector('[data-testid="analysis-note"]')?.textContent).toBe('Please enter a link first.');
    expect(status()).toBe('Please enter a link first.');

    // German again: the same dialog in the program's "du".
    act(() => (document.querySelector('[data-tour-target="settings"]') as HTMLButtonElement).click());
    act(() => (document.querySelector('[data-language="de"]') as HTMLButtonElement).click());
    act(() => (document.querySelector('[data-tour-target="download"]') as HTMLButtonElement).click());
    pasteLink('ftp://example.org/film.mp4');
    act(() => button('Analysieren')!.click());
    await settle();
    dialog = $('[data-testid="analysis-failure-dialog"]')!;
    expect(dialog.querySelector('.analysis-modal-text')?.textContent).toBe(
      'Der eingegebene Link ist ungültig. Bitte prüfe die Adresse und versuche es erneut.',
    );
  });

  it('starts the analysis with Enter in the link field', async () => {
    const fake = runtimeWith({ GetMediaInfo: () => ({ title: 'Eins', formats: { hasRealMedia: true } }) });
    await openDownloadPage();
    const input = pasteLink('https://a.example/video');
    act(() => {
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    });
    await settle();
    expect(fake.callsOf('GetMediaInfo')).toEqual([['https://a.example/video']]);
    expect($('[data-testid="media-card"]')).not.toBeNull();
  });

  it('works the link menu from the keyboard', async () => {
    runtimeWith({});
    await openDownloadPage();
    const input = pasteLink('https://a.example/video');
    const key = (name: string, init: KeyboardEventInit = {}) =>
      act(() => {
        document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...init }));
      });
    input.focus();
    key('F10', { shiftKey: true });
    const menu = $('[role="menu"]')!;
    expect(menu).not.toBeNull();
    expect(input.getAttribute('aria-expanded')).toBe('true');
    expect(document.activeElement?.textContent).toBe('Einfügen');
    key('ArrowDown');
    expect(document.activeElement?.textContent).toBe('Kopieren');
    key('ArrowDown');
    expect(document.activeElement?.textContent).toBe('Einfügen');
    key('End');
    expect(document.activeElement?.textContent).toBe('Kopieren');
    key('Escape');
    expect($('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(input);
  });

  it('gives the focus back to the link field after a cancel and after a dialog whose opener is disabled', async () => {
    runtimeWith({ GetMediaInfo: () => new Promise(() => {}) });
    await openDownloadPage();
    pasteLink('https://media.example.org/slow.m3u8');
    const analyse = button('Analysieren')!;
    analyse.focus();
    act(() => analyse.click());
    await settle();
    // A click focuses the button (as the window's engine does), which then goes away.
    const cancel = button('Abbrechen', $('[data-testid="analysis-progress"]')!)!;
    cancel.focus();
    act(() => cancel.click());
    await settle();
    expect(document.activeElement).toBe($('[data-testid="link-input"]'));
    expect($('[data-testid="analysis-note"]')?.textContent).toBe('Analyse abgebrochen.');

    // The playlist question comes while the button is disabled; "Abbrechen"
    // gives the focus back to it once the run has ended.
    pasteLink('https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PL1');
    button('Analysieren')!.focus();
    act(() => button('Analysieren')!.click());
    await settle();
    act(() => button('Abbrechen', $('[data-testid="playlist-intent-dialog"]')!)!.click());
    await settle();
    expect(document.activeElement).toBe(button('Analysieren'));
  });

  it('shows how long a slow analysis has run and that it can be cancelled', async () => {
    runtimeWith({ GetMediaInfo: () => new Promise(() => {}) });
    await openDownloadPage();
    pasteLink('https://media.example.org/slow.m3u8');
    act(() => button('Analysieren')!.click());
    await settle();
    expect($('[data-testid="analysis-elapsed"]')?.textContent).toBe('Läuft seit 0:00');
    expect($('[data-testid="analysis-slow"]')).toBeNull();
    // The fake clock moves with the timers.
    await settle(12_000);
    expect($('[data-testid="analysis-elapsed"]')?.textContent).toBe('Läuft seit 0:12');
    expect($('[data-testid="analysis-slow"]')?.textContent).toBe('Das dauert länger als üblich. Du kannst die Analyse jederzeit abbrechen.');
  });

  it('says why the quick tour cannot start while an analysis runs', async () => {
    runtimeWith({ GetMediaInfo: () => new Promise(() => {}) });
    await openDownloadPage('en');
    pasteLink('https://media.example.org/slow.m3u8');
    act(() => button('Analyze')!.click());
    await settle();
    act(() => (document.querySelector('[data-tour-target="support"]') as HTMLButtonElement).click());
    await settle();
    const start = $<HTMLButtonElement>('[data-testid="start-tour"]')!;
    expect(start.disabled).toBe(true);
    const hint = $('[data-testid="start-tour-hint"]')!;
    expect(hint.textContent).toBe('Not available while an analysis is running.');
    expect(start.getAttribute('aria-describedby')).toBe(hint.id);
  });
});
