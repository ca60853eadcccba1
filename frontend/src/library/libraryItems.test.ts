import { describe, expect, it } from 'vitest';
import type { LibraryFileEntry } from '../bridge/records';
import {
  groupLibraryPlaylists,
  mergeLibraryEntries,
  orderPlaylistItems,
  playlistItemPaths,
  restoreLibraryItems,
  sourceBucket,
  type LibraryItem,
} from './libraryItems';
import { libraryItemDisplayName, libraryItemFacts, libraryItemSubtitle, thumbnailSource } from './libraryFormat';
import { cleanValue as cleanText, sizeText } from '../state/format';
import { applyContainerRenameToJobs, applyLibraryContainerRename, applyLibraryFileRename, jobTouchesFolders, type LibraryQueueJob } from './renameBookkeeping';

const ROOT = '/media/lib';
const NOW = () => '2026-01-01T00:00:00Z';

function entry(path: string, fields: Partial<LibraryFileEntry> = {}): LibraryFileEntry {
  const name = path.slice(path.lastIndexOf('/') + 1);
  return { name, path, type: 'Video', container: 'mp4', sizeBytes: 1000, modifiedAt: '2025-05-01T10:00:00Z', ...fields };
}

function items(...entries: LibraryFileEntry[]): LibraryItem[] {
  return mergeLibraryEntries(entries, [], ROOT, NOW);
}

describe('stored library records', () => {
  // Earlier pages stored the status by its German word and the single-title
  // folder's name as a playlist; both read as what the record now says.
  it.each([
    ['an old present word', { status: 'Vorhanden' }, 'present', ''],
    ['an old missing word', { status: 'Fehlt' }, 'missing', ''],
    ['the ids', { status: 'missing', playlist: 'Show' }, 'missing', 'Show'],
    ['an unknown word reads as present', { status: 'gone?' }, 'present', ''],
    ['the single-title folder is no playlist', { playlist: 'Einzeltitel' }, 'present', ''],
    ['nor its English name', { playlist: ' Single Titles ' }, 'present', ''],
  ])('%s', (_name, fields, status, playlist) => {
    const [item] = restoreLibraryItems([{ path: '/media/lib/a.mp4', ...fields }]);
    expect([item.status, item.playlist]).toEqual([status, playlist]);
    expect(libraryItemSubtitle(item).startsWith('Playlist')).toBe(playlist !== '');
  });

  it('a remembered single-title playlist makes no container when merged', () => {
    const merged = mergeLibraryEntries([entry('/elsewhere/a.mp4')], [{ path: '/elsewhere/a.mp4', playlist: 'Einzeltitel' }], ROOT, NOW);
    expect(merged[0].playlist).toBe('');
    expect(groupLibraryPlaylists(merged, ROOT)).toEqual([]);
  });
});

describe('merging the listing with remembered items', () => {
  it('keeps the remembered identity and user fields and takes file facts from the listing', () => {
    const remembered = [
      { id: 'keep-me', path: '/media/lib/a.mp4', favorite: true, tags: ['x'], note: 'n', category: 'Mine', localName: 'old', thumbnail: '/t/old.jpg' },
      { id: 'gone', path: '/media/lib/removed.mp4' },
    ];
    const [item, ...rest] = mergeLibraryEntries([entry('/media/lib/a.mp4', { height: 1080 })], remembered, ROOT, NOW);
    expect(rest).toEqual([]);
    expect(item).toMatchObject({
      id: 'keep-me',
      favorite: true,
      tags: ['x'],
      note: 'n',
      category: 'Mine',
      localName: 'a',
      resolution: '1080p',
      thumbnailPath: '/t/old.jpg',
      status: 'present',
      year: '2025',
      meta: '— · 1000 B',
    });
  });

  it.each([
    ['entry source wins', { source: 'https://www.zdf.de/x', provider: 'zdf' }, { source: 'youtube.com', provider: 'youtube' }, 'https://www.zdf.de/x', 'zdf'],
    [
      'local entry takes the remembered values',
      { provider: 'local' },
      { source: 'https://youtu.be/abc', provider: 'youtube' },
      'https://youtu.be/abc',
      'youtube',
    ],
    [
      'generic entry takes the remembered values',
      { provider: 'generic' },
      { source: 'https://www.arte.tv/a', provider: 'arte' },
      'https://www.arte.tv/a',
      'arte',
    ],
    ['remembered provider without source gives the canonical source', { provider: 'local' }, { provider: 'zdf' }, 'zdf.de', 'zdf'],
    ['nothing known is a local file', {}, null, 'Lokale Datei', 'local'],
  ])('%s', (_name, fields, old, source, provider) => {
    const remembered = old ? [{ path: '/media/lib/a.mp4', ...old }] : [];
    const [item] = mergeLibraryEntries([entry('/media/lib/a.mp4', fields)], remembered, ROOT, NOW);
    expect([item.source, item.provider]).toEqual([source, provider]);
  });

  it('sorts newest first, numbers ids by position and turns backslashes into slashes', () => {
    const list = items(entry('C:\\lib\\old.mp4', { modifiedAt: '2024-01-01' }), entry('/media/lib/new.mp4', { modifiedAt: '2025-01-01' }));
    expect(list.map((i) => i.id)).toEqual(['/media/lib/new.mp4-1', 'C:/lib/old.mp4-0']);
  });

  it.each([
    ['/media/lib/Show/ep.mp4', 'Show', 'Show'],
    ['/media/lib/Show/sub/ep.mp4', 'Show', 'Show'],
    ['/media/lib/Einzeltitel/Video/x.mp4', '', 'Einzeltitel'],
    ['/media/lib/single downloads/audio/x.mp3', '', 'Einzeltitel'],
    ['/media/lib/x.mp4', '', 'Downloads'],
    ['/elsewhere/Folder/x.mp4', '', 'Folder'],
  ])('path %s gives playlist %j and category %j', (path, playlist, category) => {
    const [item] = items(entry(path));
    expect([item.playlist, item.category]).toEqual([playlist, category]);
  });

  it.each([
    ['NA - Title [würde übersprungen]  x', 'Title x'],
    ['n/a-Name', 'Name'],
    ['  many   blanks ', 'many blanks'],
    ['NA', ''],
    ['Nachrichten am Abend', 'Nachrichten am Abend'],
    ['NATO', 'NATO'],
  ])('cleans %j', (text, cleaned) => {
    expect(cleanText(text)).toBe(cleaned);
  });

  it.each([
    [0, '—'],
    [512, '512 B'],
    [1536, '1.50 KB'],
    [15 * 1024, '15.0 KB'],
    [150 * 1024 * 1024, '150 MB'],
  ])('size %d is %s', (bytes, text) => expect(sizeText(bytes)).toBe(text));
});

describe('grouping and play order', () => {
  it('groups by playlist folder and leaves single titles alone', () => {
    const list = items(
      entry('/media/lib/Show/02 - Second.mp4', { modifiedAt: '2025-01-01' }),
      entry('/media/lib/Show/01 - First.mp4', { modifiedAt: '2025-02-01' }),
      entry('/media/lib/Einzeltitel/Video/lone.mp4'),
      entry('/media/lib/top.mp4'),
    );
    const containers = groupLibraryPlaylists(list, ROOT);
    expect(containers).toHaveLength(1);
    const [c] = containers;
    expect(c).toMatchObject({
      type: 'Playlist',
      isPlaylistContainer: true,
      itemCount: 2,
      playlistRoot: '/media/lib/Show',
      path: '/media/lib/Show',
      localName: 'Show',
      sizeBytes: 2000,
      meta: '2 Einträge',
      tags: ['Playlist'],
    });
    expect(c.id).toBe(`playlist-${encodeURIComponent('show\u0000local\u0000/media/lib/show')}`);
    expect(c.playlistItems!.map((i) => i.localName)).toEqual(['01 - First', '02 - Second']);
  });

  const named = (localName: string, addedAt: string, extra: Partial<LibraryItem> = {}) =>
    ({ ...items(entry('/media/lib/P/x.mp4'))[0], localName, addedAt, ...extra }) as LibraryItem;

  it.each([
    ['numbered names play by number', [named('02 - Second', '2024'), named('01 - First', '2023')], ['01 - First', '02 - Second']],
    ['duplicate numbers fall back to newest first', [named('01 - A', '2023'), named('01 - B', '2024')], ['01 - B', '01 - A']],
    ['a one-digit number is no track number', [named('1 - A', '2023'), named('2 - B', '2024')], ['2 - B', '1 - A']],
    [
      'episodes by season, episode, name',
      [
        named('b', '1', { seasonNumber: 2, episodeNumber: 1 }),
        named('z', '2', { seasonNumber: 1, episodeNumber: 2 }),
        named('a', '3', { seasonNumber: 1, episodeNumber: 2 }),
      ],
      ['a', 'z', 'b'],
    ],
    ['mixed episodes use newest first', [named('x', '1', { episodeNumber: 1 }), named('y', '2')], ['y', 'x']],
  ])('%s', (_name, list, order) => {
    expect(orderPlaylistItems(list).map((i) => i.localName)).toEqual(order);
  });

  it('keeps equal times in listing order, in the list and for the container it takes its facts from', () => {
    const same = '2025-03-01T00:00:00Z';
    const list = items(
      entry('/media/lib/Show/b.mp4', { modifiedAt: same, thumbnailPath: '/media/lib/Show/b.jpg' }),
      entry('/media/lib/Show/a.mp4', { modifiedAt: same, thumbnailPath: '/media/lib/Show/a.jpg' }),
      entry('/media/lib/Show/old.mp4', { modifiedAt: '2024-01-01T00:00:00Z' }),
    );
    expect(list.map((i) => i.localName)).toEqual(['b', 'a', 'old']);
    const [c] = groupLibraryPlaylists([...list].reverse(), ROOT);
    expect(c.playlistItems!.map((i) => i.localName)).toEqual(['a', 'b', 'old']);
    expect(c.thumbnailPath).toBe('/media/lib/Show/a.jpg');
  });

  it('passes paths for playing and deleting in natural path order', () => {
    const list = items(entry('/media/lib/P/Folge 10.mp4'), entry('/media/lib/P/folge 2.mp4'), entry('/media/lib/P/Folge 1.mp4'));
    const [c] = groupLibraryPlaylists(list, ROOT);
    expect(playlistItemPaths(c)).toEqual(['/media/lib/P/Folge 1.mp4', '/media/lib/P/folge 2.mp4', '/media/lib/P/Folge 10.mp4']);
  });

  it.each([
    [{ provider: 'youtube', source: '' }, 'youtube'],
    [{ provider: 'generic', source: 'https://example.com' }, 'other'],
    [{ provider: 'local', source: 'Lokale Datei' }, 'local'],
    [{ provider: 'local', source: 'https://www.ardmediathek.de/x' }, 'ard'],
    [{ provider: 'ORF', source: '' }, 'orf'],
  ])('bucket of %j is %s', (item, bucket) => expect(sourceBucket(item)).toBe(bucket));
});

describe('display texts', () => {
  const base = items(entry('/media/lib/x 1080p.mp4', { durationSeconds: 3725 }))[0];
  it.each([
    [{ episodeNumber: 3, seasonNumber: 1 }, 'S01E03 · x 1080p'],
    [{ episodeNumber: 3 }, 'E03 · x 1080p'],
    [{ episodeLabel: 'X 1080P' }, 'x 1080p'],
    [{}, 'x 1080p'],
  ])('display name with %j', (extra, name) => expect(libraryItemDisplayName({ ...base, ...extra })).toBe(name));

  it('facts find the quality in the name and format duration and date', () => {
    expect(libraryItemFacts(base)).toEqual({ duration: '1:02:05', size: '1000 B', quality: '1080p', date: '01.05.2025' });
    const audio = { ...base, type: 'Audio' as const, localName: 'song 192kbps', durationSeconds: 65 };
    expect(libraryItemFacts(audio)).toMatchObject({ duration: '1:05', quality: '192K' });
  });

  it('subtitles in both languages', () => {
    const single = items(entry('/media/lib/Einzeltitel/Video/a.mp4'))[0];
    expect(libraryItemSubtitle(single)).toBe('Einzeltitel · Lokale Datei');
    expect(libraryItemSubtitle(single, 'en')).toBe('Single title · Local file');
    const list = items(entry('/media/lib/Show/a.mp4'));
    expect(libraryItemSubtitle(list[0])).toBe('Playlist · Show');
    const [c] = groupLibraryPlaylists(list, ROOT);
    expect(libraryItemSubtitle(c, 'en')).toBe('1 entry · Local file');
  });

  it.each([
    [1, 'de', '1 Eintrag'],
    [1, 'en', '1 entry'],
    [2, 'de', '2 Einträge'],
    [2, 'en', '2 entries'],
  ])('a playlist of %i counts its entries in the facts (%s)', (n, language, count) => {
    const list = items(...Array.from({ length: n }, (_, i) => entry(`/media/lib/Show/${i}.mp4`)));
    const [c] = groupLibraryPlaylists(list, ROOT);
    expect(libraryItemFacts(c, language).duration).toBe(`— · ${count}`);
  });

  it.each([
    [{ thumbnailSignature: '3:4', thumbnailPath: '/x.jpg' }, '/library-picture?path=%2Fx.jpg&v=3%3A4'],
    [{ thumbnailSignature: '', thumbnailPath: 'https://x/y.jpg' }, 'https://x/y.jpg'],
    [{ thumbnailSignature: '7:8', thumbnailPath: '/Media/100% a&b #1.mp4.jpg' }, '/library-picture?path=%2FMedia%2F100%25%20a%26b%20%231.mp4.jpg&v=7%3A8'],
    [{ thumbnailSignature: '', thumbnailPath: '' }, ''],
  ])('thumbnail of %j', (item, src) => expect(thumbnailSource(item)).toBe(src));
});

describe('rename bookkeeping', () => {
  it('a file rename moves one item and drops its picture without a thumbnail', () => {
    const list = items(entry('/media/lib/a.mp4', { thumbnailPath: '/media/lib/_thumbs/a.mp4.jpg', thumbnailSignature: '1:2' }), entry('/media/lib/b.mp4'));
    expect(list.find((i) => i.path === '/media/lib/a.mp4')).toMatchObject({ thumbnailSignature: '1:2' });
    const next = applyLibraryFileRename(list, { oldPath: '/media/lib/a.mp4', newPath: '/media/lib/c.mp4', thumbnailPath: '' });
    const moved = next.find((i) => i.path === '/media/lib/c.mp4')!;
    expect(moved).toMatchObject({ localName: 'c', thumbnailSignature: '', id: list.find((i) => i.path === '/media/lib/a.mp4')!.id });
    expect(next.filter((i) => i.path === '/media/lib/b.mp4')).toHaveLength(1);
  });

  it('a folder rename rewrites paths, playlist and category of the items below it', () => {
    const list = items(
      entry('/media/lib/Old/a.mp4', { thumbnailPath: '/media/lib/Old/_thumbs/a.jpg' }),
      entry('/media/lib/Old/b.mp4'),
      entry('/media/lib/Older/c.mp4'),
    );
    const next = applyLibraryContainerRename(list, {
      oldPath: '/media/lib/Old',
      newPath: '/media/lib/New',
      name: 'New',
      entries: [{ oldPath: '/media/lib/Old/b.mp4', newPath: '/media/lib/New/b.mp4', album: 'Album', series: 'S' }],
    });
    const byName = Object.fromEntries(next.map((i) => [i.localName, i]));
    expect(byName.a).toMatchObject({ path: '/media/lib/New/a.mp4', playlist: 'New', category: 'New', thumbnailPath: '/media/lib/New/_thumbs/a.jpg' });
    expect(byName.b).toMatchObject({ path: '/media/lib/New/b.mp4', album: 'Album', series: 'S', playlist: 'New' });
    expect(byName.c).toMatchObject({ path: '/media/lib/Older/c.mp4', playlist: 'Older' });
  });

  it.each<[string, LibraryQueueJob, Partial<LibraryQueueJob> | null]>([
    [
      'job in the folder follows it',
      { id: '1', folder: '/media/lib/Old', group: 'Old', series: 'old', request: { targetDir: '/media/lib/Old/sub', playlistTitle: 'Old' } },
      {
        folder: '/media/lib/New',
        group: 'New',
        playlist: 'New',
        series: 'New',
        request: { targetDir: '/media/lib/New/sub', playlistTitle: 'New', series: undefined },
      },
    ],
    ['job in a sibling with the same prefix stays', { id: '2', folder: '/media/lib/Older' }, null],
    [
      'job of the container path follows',
      { id: '3', folder: '/media/lib/Alt/x', series: 'Other' },
      { folder: '/media/lib/New/x', group: 'New', series: 'Other' },
    ],
  ])('%s', (_name, job, expected) => {
    const [next] = applyContainerRenameToJobs([job], { oldPath: '/media/lib/Old', newPath: '/media/lib/New', name: 'New' }, '/media/lib/Alt');
    if (expected === null) expect(next).toBe(job);
    else expect(next).toMatchObject(expected);
  });

  it('the running-download guard looks at old and new folders', () => {
    const job: LibraryQueueJob = { id: 'j', request: { targetDir: 'C:\\Lib\\NEW\\x' } };
    expect(jobTouchesFolders(job, ['c:/lib/old', 'C:/Lib/New'])).toBe(true);
    expect(jobTouchesFolders(job, ['c:/lib/old'])).toBe(false);
  });
});
