// @vitest-environment happy-dom
// The page whose process ended comes back where the user was: the window
// keeps what the page gave it, and the page it loads next takes it back:
// the page shown, the link with its analysis, and the queue's list.
import { describe, expect, it } from 'vitest';
import { queueStore } from '../queue/queueStore';
import type { FakeRuntime } from '../testing/fakeRuntime';
import { $, backEnd, button, click, freshPageForEachTest, mountPage, navigate, pasteLink, settle, unmountPage } from '../testing/pageHarness';

freshPageForEachTest();

const media = {
  title: 'Testbild',
  source: '127.0.0.1',
  webpage: 'http://127.0.0.1:9/film.mp4',
  duration: 8,
  formats: { videoQualities: ['best', '720p'], audioQualities: ['best'], bestVideo: '720p', bestAudio: 'best', hasRealMedia: true },
};

/** The window's keeping, as the shell does it: one text per part, kept across page loads. */
function windowKeeping(fake: FakeRuntime, kept: Map<string, string>): void {
  fake.runtime.window.keepState = (text, part = '') => void kept.set(part, text);
  fake.runtime.window.keptState = (part = '') => Promise.resolve(kept.get(part) ?? '');
}

function page(kept: Map<string, string>) {
  const fake = backEnd({
    GetMediaInfo: () => media,
    PreviewDownloadFilename: () => ({ success: true, filename: 'Testbild.mp4', exact: true }),
    DownloadMedia: () => new Promise(() => {}),
    AwaitDownloadRun: () => new Promise(() => {}),
  });
  windowKeeping(fake, kept);
  mountPage({ libraryFolder: '/lib' });
  return fake;
}

const shownPage = () => $('[aria-current="page"]')?.getAttribute('data-tour-target');

describe('the page after its process ended', () => {
  it.each([
    ['download', false],
    ['queue', true],
  ] as const)('comes back on the %s page with its link and analysis', async (where, started) => {
    const kept = new Map<string, string>();
    page(kept);
    await settle(150);
    navigate('download');
    pasteLink('http://127.0.0.1:9/film.mp4');
    click($('[data-testid="analyze-button"]'));
    await settle(30);
    if (started) {
      click(button('Download starten'));
      await settle(50);
    }
    navigate(where);
    await settle(30);
    // The queue keeps its own list, which the saved queue's load takes back
    // (tested with the saved queue).
    const jobs = queueStore.snapshot().map((j) => j.id);
    expect(jobs).toHaveLength(started ? 1 : 0);
    expect((JSON.parse(kept.get('') ?? '{}').jobs ?? []).map((j: { id: number }) => j.id)).toEqual(jobs);

    // The process ends; the window loads the page again.
    unmountPage();
    queueStore.reset();
    const fake = page(kept);
    await settle(150);
    expect(shownPage()).toBe(where);
    navigate('download');
    await settle();
    expect($<HTMLInputElement>('[data-testid="link-input"]')!.value).toBe('http://127.0.0.1:9/film.mp4');
    expect($('[data-testid="media-card"] .media-title')?.textContent).toBe('Testbild');
    expect($('[data-testid="media-card"] .media-line')?.textContent).toBe('127.0.0.1 · 720p verfügbar · 0:08');
    // Taken back, not analysed again.
    expect(fake.callsOf('GetMediaInfo')).toHaveLength(0);
  });

  // The kept text is plain JSON from outside the page: an analysis that is
  // not whole in every field is not shown again (the page would fail on it
  // later); the rest of the view still comes back.
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- the cases break fields of every type
  it.each<[string, (analysis: Record<string, any>) => void]>([
    ['an entry without its numbering flag', (a) => a.media.entries.push({ title: 'x', source: 's' })],
    ['a quality that is not a text', (a) => a.formats.videoQualities.push(720)],
    ['a source error of an unknown kind', (a) => (a.formatEvidence = { videoQualities: null, audioQualities: null, sourceError: { code: 'NOPE' } })],
    ['a playlist intent that is no choice', (a) => (a.media.playlistIntent = 'all')],
    ['a missing field', (a) => delete a.media.isLive],
    ['an excluded entry that is no index', (a) => a.excludedEntries.push(1.5)],
  ])('takes back no analysis with %s', async (_, spoil) => {
    const kept = new Map<string, string>();
    page(kept);
    await settle(150);
    navigate('download');
    pasteLink('http://127.0.0.1:9/film.mp4');
    click($('[data-testid="analyze-button"]'));
    await settle(30);
    const view = JSON.parse(kept.get('view')!);
    expect(view.analysis.media.title).toBe('Testbild');
    spoil(view.analysis);
    kept.set('view', JSON.stringify(view));

    unmountPage();
    page(kept);
    await settle(150);
    expect(shownPage()).toBe('download');
    expect($<HTMLInputElement>('[data-testid="link-input"]')!.value).toBe('http://127.0.0.1:9/film.mp4');
    expect($('[data-testid="media-card"] .media-title')?.textContent).not.toBe('Testbild');
  });

  it('starts as usual when the window kept nothing', async () => {
    const kept = new Map<string, string>();
    page(kept);
    await settle(150);
    expect(shownPage()).toBe('start');
    navigate('download');
    await settle();
    expect($('[data-testid="media-card"]')).toBeNull();
    // What it keeps from then on is where the user is now.
    expect(JSON.parse(kept.get('view') ?? '{}').ui?.page).toBe('download');
  });

  it('takes back a library tab and sort an earlier page kept by their German labels', async () => {
    const kept = new Map<string, string>([
      ['view', JSON.stringify({ ui: { page: 'library', libraryFilter: 'Playlists', librarySort: 'Favoriten zuerst' }, analysis: null })],
    ]);
    page(kept);
    await settle(150);
    expect(shownPage()).toBe('library');
    expect($('.library-tab[aria-selected="true"]')?.textContent).toMatch(/^Playlists/);
    expect($<HTMLSelectElement>('.library-tools select')?.value).toBe('favorites');
    const now = JSON.parse(kept.get('view') ?? '{}').ui;
    expect([now?.libraryFilter, now?.librarySort]).toEqual(['playlists', 'favorites']);
  });
});
