import { describe, expect, it } from 'vitest';
import { playlistDisplayTitle, titleCaseScore } from './playlistTitle';

describe('playlist display title', () => {
  it.each([
    ['', 0],
    ['mein mix', -4],
    ['Mein Mix', 4],
    ['MEIN MIX', 8],
    ['123', -4],
    ['Ärger', 2],
  ])('titleCaseScore(%j) is %i', (text, score) => {
    expect(titleCaseScore(text)).toBe(score);
  });

  it.each([
    [{ playlistTitle: 'mix - song', entries: [{ title: 'Song' }] }, 'Mix - Song'],
    [{ playlistTitle: 'mix – artist | song', entries: [{}, { title: 'Artist ｜ Song' }] }, 'Mix - Artist Song'],
    [{ playlistTitle: 'mix - other', entries: [{ title: 'Song' }] }, 'mix - other'],
    [{ playlistTitle: 'Mix - song', entries: [{ title: 'Song' }] }, 'Mix - song'],
    [{ playlistTitle: 'mein mix', title: 'Mein Mix' }, 'Mein Mix'],
    [{ playlistTitle: 'Mein Mix', title: 'MEIN MIX' }, 'MEIN MIX'],
    [{ playlistTitle: 'Mix A', title: 'Mix B' }, 'Mix A'],
    [{ canonicalPlaylistTitle: 'Kanon', playlistTitle: 'Liste', playlist: 'P' }, 'Kanon'],
    [{ playlist: 'NA - Sammlung  [würde übersprungen] Teil 1' }, 'Sammlung Teil 1'],
    [{ title: 'Nur Titel' }, 'Nur Titel'],
    [{ entries: [{ title: 'Erster —  Eintrag' }] }, 'Erster — Eintrag'],
    [{ playlistTitle: '  ', entries: [] }, 'Playlist'],
  ])('%j is shown as %j', (media, title) => {
    expect(playlistDisplayTitle(media)).toBe(title);
  });
});
