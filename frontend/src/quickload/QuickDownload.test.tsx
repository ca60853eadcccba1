// @vitest-environment happy-dom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import type { MediaInfo } from '../bridge/records';
import { queueStore } from '../queue/queueStore';
import type { Handler } from '../testing/fakeRuntime';
import { $, backEnd, button, click, deferred, freshPageForEachTest, mountPage, setValue, started, statusText, until } from '../testing/pageHarness';

const preview: Handler = (request) => ({ success: true, filename: `${(request as { title: string }).title}.mp4`, exact: true, representative: false });
const single = (videoQualities: string[], bestVideo: string): MediaInfo => ({
  title: 'Ein Film',
  source: 'example.org',
  webpage: 'https://example.org/film',
  formats: { videoQualities, audioQualities: ['best'], bestVideo, bestAudio: '128K', hasRealMedia: true },
});

function start(handlers: Record<string, Handler>) {
  const fake = backEnd({ PreviewDownloadFilename: preview, DownloadMedia: () => new Promise(() => {}), ...handlers });
  mountPage({ libraryFolder: '/lib' });
  return fake;
}

// Submits a link once the page has started; unless its analysis is held,
// waits for the run's outcome: a choice, or the run over (its button no
// longer busy) with a mark or on another page.
async function quick(link: string, held = false) {
  await started();
  setValue($<HTMLInputElement>('[data-testid="quick-link-input"]'), link);
  click($('[data-testid="quick-submit"]'));
  const over = () => !$('[data-testid="quick-submit"] .spinner') && (message() !== '' || page() !== 'start');
  if (!held) await until(() => $('[data-testid="quick-choice"]') || over());
}

const page = () => $('[aria-current="page"]')?.getAttribute('data-tour-target');
const message = () => $('[data-testid="quick-message"]')?.textContent ?? '';

freshPageForEachTest();

describe('the quick download', () => {
  it('queues a single video whose source offers the preset quality at 60 frames, without leaving the start page', async () => {
    start({ GetMediaInfo: () => single(['best', '1080p60', '720p'], '1080p60') });
    await quick('https://example.org/film');
    expect(page()).toBe('start');
    expect(message()).toBe('Hinzugefügt');
    const [job] = queueStore.snapshot();
    expect(job.request).toMatchObject({ url: 'https://example.org/film', videoQuality: '1080p60', targetDir: '/lib/Einzeltitel/Video' });
    expect(statusText()).toBe('Download wird gestartet: Ein Film');
  });

  it('downloads a source without video as audio even with a video preset', async () => {
    start({
      GetMediaInfo: () => ({
        title: 'Folge 12',
        source: 'example.org',
        webpage: 'https://example.org/folge-12.mp3',
        formats: { videoQualities: ['best'], audioQualities: ['best'], bestVideo: 'best', bestAudio: 'best', hasRealMedia: true, audioOnly: true },
      }),
    });
    await quick('https://example.org/folge-12.mp3');
    expect(page()).toBe('start');
    expect(message()).toBe('Hinzugefügt');
    const [job] = queueStore.snapshot();
    expect(job.request).toMatchObject({ url: 'https://example.org/folge-12.mp3', mode: 'audio', targetDir: '/lib/Einzeltitel/Audio' });
  });

  // A direct file names no quality: the preset's cap has nothing to apply
  // to, and the file is loaded as it is.
  it('queues a direct video file of unknown quality with its best, without leaving the start page', async () => {
    start({ GetMediaInfo: () => ({ ...single(['best'], 'best'), webpage: 'https://example.org/film.mp4' }) });
    await quick('https://example.org/film.mp4');
    expect(page()).toBe('start');
    expect(message()).toBe('Hinzugefügt');
    const [job] = queueStore.snapshot();
    expect(job.request).toMatchObject({ url: 'https://example.org/film.mp4', mode: 'video', videoQuality: 'best' });
  });

  it('hands a source below the preset quality over to the download page, with nothing queued, and says why in full there', async () => {
    start({ GetMediaInfo: () => single(['best', '720p', '360p'], '720p') });
    await quick('https://example.org/film');
    expect(page()).toBe('download');
    const why = 'Die Vorlage lässt sich für diese Quelle nicht unverändert verwenden. Bitte die Optionen vor dem Download prüfen.';
    expect(statusText()).toBe(why);
    expect($('[data-testid="analysis-note"]')?.textContent).toBe(why);
    expect(queueStore.snapshot()).toHaveLength(0);
    // The download page has the link and the analysis already.
    expect($('[data-testid="media-card"]')).not.toBeNull();
  });

  it('hands over a playlist whose listing is incomplete', async () => {
    start({
      GetMediaInfo: () => ({ title: 'Liste', isPlaylist: true, playlistCount: 5, entries: [{ title: 'a', webpage: 'https://example.org/a' }] }),
    });
    await quick('https://example.org/liste');
    expect([page(), statusText()]).toEqual(['download', 'Sammlung erkannt. Hier die Downloadoptionen wählen; es wurde noch nichts heruntergeladen.']);
    expect(queueStore.snapshot()).toHaveLength(0);
  });

  it('hands over a collection its service listed only in part, and the download page says how many of how many', async () => {
    const entries = Array.from({ length: 500 }, (_, i) => ({ title: `Folge ${i + 1}`, webpage: `https://www.ardmediathek.de/video/f${i + 1}` }));
    start({
      GetMediaInfo: () => ({
        title: 'Tatort Klassiker',
        isPlaylist: true,
        playlistCount: 730,
        entries,
        formats: { videoQualities: ['best', '1080p'], bestVideo: '1080p', hasRealMedia: true },
      }),
    });
    await quick('https://www.ardmediathek.de/sammlung/tatort/2b0e4b1c-0c5a-4b8e-9b4e-3f1c2d4e5f60');
    expect([page(), statusText()]).toEqual(['download', 'Sammlung erkannt. Hier die Downloadoptionen wählen; es wurde noch nichts heruntergeladen.']);
    expect(queueStore.snapshot()).toHaveLength(0);
    expect($('[data-testid="media-card"] .media-line')?.textContent).toContain('500 von 730 Titeln gelistet');
    const chips = Array.from(document.querySelectorAll('[data-testid="media-card"] .chip')).map((c) => c.textContent);
    expect(chips).toContain('500 von 730 Einträgen gelistet');
  });

  it('downloads a source without audio as video even with an audio preset', async () => {
    start({
      GetMediaInfo: () => ({
        title: 'Stummfilm',
        source: 'example.org',
        webpage: 'https://example.org/stumm',
        formats: { videoQualities: ['best', '1080p'], audioQualities: ['best'], bestVideo: '1080p', bestAudio: 'best', hasRealMedia: true, videoOnly: true },
      }),
    });
    act(() => click(button('Audio', $('[data-testid="quick-download"]')!)));
    await quick('https://example.org/stumm');
    expect(page()).toBe('start');
    expect(message()).toBe('Hinzugefügt');
    const [job] = queueStore.snapshot();
    expect(job.request).toMatchObject({ url: 'https://example.org/stumm', mode: 'video' });
  });

  it('offers a channel its missing titles only and queues just those, keeping the start page', async () => {
    const ids = ['aaaaaaaaaaa', 'bbbbbbbbbbb'];
    start({
      GetMediaInfo: () => ({
        title: 'Ein Kanal',
        isPlaylist: true,
        isYouTubeChannel: true,
        playlistCount: 2,
        entries: ids.map((id, i) => ({ title: `Video ${i}`, webpage: `https://www.youtube.com/watch?v=${id}` })),
      }),
      ReadChannelInventory: () => ({ variants: [{ id: ids[0], mode: 'video', format: 'mp4', quality: '1080p' }], lastTrack: 0 }),
    });
    await quick('https://www.youtube.com/@kanal');
    expect($('[data-testid="quick-choice"]')!.textContent).toContain('Kanal · 2 Titel');
    click(button('Nur fehlende Titel ergänzen'));
    await until(() => expect(message()).toBe('Hinzugefügt'));
    expect(page()).toBe('start');
    expect(queueStore.snapshot().map((j) => j.request.url)).toEqual([`https://www.youtube.com/watch?v=${ids[1]}`]);
  });

  it('ends without queueing when the link is edited during the analysis, and says so when cancelled', async () => {
    const answer = deferred<MediaInfo>();
    const fake = start({ GetMediaInfo: () => answer.promise });
    await quick('https://example.org/film', true);
    await until(() => expect(fake.callsOf('GetMediaInfo')).toHaveLength(1));
    setValue($<HTMLInputElement>('[data-testid="quick-link-input"]'), 'https://example.org/anders');
    answer.resolve(single(['best', '1080p'], '1080p'));
    // The run has ended once its cancel button is gone.
    await until(() => !button('Abbrechen', $('[data-testid="quick-download"]')!));
    expect(queueStore.snapshot()).toHaveLength(0);
    expect(button('Mit Vorlage laden')).toBeDefined();

    const slow = deferred<MediaInfo>();
    fake.runtime.call = (
      (original) =>
      (method: string, ...args: unknown[]) =>
        method === 'GetMediaInfo' ? slow.promise : original(method, ...args)
    )(fake.runtime.call);
    click($('[data-testid="quick-submit"]'));
    await until(() => button('Abbrechen', $('[data-testid="quick-download"]')!));
    click(button('Abbrechen', $('[data-testid="quick-download"]')!));
    await until(() => expect(message()).toBe('Schnell-Download abgebrochen. Es wurde kein neuer Download eingereiht.'));
    expect(fake.callsOf('CancelAnalysis')).toHaveLength(1);
  });

  it('offers an English channel choice with its own words, reads its line first and waits while a rename is saved', async () => {
    const ids = ['aaaaaaaaaaa', 'bbbbbbbbbbb', 'ccccccccccc'];
    backEnd({
      PreviewDownloadFilename: preview,
      GetMediaInfo: () => ({
        title: 'Ein Kanal',
        isPlaylist: true,
        isYouTubeChannel: true,
        playlistCount: 3,
        entries: ids.map((id, i) => ({ title: `Video ${i}`, webpage: `https://www.youtube.com/watch?v=${id}` })),
      }),
    });
    mountPage({ libraryFolder: '/lib', language: 'en', languagePreference: 'manual' });
    await quick('https://www.youtube.com/@kanal');
    const choice = $('[data-testid="quick-choice"]')!;
    expect(Array.from(choice.querySelectorAll('button')).map((b) => b.textContent)).toEqual([
      'Download all 3',
      'Add missing titles only',
      'Select titles…',
      'Cancel',
    ]);
    expect(document.activeElement).toBe(choice.querySelector('p'));
    act(() => queueStore.setGates({ librarySaving: true }));
    await until(() =>
      expect([
        button('Download all 3', choice)!.disabled,
        button('Add missing titles only', choice)!.disabled,
        button('Select titles…', choice)!.disabled,
      ]).toEqual([true, true, false]),
    );
    act(() => queueStore.setGates({ librarySaving: false }));
  });

  it('explains itself behind its info button and labels its link field', async () => {
    backEnd({ PreviewDownloadFilename: preview });
    mountPage({ libraryFolder: '/lib' });
    await started();
    const card = $('[data-testid="quick-download"]')!;
    const info = card.querySelector<HTMLButtonElement>('[aria-label="Über den Schnelldownload"]')!;
    expect($('[data-testid="quick-info"]')).toBeNull();
    click(info);
    expect($('[data-testid="quick-info"]')!.textContent).toBe(
      'Die gewählte Vorlage bestimmt Format, Qualität und Zielordner. Einzeltitel laden direkt. Bei Playlists kannst du alle Titel laden oder einzelne auswählen.',
    );
    const input = $<HTMLInputElement>('[data-testid="quick-link-input"]')!;
    expect(input.labels?.[0]?.textContent).toBe('Video-, Playlist- oder YouTube-Kanal-Link');
    expect(input.placeholder).toBe('https://…');
  });

  it('pastes and copies through its link field menu', async () => {
    const written: string[] = [];
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { readText: async () => 'https://example.org/aus-der-ablage', writeText: async (text: string) => void written.push(text) },
    });
    backEnd({ PreviewDownloadFilename: preview });
    mountPage({ libraryFolder: '/lib' });
    await started();
    const input = $<HTMLInputElement>('[data-testid="quick-link-input"]')!;
    const menu = () => $('[data-testid="quick-link-menu"]');
    act(() => {
      input.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 20, clientY: 20 }));
    });
    expect(Array.from(menu()!.querySelectorAll('button')).map((b) => b.textContent)).toEqual(['Einfügen', 'Kopieren']);
    expect(document.activeElement).toBe(menu()!.querySelector('button'));
    click(button('Einfügen', menu()!));
    await until(() => expect(input.value).toBe('https://example.org/aus-der-ablage'));
    expect(menu()).toBeNull();
    act(() => {
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'F10', shiftKey: true, bubbles: true, cancelable: true }));
    });
    click(button('Kopieren', menu()!));
    await until(() => expect(statusText()).toBe('Link in Zwischenablage kopiert.'));
    expect(written).toEqual(['https://example.org/aus-der-ablage']);
  });

  it('speaks English on an English page', async () => {
    backEnd({ PreviewDownloadFilename: preview });
    mountPage({ libraryFolder: '/lib', language: 'en', languagePreference: 'manual' });
    await started();
    const card = $('[data-testid="quick-download"]')!;
    expect([button('Download with preset', card), button('Adjust details', card)].every(Boolean)).toBe(true);
    expect($('[data-testid="quick-target"]')!.textContent).toBe('MP4 · 1080pDestination: lib');
  });
});
