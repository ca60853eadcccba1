// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { STORAGE_KEY } from '../state/storedState';
import { removeFakeRuntime } from '../testing/fakeRuntime';
import {
  $,
  $$,
  backEnd,
  button,
  click,
  deferred,
  mountPage,
  navigate,
  pasteLink,
  setValue,
  settle,
  started,
  statusText,
  unmountPage,
  until,
} from '../testing/pageHarness';

const media = {
  title: 'Testfilm',
  source: 'example.org',
  webpage: 'https://example.org/film',
  formats: { videoQualities: ['best', '1080p', '720p', '360p'], bestVideo: '1080p', bestAudio: '128K', hasRealMedia: true },
};

async function analysed(handlers: Record<string, (...args: unknown[]) => unknown> = {}, ui: Record<string, unknown> = {}, previewHeld = false) {
  const fake = backEnd({ GetMediaInfo: () => media, ...handlers });
  mountPage({ libraryFolder: '/lib', ...ui });
  await started();
  navigate('download');
  pasteLink('https://example.org/film');
  click($('[data-testid="analyze-button"]'));
  await until(() => analysisOver() && (previewHeld || previewAnswered()));
  return fake;
}

// An analysis is over: its card is there and the button takes a new link.
const analysisOver = () => !!$('[data-testid="media-card"]') && !$<HTMLButtonElement>('[data-testid="analyze-button"]')!.disabled;
const previewAnswered = () => $('[data-testid="filename-preview"]')?.getAttribute('aria-busy') === 'false';

const storedPresets = () => JSON.parse(localStorage.getItem(STORAGE_KEY) ?? '{}').presets as Array<Record<string, unknown>>;

beforeEach(() => localStorage.clear());
afterEach(() => {
  unmountPage();
  removeFakeRuntime();
});

describe('the download options', () => {
  it('start with the default preset applied and stay disabled until a link is analysed', async () => {
    backEnd({ GetMediaInfo: () => media });
    mountPage({ libraryFolder: '/lib' });
    await started();
    navigate('download');
    expect($<HTMLFieldSetElement>('[data-testid="download-options"] fieldset')!.disabled).toBe(true);
    pasteLink('https://example.org/film');
    click($('[data-testid="analyze-button"]'));
    await until(() => expect($<HTMLFieldSetElement>('[data-testid="download-options"] fieldset')!.disabled).toBe(false));
    const [format, quality] = $$<HTMLSelectElement>('[data-testid="download-options"] select');
    // The default preset "Standard Video / Audio": MP4, 1080p, into the library folder.
    expect([format.value, quality.value, $<HTMLInputElement>('.path-input')!.value]).toEqual(['mp4', '1080p', '/lib']);
  });

  it('offers a source without video as audio: video disabled with the reason, the preview asked in audio mode', async () => {
    const episode = {
      title: 'Folge 12',
      source: 'example.org',
      webpage: 'https://example.org/folge-12.mp3',
      formats: { videoQualities: ['best'], audioQualities: ['best'], bestVideo: 'best', bestAudio: 'best', hasRealMedia: true, audioOnly: true },
    };
    const fake = await analysed({
      GetMediaInfo: () => episode,
      PreviewDownloadFilename: () => ({ success: true, filename: 'Folge 12.mp3', exact: true, representative: false }),
    });
    await settle();
    const [video, audio] = $$<HTMLButtonElement>('[data-testid="download-options"] .segmented button');
    expect([video.disabled, audio.getAttribute('aria-pressed')]).toEqual([true, 'true']);
    expect($('[data-testid="audio-only-hint"]')!.textContent).toBe('Diese Quelle enthält nur Audio – Video ist nicht verfügbar.');
    const modes = fake.callsOf('PreviewDownloadFilename').map(([request]) => (request as { mode: string }).mode);
    expect(modes.at(-1)).toBe('audio');
  });

  it('offers a source without audio as video: audio disabled with the reason, the preview and the job in video mode', async () => {
    const silent = {
      title: 'Stummfilm',
      source: 'example.org',
      webpage: 'https://example.org/stumm',
      formats: {
        videoQualities: ['best', '720p'],
        audioQualities: ['best'],
        bestVideo: '720p',
        bestAudio: 'best',
        hasRealMedia: true,
        videoOnly: true,
        formatIdBytes: 94,
      },
    };
    const fake = await analysed(
      {
        GetMediaInfo: () => silent,
        PreviewDownloadFilename: () => ({ success: true, filename: 'Stummfilm - 720p.mp4', exact: true, representative: false }),
        DownloadMedia: () => new Promise(() => {}),
      },
      { isAudioMode: true },
    );
    await settle();
    const [video, audio] = $$<HTMLButtonElement>('[data-testid="download-options"] .segmented button');
    expect([audio.disabled, video.getAttribute('aria-pressed')]).toEqual([true, 'true']);
    expect($('[data-testid="video-only-hint"]')!.textContent).toBe('Diese Quelle enthält keine Tonspur – Audio ist nicht verfügbar.');
    const previews = fake.callsOf('PreviewDownloadFilename').map(([request]) => request as { mode: string; formatIdBytes?: number });
    // The item's ladder goes along: the preview names the height the download takes from it.
    expect(previews.at(-1)).toMatchObject({ mode: 'video', formatIdBytes: 94, videoQualities: ['best', '720p'] });
    click(button('Download starten'));
    await until(() => expect(fake.callsOf('DownloadMedia')).toHaveLength(1));
    const [request] = fake.callsOf('DownloadMedia').at(-1) as [{ mode: string; formatIdBytes?: number }];
    expect(request).toMatchObject({ mode: 'video', formatIdBytes: 94 });
  });

  it('holds the mode an audio-only source forces for that source only; a mode the user chose meanwhile holds after it', async () => {
    const feed = {
      title: 'Folge 12',
      source: 'example.org',
      webpage: 'https://example.org/feed.xml',
      formats: { videoQualities: ['best'], audioQualities: ['best'], bestVideo: 'best', bestAudio: 'best', hasRealMedia: true, audioOnly: true },
    };
    const analyse = async (link: string) => {
      const asked = fake.callsOf('GetMediaInfo').length;
      pasteLink(link);
      click($('[data-testid="analyze-button"]'));
      await until(() => fake.callsOf('GetMediaInfo').length > asked && analysisOver() && previewAnswered());
    };
    const pressed = () => $<HTMLButtonElement>('[data-testid="download-options"] .segment.active')!.textContent;
    const fake = await analysed({
      GetMediaInfo: (link: unknown) => (String(link).includes('feed') ? feed : media),
      PreviewDownloadFilename: () => ({ success: true, filename: 'x', exact: true, representative: false }),
    });
    expect(pressed()).toBe('Video');
    await analyse('https://example.org/feed.xml');
    expect(pressed()).toBe('Audio');
    await analyse('https://example.org/film');
    expect(pressed()).toBe('Video');
    const modes = fake.callsOf('PreviewDownloadFilename').map(([request]) => (request as { mode: string }).mode);
    expect(modes.at(-1)).toBe('video');

    // An audio preset chosen while the feed is shown is the user's choice.
    await analyse('https://example.org/feed.xml');
    click(button('Erweiterte Optionen'));
    setValue($$<HTMLSelectElement>('[data-testid="advanced-options"] select')[0], 'p3');
    await analyse('https://example.org/film');
    expect(pressed()).toBe('Audio');
  });

  it('shows only the answer to the latest of two quick pattern changes', async () => {
    const answers = [deferred<unknown>(), deferred<unknown>(), deferred<unknown>()];
    let n = 0;
    const fake = await analysed({ PreviewDownloadFilename: () => answers[Math.min(n++, 2)].promise }, {}, true);
    click(button('Erweiterte Optionen'));
    const pattern = $<HTMLInputElement>('[data-testid="advanced-options"] .path-input')!;
    setValue(pattern, '{title} A');
    setValue(pattern, '{title} B');
    await settle();
    const sent = fake.callsOf('PreviewDownloadFilename').map(([request]) => (request as { pattern: string }).pattern);
    expect(sent.slice(-2)).toEqual(['{title} A', '{title} B']);
    await act(async () => {
      answers[2].resolve({ success: true, filename: 'Testfilm B.mp4', exact: true, representative: false });
      answers[1].resolve({ success: true, filename: 'Testfilm A.mp4', exact: true, representative: false });
      answers[0].resolve({ success: true, filename: 'Testfilm.mp4', exact: false, representative: false });
    });
    await until(() => expect($('.filename-preview-box')!.textContent).toBe('Testfilm B.mp4'));
  });

  it('says when the preview is no more than an example or not final, and shows a refused pattern', async () => {
    let answer: unknown = { success: true, filename: 'Testfilm - 1080p.mp4', exact: false, representative: false };
    await analysed({ PreviewDownloadFilename: () => answer });
    expect($('[data-testid="filename-preview"]')!.textContent).toContain('Die Vorschau ist noch nicht endgültig.');
    answer = Promise.reject(new Error('Das Dateimuster enthält ungültige Zeichen.'));
    click($$<HTMLInputElement>('[data-testid="download-options"] input[type=checkbox]')[0]);
    await until(() => expect($('.filename-preview-box')!.textContent).toBe('Das Dateimuster enthält ungültige Zeichen.'));
  });

  it("says that the bit rate in an audio name is the finished file's where the back end says so", async () => {
    await analysed(
      { PreviewDownloadFilename: () => ({ success: true, filename: 'Testfilm - 320K.mp3', exact: false, representative: false, labelFromFile: true }) },
      { isAudioMode: true },
    );
    const shown = $('[data-testid="filename-preview"]')!.textContent;
    expect(shown).toContain('Testfilm - 320K.mp3');
    expect(shown).toContain('Die Bitrate im Namen ist die der fertigen Datei: Wird der Ton der Quelle unverändert übernommen, steht dort seine eigene.');
    expect(shown).not.toContain('Die Vorschau ist noch nicht endgültig.');
  });

  it('applies a preset chosen in the advanced options and says so', async () => {
    await analysed({ PreviewDownloadFilename: () => ({ success: true, filename: 'x.mp3', exact: true, representative: false }) });
    click(button('Erweiterte Optionen'));
    setValue($$<HTMLSelectElement>('[data-testid="advanced-options"] select')[0], 'p3');
    expect(statusText()).toBe('Vorlage angewendet: Audio unterwegs');
    expect($<HTMLButtonElement>('.segment.active')!.textContent).toBe('Audio');
    // The name preview follows the preset's choices.
    await until(() => expect($('[data-testid="filename-preview"]')?.textContent).toContain('x.mp3'));
  });
});

describe('the presets page', () => {
  it('shows "Standard" once on the default preset of the standard profile', async () => {
    backEnd();
    mountPage({ libraryFolder: '/lib' });
    await started();
    navigate('presets');
    const badges = () =>
      Object.fromEntries(
        Array.from(document.querySelectorAll('[data-preset-id]')).map((item) => [
          item.getAttribute('data-preset-id'),
          Array.from(item.querySelectorAll('.preset-badges > *')).map((badge) => badge.textContent),
        ]),
      );
    expect(badges()).toEqual({ p1: ['Archiv'], p2: ['Standard'], p3: ['Audio'] });
    click($('[data-preset-id="p1"]'));
    click(button('Als Standard setzen'));
    await settle();
    expect(badges()).toEqual({ p1: ['Archiv', 'Standard'], p2: ['Standard'], p3: ['Audio'] });
  });

  it('keeps one preset, makes another the default when the default is deleted, and stores the list', async () => {
    backEnd();
    mountPage({ libraryFolder: '/lib' });
    await started();
    navigate('presets');
    click($('[data-preset-id="p2"]'));
    click(button('Löschen'));
    expect(statusText()).toBe('Vorlage gelöscht.');
    expect(storedPresets().map((p) => [p.id, p.isDefault, p.followLibraryFolder, p.folder])).toEqual([
      ['p1', true, true, '/lib'],
      ['p3', false, false, ''],
    ]);
    click(button('Löschen'));
    expect(button('Löschen')!.disabled).toBe(true);
    expect(storedPresets().map((p) => p.id)).toEqual(['p3']);
  });

  it('saves an edited draft, discards another, and creates and duplicates presets', async () => {
    backEnd();
    mountPage({ libraryFolder: '/lib' });
    await started();
    navigate('presets');
    click($('[data-preset-id="p1"]'));
    const name = $<HTMLInputElement>('[data-testid="preset-editor"] .text-input')!;
    setValue(name, 'Mein Archiv');
    click(button('Änderungen verwerfen'));
    expect($<HTMLInputElement>('[data-testid="preset-editor"] .text-input')!.value).toBe('Archiv Video');
    setValue($<HTMLInputElement>('[data-testid="preset-editor"] .text-input'), 'Mein Archiv');
    click(button('Vorlage speichern'));
    expect(statusText()).toBe('Vorlage gespeichert: Mein Archiv');
    click(button('Duplizieren'));
    expect(statusText()).toBe('Vorlage dupliziert: Mein Archiv Kopie');
    click(button('Neue Vorlage'));
    expect(statusText()).toMatch(/^Neue Vorlage gespeichert: Vorlage 5$/);
    expect(storedPresets().map((p) => p.name)).toEqual(['Mein Archiv Kopie', 'Mein Archiv', 'Standard Video / Audio', 'Audio unterwegs', 'Vorlage 5']);
  });

  it('shows built-in names in English but a user name as typed', async () => {
    backEnd();
    mountPage({ libraryFolder: '/lib', language: 'en', languagePreference: 'manual' }, 'linux', {
      presets: [
        { id: 'p1', name: 'Archiv Video' },
        { id: 'p9', name: 'Meine Vorlage', isDefault: true },
      ],
    });
    await started();
    navigate('presets');
    await settle();
    expect($$('.preset-name').map((el) => el.textContent)).toEqual(['Archive video', 'Meine Vorlage']);
    click($('[data-preset-id="p1"]'));
    await settle();
    click(button('Set as default'));
    expect(statusText()).toBe('Default preset updated.');
  });
});
