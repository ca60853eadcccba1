import { afterEach, describe, expect, it } from 'vitest';
import { bridgeError } from '../bridge/runtime';
import { installFakeRuntime, removeFakeRuntime, type Handler } from '../testing/fakeRuntime';
import { AnalysisController, type AnalysisHost } from './analysisController';
import { REASON_LIVE, REASON_TEXTS, type PlaylistQuestion } from './links';
import type { LanguageCode } from '../i18n';

const VIDEO_ID = 'dQw4w9WgXcQ';
const WATCH_WITH_LIST = `https://www.youtube.com/watch?v=${VIDEO_ID}&list=PL123&index=4`;

interface Page {
  ui: { downloadUrl: string; videoQuality: string; audioQuality: string; downloadBusy: boolean; language: LanguageCode; isAudioMode: boolean };
  statuses: string[];
  questions: PlaylistQuestion[];
  answer: 'playlist' | 'single' | null;
}

function setUp(handlers: Record<string, Handler>, link: string, language: LanguageCode = 'de') {
  const fake = installFakeRuntime({ CancelAnalysis: () => true, ...handlers });
  const page: Page = {
    ui: { downloadUrl: link, videoQuality: '2160p', audioQuality: '320K', downloadBusy: false, language, isAudioMode: false },
    statuses: [],
    questions: [],
    answer: 'single',
  };
  const host: AnalysisHost = {
    readUi: () => page.ui,
    patchUi: (patch) => Object.assign(page.ui, patch),
    setStatus: (text) => page.statuses.push(text),
    choosePlaylistIntent: async (question) => {
      page.questions.push(question);
      return page.answer;
    },
    closeLinkMenu: () => {},
  };
  const controller = new AnalysisController(host);
  const lastStatus = () => page.statuses[page.statuses.length - 1];
  return { fake, page, controller, lastStatus };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => removeFakeRuntime());

describe('analysis runs', () => {
  it('analyses a single video and asks for its formats once', async () => {
    const { fake, page, controller, lastStatus } = setUp(
      {
        GetMediaInfo: () => ({ title: 'Ein Video', source: 'youtube.com', duration: 75 }),
        GetAvailableFormats: () => ({
          videoQualities: ['best', '2160p', '1080p'],
          audioQualities: ['best', '128K'],
          bestVideo: '1080p',
          bestAudio: '128K',
          hasRealMedia: true,
        }),
      },
      WATCH_WITH_LIST,
    );
    const result = await controller.analyzeSource();

    expect(page.questions).toEqual([
      {
        playlistLink: `https://www.youtube.com/watch?v=${VIDEO_ID}&list=PL123`,
        singleLink: `https://www.youtube.com/watch?v=${VIDEO_ID}`,
      },
    ]);
    expect(fake.calls.map((c) => [c.method, ...c.args])).toEqual([
      ['GetMediaInfo', `https://www.youtube.com/watch?v=${VIDEO_ID}`],
      ['GetAvailableFormats', `https://www.youtube.com/watch?v=${VIDEO_ID}`],
    ]);
    const state = controller.getState();
    expect(state.formats).toEqual({
      videoQualities: ['best', '1080p'],
      audioQualities: ['best', '320K', '192K', '128K'],
      bestVideo: '1080p',
      bestAudio: '128K',
      audioOnly: false,
      videoOnly: false,
      formatIdBytes: 0,
    });
    expect(page.ui).toMatchObject({ videoQuality: '1080p', audioQuality: '320K', downloadBusy: false });
    expect(state.media).toMatchObject({
      title: 'Ein Video',
      isPlaylist: false,
      playlistIntent: 'single',
      maxVideo: '1080p',
      videoCount: 1,
      audioCount: 1,
      resolvedUrl: `https://www.youtube.com/watch?v=${VIDEO_ID}`,
    });
    expect(state.running).toBe(false);
    expect(lastStatus()).toBe('Quelle analysiert: Ein Video · max 1080p');
    expect(result).toMatchObject({ runToken: 1, collection: false, verified: true });
  });

  it('resolves the whole playlist with the link as entered and counts its entries', async () => {
    const listing = deferred<unknown>();
    const { fake, page, controller, lastStatus } = setUp(
      { ResolvePlaylistInfo: () => listing.promise, GetMediaInfo: () => ({}), GetAvailableFormats: () => ({}) },
      `  ${WATCH_WITH_LIST} `,
    );
    page.answer = 'playlist';
    const run = controller.analyzeSource();
    await flush();

    expect(controller.getState().progress).toEqual({ active: true, count: 0, text: 'Playlist wird analysiert …' });
    controller.handleProgressEvent({ count: 5, text: '5 Einträge erkannt' }, 'de');
    controller.handleProgressEvent({ count: 3, text: '3 Einträge erkannt' }, 'de');
    controller.handleProgressEvent({ count: 0 }, 'de');
    expect(controller.getState().progress).toEqual({ active: true, count: 5, text: '5 Einträge erkannt' });
    controller.handleProgressEvent({ count: 6 }, 'en');
    expect(controller.getState().progress.text).toBe('6 entries detected');

    listing.resolve({
      title: 'mein mix',
      playlistTitle: 'Mein Mix',
      isPlaylist: true,
      entries: [{ title: 'A', webpage: 'https://youtu.be/a' }, { title: 'B', webpage: 'https://youtu.be/b' }, { title: 'C' }],
    });
    const result = await run;

    expect(fake.calls.map((c) => [c.method, ...c.args])).toEqual([['ResolvePlaylistInfo', WATCH_WITH_LIST]]);
    expect(controller.getState().media).toMatchObject({ isPlaylist: true, playlist: 'Mein Mix', playlistCount: 3 });
    expect(controller.getState().media?.resolvedUrl).toBe(`https://www.youtube.com/watch?v=${VIDEO_ID}&list=PL123`);
    expect(controller.getState().progress.active).toBe(false);
    expect(lastStatus()).toBe('Playlist erkannt: Mein Mix · 3 Einträge');
    expect(result?.collection).toBe(true);
    // Once the run is over, late progress events are ignored.
    controller.handleProgressEvent({ count: 9 }, 'de');
    expect(controller.getState().progress.active).toBe(false);
  });

  it('ends with "Analyse abgebrochen." when the playlist question is cancelled', async () => {
    const { fake, page, controller, lastStatus } = setUp({ GetMediaInfo: () => ({ title: 'x' }) }, WATCH_WITH_LIST);
    page.answer = null;
    expect(await controller.analyzeSource()).toBeNull();
    expect(fake.calls).toEqual([]);
    expect(lastStatus()).toBe('Analyse abgebrochen.');
    expect(controller.getState()).toMatchObject({ running: false, media: null });
    expect(page.ui.downloadBusy).toBe(false);
  });

  it('returns to idle on cancel and drops the late answer', async () => {
    const slow = deferred<unknown>();
    const second = deferred<unknown>();
    const answers = [slow.promise, second.promise];
    const { fake, page, controller, lastStatus } = setUp(
      { GetMediaInfo: () => answers.shift(), GetAvailableFormats: () => ({ hasRealMedia: true }) },
      'https://example.org/video.m3u8',
    );
    const first = controller.analyzeSource();
    await flush();
    expect(controller.getState().running).toBe(true);
    expect(page.ui.downloadBusy).toBe(true);

    // A second start while one runs is ignored.
    expect(await controller.analyzeSource()).toBeNull();
    expect(fake.callsOf('GetMediaInfo')).toHaveLength(1);

    controller.stopAnalysis();
    expect(controller.getState()).toMatchObject({ running: false, runToken: 2 });
    expect(page.ui.downloadBusy).toBe(false);
    expect(lastStatus()).toBe('Analyse abgebrochen.');
    expect(fake.callsOf('CancelAnalysis')).toHaveLength(1);

    // A new run starts; the first run's answer arrives during it and is dropped.
    const next = controller.analyzeSource();
    await flush();
    const statusesBefore = page.statuses.length;
    slow.resolve({ title: 'Alt' });
    expect(await first).toBeNull();
    expect(page.statuses.length).toBe(statusesBefore);
    expect(controller.getState().running).toBe(true);

    second.resolve({ title: 'Neu' });
    const result = await next;
    expect(result?.media.title).toBe('Neu');
    expect(result?.runToken).toBe(3);
    expect(controller.getState().media?.title).toBe('Neu');
  });

  it.each([['ftp://example.org/a.mp4'], ['https://www.youtube.com/watch?v=abcdefghij'], ['not a link']])(
    'opens "Link ungültig" for %s without any call',
    async (link) => {
      const { fake, controller, lastStatus } = setUp({ GetMediaInfo: () => ({}) }, link);
      await controller.analyzeSource();
      expect(fake.calls).toEqual([]);
      expect(controller.getState().dialog).toMatchObject({ type: 'unsupported', kind: 'invalid', title: link });
      // The status says it in the program's own words ("du").
      expect(lastStatus()).toBe(REASON_TEXTS.invalid.de);
    },
  );

  // A broken video id beside a playlist is not the page's to refuse: the
  // link goes to the back end as it is, without the playlist question, and
  // what comes back is shown: the playlist, or the playlist's own error.
  it.each([
    ['https://youtu.be/abc/?list=PLgut', 'served'],
    ['https://www.youtube.com/watch?v=short&list=PLgut', 'served'],
    ['https://youtu.be/abc/?list=PLweg', 'failed'],
    ['https://www.youtube.com/watch?v=short&list=PLweg', 'failed'],
  ])('hands %s to the back end, which answers its playlist (%s)', async (link, outcome) => {
    const playlistPage = `https://www.youtube.com/playlist?list=${outcome === 'served' ? 'PLgut' : 'PLweg'}`;
    const answer =
      outcome === 'served'
        ? {
            title: 'Meine Liste',
            isPlaylist: true,
            playlistTitle: 'Meine Liste',
            playlistCount: 2,
            webpage: playlistPage,
            entries: [{ title: 'Eins', webpage: `https://www.youtube.com/watch?v=${VIDEO_ID}` }],
          }
        : {
            title: playlistPage,
            isPlaylist: true,
            webpage: playlistPage,
            sourceError: {
              code: 'UNKNOWN_SOURCE_ERROR',
              source: 'youtube',
              technicalDetails: 'ERROR: [youtube:tab] PLweg: The playlist does not exist.',
              retryable: false,
            },
          };
    const { fake, page, controller, lastStatus } = setUp({ GetMediaInfo: () => answer, GetAvailableFormats: () => ({}) }, link);
    const result = await controller.analyzeSource();
    expect(page.questions).toEqual([]);
    expect(fake.calls.map((c) => [c.method, ...c.args])).toEqual([['GetMediaInfo', link]]);
    const state = controller.getState();
    if (outcome === 'served') {
      expect(state.dialog).toBeNull();
      expect(result?.media).toMatchObject({ isPlaylist: true, playlist: 'Meine Liste', playlistCount: 2 });
      expect(lastStatus()).toMatch(/^Playlist erkannt: Meine Liste · /);
    } else {
      expect(result).toBeNull();
      expect(state.dialog).toMatchObject({
        type: 'sourceError',
        error: { code: 'UNKNOWN_SOURCE_ERROR', technicalDetails: 'ERROR: [youtube:tab] PLweg: The playlist does not exist.' },
      });
      expect(state.dialog).not.toMatchObject({ kind: 'invalid' });
    }
  });

  it('asks for a link first', async () => {
    const { fake, controller, lastStatus } = setUp({ GetMediaInfo: () => ({}) }, '   ');
    await controller.analyzeSource();
    expect(fake.calls).toEqual([]);
    expect(lastStatus()).toBe('Bitte zuerst einen Link eingeben.');
  });
});

describe('analysis failures', () => {
  const LINK = 'https://media.example.org/show/index.m3u8';

  it.each([
    {
      name: 'a result with a source error',
      handlers: { GetMediaInfo: () => ({ title: 'Sendung', source: 'ard', sourceError: { code: 'CONTENT_REMOVED', source: 'ard', retryable: false } }) },
      dialog: { type: 'sourceError', title: 'Sendung', source: 'ard', error: { code: 'CONTENT_REMOVED', provider: 'ard' } },
      status: 'Die ARD Mediathek stellt den Inhalt unter diesem Link nicht mehr bereit.',
    },
    {
      name: 'a live result',
      handlers: { GetMediaInfo: () => ({ title: 'Live', isLive: true, unsupportedReason: REASON_LIVE, refusal: 'live' }) },
      dialog: { type: 'unsupported', kind: 'live', title: 'Live', source: 'media.example.org', reason: REASON_LIVE },
      status: REASON_TEXTS.live.de,
    },
    {
      // The refusal's kind decides, never its words.
      name: 'a reason the back end sends without its refusal',
      handlers: { GetMediaInfo: () => ({ title: 'Live', unsupportedReason: REASON_LIVE }), GetAvailableFormats: () => ({ errorMessage: REASON_LIVE }) },
      dialog: { type: 'sourceError', error: { code: 'UNKNOWN_SOURCE_ERROR', technicalDetails: REASON_LIVE } },
      status: 'Weitere Informationen findest du unter „Technische Details“.',
    },
    {
      name: 'a rejection with a plain text',
      handlers: { GetMediaInfo: () => Promise.reject(new Error('yt-dlp exited with status 1')) },
      dialog: {
        type: 'sourceError',
        title: LINK,
        source: 'Quelle',
        error: { code: 'UNKNOWN_SOURCE_ERROR', technicalDetails: 'yt-dlp exited with status 1', retryable: true, autoRetryable: false, source: LINK },
      },
      // Not retried on its own, so the message does not promise that later helps.
      status: 'Weitere Informationen findest du unter „Technische Details“.',
    },
    {
      name: 'a format query with a source error',
      handlers: {
        GetMediaInfo: () => ({ title: 'Geschützt' }),
        GetAvailableFormats: () => ({ videoQualities: null, errorMessage: 'DRM', sourceError: { code: 'DRM_PROTECTED', source: 'generic' } }),
      },
      dialog: { type: 'sourceError', title: 'Geschützt', error: { code: 'DRM_PROTECTED' } },
      status: 'KAVRIN kann diesen Inhalt nicht herunterladen.',
    },
    {
      name: 'a live format query',
      handlers: { GetMediaInfo: () => ({ title: 'Jetzt live' }), GetAvailableFormats: () => ({ errorMessage: REASON_LIVE, refusal: 'live' }) },
      dialog: { type: 'unsupported', kind: 'live', title: 'Jetzt live' },
      status: REASON_TEXTS.live.de,
    },
    {
      name: 'a format query with another message',
      handlers: { GetMediaInfo: () => ({ title: 'T' }), GetAvailableFormats: () => ({ errorMessage: 'Keine Formate' }) },
      dialog: { type: 'sourceError', error: { code: 'UNKNOWN_SOURCE_ERROR', technicalDetails: 'Keine Formate' } },
      // Not retried on its own, so the message does not promise that later helps.
      status: 'Weitere Informationen findest du unter „Technische Details“.',
    },
  ])('$name opens its dialog and clears the media', async ({ handlers, dialog, status }) => {
    const { controller, lastStatus, page } = setUp(handlers as Record<string, Handler>, LINK);
    expect(await controller.analyzeSource()).toBeNull();
    const state = controller.getState();
    expect(state.dialog).toMatchObject(dialog);
    expect(state.media).toBeNull();
    expect(state.running).toBe(false);
    expect(page.ui.downloadBusy).toBe(false);
    expect(lastStatus()).toBe(status);
  });

  // A cancelled call is shown as a status text only; it is told by its kind, never by its words.
  it.each([
    ['its kind', bridgeError('Analyse abgebrochen.', 'canceled'), true],
    ['its kind whatever its words', bridgeError('operation canceled', 'canceled'), true],
    ['its kind, not the words of another', bridgeError('Analyse abgebrochen.', 'failed'), false],
  ])('tells a cancelled call by %s', async (_, rejection, cancelled) => {
    const { controller, lastStatus } = setUp({ GetMediaInfo: () => Promise.reject(rejection) }, LINK);
    await controller.analyzeSource();
    expect(controller.getState().dialog === null).toBe(cancelled);
    if (cancelled) expect(lastStatus()).toBe('Analyse abgebrochen.');
  });

  it('passes over an unsupported reason it does not know', async () => {
    const { controller, fake } = setUp(
      { GetMediaInfo: () => ({ title: 'T', unsupportedReason: 'Etwas anderes' }), GetAvailableFormats: () => ({ hasRealMedia: true }) },
      LINK,
    );
    const result = await controller.analyzeSource();
    expect(controller.getState().dialog).toBeNull();
    expect(result?.media.title).toBe('T');
    expect(fake.callsOf('GetAvailableFormats')).toHaveLength(1);
  });

  it('analyses again from the source-error dialog', async () => {
    let attempts = 0;
    const { controller } = setUp(
      {
        GetMediaInfo: () => (++attempts === 1 ? Promise.reject(new Error('timeout')) : { title: 'Zweiter Versuch', formats: { hasRealMedia: true } }),
      },
      LINK,
    );
    await controller.analyzeSource();
    expect(controller.getState().dialog?.type).toBe('sourceError');
    const result = await controller.retry();
    expect(controller.getState().dialog).toBeNull();
    expect(result?.media.title).toBe('Zweiter Versuch');
  });
});

describe('format offers', () => {
  it('applies an offer and reports it on request', () => {
    const { controller, page, lastStatus } = setUp({}, '');
    page.ui.videoQuality = '1440p';
    page.ui.audioQuality = '256K';
    controller.applyFormats({ videoQualities: ['best', '1080p60', '720p'], bestVideo: '1080p60', bestAudio: '160K' }, { report: true });
    expect(page.ui).toMatchObject({ videoQuality: '1080p60', audioQuality: 'best' });
    expect(lastStatus()).toBe('Quelle analysiert. Maximal verfügbar: 1080p60. Audioquelle: ca. 160K.');
    controller.applyFormats({}, { report: true });
    expect(controller.getState().formats.videoQualities).toEqual(['best', '2160p', '1440p', '1080p', '720p', '480p', '360p']);
    expect(lastStatus()).toBe('Quelle analysiert.');
  });

  it('reports a failed format query with its message or the default text', async () => {
    const answers: unknown[] = [{ errorMessage: 'Nicht lesbar' }, Promise.reject(new Error('')), { errorMessage: REASON_LIVE, refusal: 'live' }];
    const { controller, lastStatus } = setUp({ GetAvailableFormats: () => answers.shift() }, '');
    expect(await controller.fetchFormats('https://example.org/a', { report: true })).toBe(false);
    expect(lastStatus()).toBe('Nicht lesbar');
    expect(await controller.fetchFormats('https://example.org/a', { report: true })).toBe(false);
    expect(lastStatus()).toBe('Formate konnten nicht ermittelt werden.');
    // A refusal from the back end is said in the page's own words.
    expect(await controller.fetchFormats('https://example.org/a', { report: true })).toBe(false);
    expect(lastStatus()).toBe(REASON_TEXTS.live.de);
  });
});
