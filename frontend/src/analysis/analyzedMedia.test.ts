import { describe, expect, it } from 'vitest';
import {
  analysedStatus,
  buildAnalyzedMedia,
  defaultFormatOffer,
  durationText,
  mediaCardChips,
  mediaCardLine,
  offeredCounts,
  pickerEntries,
  type AnalyzedMediaInput,
} from './analyzedMedia';
import { linkMenuPosition, pasteIntoLink } from './linkField';

const offer = {
  videoQualities: ['best', '1080p', '720p'],
  audioQualities: ['best', '320K', '192K', '128K'],
  bestVideo: '1080p',
  bestAudio: '160K',
  audioOnly: false,
  videoOnly: false,
  formatIdBytes: 0,
};

const joined = (parts: Array<{ text: string }>) => parts.map((p) => p.text).join('');

function media(input: Partial<AnalyzedMediaInput>) {
  return buildAnalyzedMedia({ result: {}, analysedLink: '', enteredLink: '', intent: 'auto', formats: null, ...input });
}

describe('analysed media', () => {
  it.each([
    [{ result: { title: ' T ' }, analysedLink: 'https://a.example/x' }, 'T', 'a.example'],
    [{ result: { source: 'arte' }, analysedLink: 'https://www.a.example/x' }, 'https://www.a.example/x', 'arte'],
    [{ result: undefined, enteredLink: 'kaputt' }, 'kaputt', 'Direktdownload'],
    [{}, 'Erkannter Inhalt', 'Direktdownload'],
  ])('%j has title %j from %j', (input, title, source) => {
    expect(media(input)).toMatchObject({ title, source });
  });

  it.each([
    ['single', { isPlaylist: true }, false, 'https://page.example/v'],
    ['playlist', {}, true, 'https://link.example/l'],
    ['auto', { isPlaylist: true }, true, 'https://link.example/l'],
    ['auto', {}, false, 'https://page.example/v'],
  ] as const)('intent %s with %j: playlist %s, resolved %s', (intent, flags, isPlaylist, resolved) => {
    const m = media({ intent, result: { ...flags, webpage: 'https://page.example/v' }, analysedLink: 'https://link.example/l' });
    expect([m.isPlaylist, m.resolvedUrl, m.playlistIntent]).toEqual([isPlaylist, resolved, isPlaylist ? 'playlist' : 'single']);
  });

  it('counts offers and entries', () => {
    const m = media({
      formats: offer,
      intent: 'playlist',
      result: {
        entries: [
          { title: 'a', webpage: 'w', source: '', episodeNumbering: false },
          { title: 'b', source: '', episodeNumbering: false },
        ],
      },
    });
    // A playlist without the back end's formats says nothing of what its titles offer.
    expect(m).toMatchObject({ maxVideo: '1080p', bestAudio: '160K', videoCount: 0, audioCount: 0, playlistCount: 2 });
    expect(pickerEntries(m).map((e) => e.title)).toEqual(['a']);
    expect(pickerEntries({ ...m, isPlaylist: false })).toEqual([]);
  });

  it.each([
    [{ isPlaylist: true, playlist: 'Liste', title: 'T', playlistCount: 4 }, 'Playlist erkannt: Liste · 4 Einträge'],
    [{ isPlaylist: true, playlist: '', title: 'T', playlistCount: 0 }, 'Playlist erkannt: T'],
    [{ title: 'Video', maxVideo: '720p60' }, 'Quelle analysiert: Video · max 720p60'],
    [{ title: 'Video', maxVideo: 'best' }, 'Quelle analysiert: Video'],
    [{ title: '', maxVideo: '1080p' }, 'Quelle analysiert. Maximal verfügbar: 1080p.'],
    [{ title: '', maxVideo: '' }, 'Quelle analysiert.'],
  ])('status of %j', (fields, status) => {
    expect(analysedStatus({ ...media({}), ...fields }, 'de')).toBe(status);
  });

  // What the source offers, not the page's option lists: a direct file has
  // one stream of each kind of unknown quality.
  it.each([
    ['a direct video file', { videoQualities: ['best'], audioQualities: ['best'], hasRealMedia: true }, 1, 1],
    ['an audio file', { videoQualities: ['best'], audioQualities: ['best'], hasRealMedia: true, audioOnly: true }, 0, 1],
    ['a silent video', { videoQualities: ['best', '720p'], audioQualities: ['best'], hasRealMedia: true, videoOnly: true }, 1, 0],
    ['a labelled offer', { videoQualities: ['best', '1080p', '720p'], audioQualities: ['best', '192K', '128K'], hasRealMedia: true }, 2, 2],
    ['no real media', { videoQualities: ['best', '1080p'], audioQualities: ['best', '320K', '192K', '128K'] }, 0, 0],
  ])('%s offers %i video and %i audio qualities', (_name, evidence, video, audio) => {
    const formats = { ...offer, videoQualities: evidence.videoQualities, bestVideo: evidence.videoQualities.at(-1)! };
    expect(offeredCounts(formats, evidence)).toEqual({ video, audio });
    expect(media({ formats, evidence })).toMatchObject({ videoCount: video, audioCount: audio });
  });

  it.each([
    [1, 1, 'de', ['1 Videooption', '1 Audiooption']],
    [1, 1, 'en', ['1 video option', '1 audio option']],
    [2, 3, 'de', ['2 Videooptionen', '3 Audiooptionen']],
    [2, 3, 'en', ['2 video options', '3 audio options']],
  ])('%i video and %i audio options in %s', (videoCount, audioCount, language, chips) => {
    expect(mediaCardChips({ ...media({}), videoCount, audioCount }, language)).toEqual(chips);
  });

  it.each([
    ['the sum of its titles', [12, 14], 2, '2 Titel · 0:26'],
    ['nothing when a title has no length', [12, 0], 2, '2 Titel'],
    ['nothing when titles are not listed', [12, 14], 5, '2 von 5 Titeln gelistet'],
  ])('a playlist shows as its length %s', (_name, lengths, count, shown) => {
    const entries = lengths.map((duration, i) => ({ title: `t${i}`, webpage: `w${i}`, source: '', episodeNumbering: false, duration }));
    const playlist = media({
      intent: 'playlist',
      result: { title: 'Liste', duration: 12, entries, playlistCount: count },
      analysedLink: 'https://a.example/l',
    });
    expect(joined(mediaCardLine(playlist))).toBe(`a.example · Playlist · ${shown}`);
  });

  it('describes the media card', () => {
    const playlist = {
      ...media({ formats: offer }),
      source: 'youtube.com',
      isPlaylist: true,
      isYouTubeChannel: true,
      playlistCount: 12,
      videoCount: 2,
      audioCount: 3,
    };
    expect(joined(mediaCardLine(playlist))).toBe('youtube.com · Kanal · 12 Titel · 1080p verfügbar');
    expect(mediaCardChips(playlist)).toEqual(['12 Einträge', 'Max. 1080p', 'Quelle Audio ca. 160K', '2 Videooptionen', '3 Audiooptionen']);
    const bare = { ...media({}), source: 'x', duration: 59 };
    expect(joined(mediaCardLine(bare))).toBe('x · 0:59');
    expect(mediaCardChips(bare)).toEqual(['Analyse zeigt verfügbare Qualitäten']);
    expect(mediaCardChips({ ...bare, maxVideo: 'best', bestAudio: 'best', videoCount: 0, audioCount: 3 })).toEqual(['3 Audiooptionen']);
    expect(defaultFormatOffer().audioQualities).toEqual(['best', '320K', '192K', '128K']);
  });

  it.each([
    [0, '0:00'],
    [61.9, '1:01'],
    [3600, '1:00:00'],
    [36125, '10:02:05'],
  ])('duration %d is %s', (seconds, text) => {
    expect(durationText(seconds)).toBe(text);
  });
});

describe('link field', () => {
  it.each([
    ['', 0, 0, '  https://a.example/x \n', 'https://a.example/x', 19],
    ['https://alt.example', 5, 5, 'https://neu.example', 'https://neu.example', 19],
    ['https://a.example/?v=OLD', 21, 24, ' NEW ', 'https://a.example/?v=NEW', 24],
    ['abc', null, null, 'x', 'x', 1],
  ])('pasting into %j at %j-%j', (value, start, end, clip, want, caret) => {
    expect(pasteIntoLink(value, start, end, clip)).toEqual({ value: want, caret });
  });

  it('keeps the field when the clipboard is blank', () => {
    expect(pasteIntoLink('https://a.example', 0, 0, '  \n')).toBeNull();
  });

  it.each([
    [100, 100, 1280, 800, 100, 100],
    [1200, 760, 1280, 800, 1072, 676],
    [1100, 100, 1280, 800, 1072, 100],
    [150, 150, 180, 100, 12, 12],
    [4, 5, 1280, 800, 4, 5],
  ])('menu at (%i, %i) in %ix%i opens at (%i, %i)', (x, y, w, h, left, top) => {
    expect(linkMenuPosition(x, y, w, h)).toEqual({ left, top });
  });
});
