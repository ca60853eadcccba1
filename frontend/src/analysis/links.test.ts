import { describe, expect, it } from 'vitest';
import { checkLinkSyntax, linkHostLabel, playlistQuestionFor, REASON_INVALID, REASON_LIVE, refusalDisplay } from './links';

const ID = 'dQw4w9WgXcQ';

describe('local link check', () => {
  it.each([
    ['', true],
    ['   ', true],
    ['https://example.org/video.m3u8', true],
    ['http://127.0.0.1:8080/hls/index.m3u8', true],
    ['ftp://example.org/a.mp4', false],
    ['file:///tmp/a.mp4', false],
    ['youtube.com/watch?v=' + ID, false],
    ['just text', false],
    [`https://www.youtube.com/watch?v=${ID}`, true],
    ['https://www.youtube.com/watch?v=abcdefghij', false],
    [`https://m.youtube.com/watch?v=${ID}x`, false],
    ['https://music.youtube.com/watch?v=', false],
    ['https://www.youtube.com/playlist?list=PL1', true],
    [`https://www.youtube.com/shorts/${ID}`, true],
    ['https://www.youtube.com/SHORTS/short', false],
    ['https://www.youtube.com/live/abc', false],
    ['https://www.youtube.com/live', true],
    ['https://www.youtube-nocookie.com/embed/abc', false],
    [`https://www.youtube-nocookie.com/embed/${ID}`, true],
    ['https://www.youtube.com/@kanal/videos', true],
    [`https://youtu.be/${ID}?t=4`, true],
    ['https://youtu.be/abc', false],
    ['https://youtu.be/', true],
    // A broken video id beside a playlist is the back end's to judge: it analyses the playlist.
    ['https://youtu.be/abc/?list=PL2', true],
    ['https://www.youtube.com/watch?v=short&list=PL4', true],
    ['https://www.youtube.com/watch?v=short&list=', false],
    ['ftp://www.youtube.com/watch?v=short&list=PL4', false],
    // Only the platform's own hosts are checked for ids.
    ['https://gaming.youtube.com/watch?v=abc', true],
    ['https://example.org/watch?v=abc', true],
  ])('%j passes: %s', (link, passes) => {
    expect(checkLinkSyntax(link)).toBe(passes ? '' : REASON_INVALID);
  });
});

describe('playlist question', () => {
  it.each([
    [`https://www.youtube.com/watch?v=${ID}&list=PLx&index=3`, ID, 'PLx'],
    [`https://youtu.be/${ID}?list=PLy&si=1`, ID, 'PLy'],
    [`https://m.youtube.com/watch?list=PL+z&v=${ID}`, ID, 'PL z'],
  ])('%s asks with video %s and list %s', (link, video, list) => {
    const q = playlistQuestionFor(link);
    const single = `https://www.youtube.com/watch?v=${video}`;
    expect(q).toEqual({ singleLink: single, playlistLink: `${single}&list=${encodeURIComponent(list).replace(/%20/g, '+')}` });
  });

  it.each([
    'https://www.youtube.com/playlist?list=PLx',
    `https://www.youtube.com/watch?v=${ID}`,
    `https://www.youtube.com/watch?v=${ID}&list=`,
    `https://example.org/watch?v=${ID}&list=PLx`,
    // No video to choose: the link goes as it is.
    'https://youtu.be/abc/?list=PL2',
    'https://www.youtube.com/watch?v=short&list=PL4',
    '',
  ])('does not ask for %j', (link) => {
    expect(playlistQuestionFor(link)).toBeNull();
  });
});

describe('reasons and hosts', () => {
  // A refusal is worded by its kind, never by its reason's words; without
  // a kind the reason is shown as it came.
  it.each<[Parameters<typeof refusalDisplay>[0], string, string]>([
    ['live', 'irgendwas', 'Live streams are not supported at the moment. Please try again after the stream has ended.'],
    ['invalid', REASON_LIVE, 'The link you entered is not valid. Please check the address and try again.'],
    ['', REASON_INVALID, REASON_INVALID],
    [null, ' Irgendein anderer Grund ', 'Irgendein anderer Grund'],
  ])('a refusal of kind %j with %j', (kind, reason, english) => {
    expect(refusalDisplay(kind, reason).en).toBe(english);
  });

  it.each([
    ['https://www.ardmediathek.de/video/1', 'ardmediathek.de'],
    ['http://127.0.0.1:8080/x.m3u8', '127.0.0.1'],
    ['kein link', 'Direktdownload'],
  ])('%j is shown under %j', (link, host) => {
    expect(linkHostLabel(link)).toBe(host);
  });
});
