import { describe, expect, it } from 'vitest';
import type { LibraryFileEntry } from '../bridge/records';
import { mergeLibraryEntries } from './libraryItems';
import { LIBRARY_TABS, contextMenuPosition, librarySourceEntries, libraryView, selectedEntry } from './libraryView';

const ROOT = '/lib';
function entry(path: string, fields: Partial<LibraryFileEntry> = {}): LibraryFileEntry {
  return { name: path.slice(path.lastIndexOf('/') + 1), path, type: 'Video', container: 'mp4', sizeBytes: 1, modifiedAt: '2025-01-01', ...fields };
}
const items = mergeLibraryEntries(
  [
    entry('/lib/Show/01 - A.mp4', { modifiedAt: '2025-03-01', provider: 'zdf', source: 'https://www.zdf.de/a' }),
    entry('/lib/Show/02 - B.mp4', { modifiedAt: '2025-02-01', provider: 'zdf', source: 'https://www.zdf.de/b' }),
    entry('/lib/Beta song.mp3', { type: 'Audio', modifiedAt: '2025-04-01' }),
    entry('/lib/alpha.mp4', { modifiedAt: '2025-01-01', provider: 'youtube', source: 'https://youtu.be/x' }),
  ],
  [],
  ROOT,
);
const base = { items, libraryFolder: ROOT, checkState: 'found', tab: 'all', sourceFilter: 'all', search: '', sort: 'newest' };
const names = (list: { localName: string }[]) => list.map((i) => i.localName);

describe('library page view', () => {
  it.each([
    ['newest first', {}, ['Beta song', '01 - A', '02 - B', 'alpha'], { all: 4, videos: 3, audio: 1, playlists: 1 }],
    ['by title', { sort: 'title' }, ['01 - A', '02 - B', 'alpha', 'Beta song'], null],
    ['favourites first without favourites is newest first', { sort: 'favorites' }, ['Beta song', '01 - A', '02 - B', 'alpha'], null],
    ['audio tab', { tab: 'audio' }, ['Beta song'], null],
    ['playlists tab', { tab: 'playlists' }, ['Show'], null],
    ['a tab kept by its German word', { tab: 'Playlists' }, ['Show'], null],
    ['a sort kept by its German word', { sort: 'Titel' }, ['01 - A', '02 - B', 'alpha', 'Beta song'], null],
    ['unknown tab is "Alle"', { tab: 'Nonsense' }, ['Beta song', '01 - A', '02 - B', 'alpha'], null],
    ['unknown sort is newest first', { sort: 'Nonsense' }, ['Beta song', '01 - A', '02 - B', 'alpha'], null],
    ['source filter', { sourceFilter: 'zdf' }, ['01 - A', '02 - B'], { all: 2, videos: 2, audio: 0, playlists: 1 }],
    ['search', { search: ' SONG ' }, ['Beta song'], { all: 1, videos: 0, audio: 1, playlists: 0 }],
    ['missing folder shows nothing', { checkState: 'missing' }, [], { all: 0, videos: 0, audio: 0, playlists: 0 }],
  ])('%s', (_n, patch, expected, counts) => {
    const view = libraryView({ ...base, ...patch });
    expect(names(view.entries)).toEqual(expected);
    if (counts) expect(view.counts).toEqual(counts);
    // Whatever the filters, a tab's count is the number of entries it shows.
    for (const { id } of LIBRARY_TABS) {
      expect(libraryView({ ...base, ...patch, tab: id }).entries).toHaveLength(view.counts[id]);
    }
  });

  it('source entries only for buckets with items and none when unavailable', () => {
    expect(librarySourceEntries(items, ROOT, 'found')).toEqual([
      { id: 'youtube', label: 'YouTube', count: 1 },
      { id: 'zdf', label: 'ZDF / 3sat', count: 2 },
    ]);
    expect(librarySourceEntries(items, ROOT, 'missing')).toEqual([]);
  });

  it('selection falls back from the id to items inside containers, then the first entry', () => {
    const { entries } = libraryView({ ...base, tab: 'playlists' });
    const inner = entries[0].playlistItems![1];
    expect(selectedEntry(entries, inner.id)).toBe(inner);
    expect(selectedEntry(entries, 'nope')).toBe(entries[0]);
    expect(selectedEntry([], 'nope')).toBeNull();
  });

  it.each([
    ['pointer near the bottom right stays inside', { x: 790, y: 590 }, { x: 800 - 224 - 12, y: 600 - 206 - 12 }],
    ['pointer inside stays', { x: 100, y: 100 }, { x: 100, y: 100 }],
    ['keyboard opens below the row', null, { x: 50 + 32, y: 200 + 32 }],
    ['pointer 0,0 counts as keyboard', { x: 0, y: 0 }, { x: 82, y: 232 }],
  ])('context menu: %s', (_n, pointer, expected) => {
    const row = { left: 50, top: 200, width: 400, height: 48 };
    expect(contextMenuPosition(pointer, row, { width: 224, height: 206 }, { width: 800, height: 600 })).toEqual(expected);
  });
});
