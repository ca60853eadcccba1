// The page's library items: the back end's listing merged with what the page
// remembered, the playlist containers built from them and their play order.
// Pure functions; the store in libraryStore.ts applies them, libraryFormat.ts
// has their display texts.
import type { LibraryFileEntry } from '../bridge/records';
import { cleanValue, sizeText } from '../state/format';
import { providerOfSource } from '../analysis/sourceErrors';
import { choice, choiceId } from '../state/choices';
import { storedLibraryItems, type StoredLibraryForms } from '../state/storedState';

/** What an entry holds: a media file of either kind, or a playlist's container. */
export type LibraryItemType = 'Video' | 'Audio' | 'Playlist';
/** A file the listing has, or one a finished download published that is gone ("Fehlt"). */
export type LibraryItemStatus = 'present' | 'missing';
/** The statuses with their badges; earlier pages stored the German words. */
export const LIBRARY_ITEM_STATUSES = [
  choice<LibraryItemStatus>('present', 'Fertig', 'Done', 'Vorhanden'),
  choice<LibraryItemStatus>('missing', 'Fehlt', 'Missing', 'Fehlt'),
] as const;

/** The type a listed or stored word stands for (else its fallback's); a file of no known kind counts as a video. */
export function libraryItemType(word: unknown, fallback?: unknown): LibraryItemType {
  const w = typeof word === 'string' && word.trim() !== '' ? word : fallback;
  return w === 'Audio' || w === 'Playlist' ? w : 'Video';
}

export interface LibraryItem {
  id: string;
  localName: string;
  source: string;
  provider: string;
  type: LibraryItemType;
  container: string;
  category: string;
  favorite: boolean;
  status: LibraryItemStatus;
  playlist: string;
  meta: string;
  addedAt: string;
  year: string;
  tags: string[];
  note: string;
  collectionId: string;
  quality: string;
  title: string;
  artist: string;
  album: string;
  albumArtist: string;
  genre: string;
  metadataYear: string;
  series: string;
  season: string;
  episode: string;
  episodeLabel: string;
  seasonNumber: number;
  episodeNumber: number;
  durationSeconds: number;
  sizeBytes: number;
  resolution: string;
  path: string;
  thumbnailPath: string;
  /** The picture's version ("<size>:<time>"), so that a changed picture is asked for anew. */
  thumbnailSignature: string;
  isPlaylistContainer?: boolean;
  playlistItems?: LibraryItem[];
  itemCount?: number;
  playlistRoot?: string;
}

/** The five providers' canonical source hosts (the same as the back end's library identity). */
export const CANONICAL_SOURCES: Readonly<Record<string, string>> = {
  youtube: 'youtube.com',
  ard: 'ardmediathek.de',
  zdf: 'zdf.de',
  orf: 'on.orf.at',
  arte: 'arte.tv',
};

const KNOWN_PROVIDER_WORDS = new Set(['youtube', 'ard', 'zdf', 'orf', 'arte', 'generic', 'local']);
export const SOURCE_BUCKETS = ['all', 'youtube', 'ard', 'zdf', 'orf', 'arte', 'local', 'other'] as const;
export type SourceBucket = (typeof SOURCE_BUCKETS)[number];

/** "\" to "/", trailing "/" removed. */
export function cleanPath(path: unknown): string {
  if (typeof path !== 'string') return '';
  // A path the listing answered is clean already: no replacement to run for it.
  if (!path.includes('\\') && (path.length <= 1 || !path.endsWith('/'))) return path;
  const text = path.replace(/\\/g, '/');
  return text.length > 1 ? text.replace(/\/+$/, '') : text;
}

/** A folder as the load epochs and requests compare it: drive-letter and "//" paths in lower case. */
export function normalizeFolder(folder: string): string {
  const path = cleanPath(folder.trim());
  return /^[a-z]:/i.test(path) || path.startsWith('//') ? path.toLowerCase() : path;
}

function isLocalSource(source: string): boolean {
  const s = source.trim().toLowerCase();
  return s === '' || s === 'lokale datei' || s === 'local file';
}

/** The provider word of a provider value and a source. */
export function providerWord(provider: unknown, source: unknown): string {
  const p = typeof provider === 'string' ? provider.trim().toLowerCase() : '';
  const s = typeof source === 'string' ? source : '';
  if (p === 'local' && !isLocalSource(s)) return providerOfSource(s);
  if (KNOWN_PROVIDER_WORDS.has(p)) return p;
  if (isLocalSource(s) && p === '') return 'local';
  return providerOfSource(p !== '' ? p : s);
}

/** The source filter bucket of an item. */
export function sourceBucket(item: Pick<LibraryItem, 'provider' | 'source'>): SourceBucket {
  const word = providerWord(item.provider, item.source);
  return (SOURCE_BUCKETS as readonly string[]).includes(word) && word !== 'all' ? (word as SourceBucket) : 'other';
}

/** The library folder as paths below it are compared with it. */
function rootKey(libraryFolder: string): string {
  return cleanPath(libraryFolder.trim()).toLowerCase();
}

function relativeParts(path: string, libraryFolder: string): string[] | null {
  return partsBelow(path, rootKey(libraryFolder));
}

/** The parts of a path below the library folder (its `rootKey`), else null. */
function partsBelow(path: string, root: string): string[] | null {
  const p = cleanPath(path);
  if (root === '' || !p.toLowerCase().startsWith(`${root}/`)) return null;
  const parts = p.slice(root.length + 1).split('/');
  return parts.includes('') ? parts.filter((part) => part !== '') : parts;
}

const SINGLE_TITLE_ROOTS = new Set(['einzeltitel', 'single titles', 'single title', 'single downloads']);

/**
 * A remembered playlist name as the item's playlist: the single-title
 * folders are no playlist (earlier pages kept their names), so an item's
 * playlist is its collection or empty, and the views decide by that alone.
 */
function rememberedPlaylist(value: unknown): string {
  const name = typeof value === 'string' ? value : '';
  return SINGLE_TITLE_ROOTS.has(name.trim().toLowerCase()) ? '' : name;
}

function isSingleTitleLayout(parts: string[]): boolean {
  return parts.length >= 3 && SINGLE_TITLE_ROOTS.has(parts[0].toLowerCase()) && (parts[1].toLowerCase() === 'video' || parts[1].toLowerCase() === 'audio');
}

/** The playlist folder name of a file below the library folder, else "". */
export function playlistOfPath(path: string, libraryFolder: string): string {
  return playlistOfParts(relativeParts(path, libraryFolder));
}

function playlistOfParts(parts: string[] | null): string {
  if (!parts || parts.length < 2 || isSingleTitleLayout(parts)) return '';
  return parts[0];
}

/** The category a path gives a file. */
export function categoryOfPath(path: string, libraryFolder: string): string {
  return categoryOfParts(path, relativeParts(path, libraryFolder));
}

function categoryOfParts(path: string, parts: string[] | null): string {
  if (parts) {
    if (isSingleTitleLayout(parts)) return 'Einzeltitel';
    return parts.length >= 2 ? parts[0] : 'Downloads';
  }
  const segments = cleanPath(path).split('/');
  return segments.length >= 2 && segments[segments.length - 2] ? segments[segments.length - 2] : 'Downloads';
}

/** The shared first-level folder of items lying at least two levels deep, else "". */
export function playlistFolderOf(paths: readonly string[], libraryFolder: string): string {
  let first: string | null = null;
  for (const path of paths) {
    const parts = relativeParts(path, libraryFolder);
    if (!parts || parts.length < 2) return '';
    if (first === null) first = parts[0];
    else if (first.toLowerCase() !== parts[0].toLowerCase()) return '';
  }
  return first === null ? '' : `${cleanPath(libraryFolder.trim())}/${first}`;
}

export function parentOf(path: string): string {
  const p = cleanPath(path);
  const cut = p.lastIndexOf('/');
  return cut > 0 ? p.slice(0, cut) : cut === 0 ? '/' : '';
}

export function baseNameOf(path: string): string {
  const p = cleanPath(path);
  return p.slice(p.lastIndexOf('/') + 1);
}

export function withoutExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
// Of fixed arity: they run a few dozen times for each entry of a listing,
// and the page's script engine, without its compilers, pays for every
// argument list gathered and walked.
const isText = (v: unknown): v is string => typeof v === 'string' && v !== '';
const firstText = (a: unknown, b?: unknown, c?: unknown): string => (isText(a) ? a : isText(b) ? b : isText(c) ? c : '');
const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v !== 0;
const firstNumber = (a: unknown, b: unknown): number => (isCount(a) ? a : isCount(b) ? b : 0);

type Remembered = Record<string, unknown> | LibraryItem;

/** The back end's listing merged with the remembered items; newest first. */
export function mergeLibraryEntries(
  entries: readonly LibraryFileEntry[],
  remembered: readonly Remembered[],
  libraryFolder: string,
  now: () => string = () => new Date().toISOString(),
): LibraryItem[] {
  const byPath = new Map<string, Record<string, unknown>>();
  for (const item of remembered) {
    const path = cleanPath(item.path);
    if (path !== '' && !byPath.has(path)) byPath.set(path, item as Record<string, unknown>);
  }
  const root = rootKey(libraryFolder);
  const items = entries.map((entry, index) => {
    const path = cleanPath(entry.path);
    const parts = partsBelow(path, root);
    const old = byPath.get(path);
    const name = firstText(entry.name, old?.localName, 'Datei');
    const entryWord = providerWord(entry.provider, entry.source);
    const backEndWins = !isLocalSource(str(entry.source)) || (entryWord !== 'local' && entryWord !== 'generic');
    let source = backEndWins ? str(entry.source) : str(old?.source);
    const providerValue = backEndWins ? str(entry.provider) : old ? str(old.provider) : 'local';
    const provider = providerWord(providerValue, source);
    if (isLocalSource(source)) source = CANONICAL_SOURCES[provider] ?? '';
    const addedAt = firstText(entry.modifiedAt, old?.addedAt) || now();
    const remembeTags = Array.isArray(old?.tags) ? (old.tags as unknown[]).filter((t): t is string => typeof t === 'string') : [];
    const pick = (key: keyof LibraryFileEntry & string) => cleanValue(firstText(entry[key], old?.[key]));
    return {
      id: firstText(old?.id) || `${path || name}-${index}`,
      localName: cleanValue(withoutExtension(name)),
      source: source === '' ? 'Lokale Datei' : source,
      provider,
      type: libraryItemType(entry.type, old?.type),
      container: firstText(entry.container, old?.container),
      category: firstText(old?.category) || categoryOfParts(path, parts),
      favorite: old?.favorite === true,
      status: 'present',
      playlist: playlistOfParts(parts) || rememberedPlaylist(old?.playlist),
      meta: `— · ${sizeText(firstNumber(entry.sizeBytes, old?.sizeBytes))}`,
      addedAt,
      year: addedAt.slice(0, 4),
      tags: remembeTags,
      note: str(old?.note),
      collectionId: str(old?.collectionId),
      quality: pick('quality'),
      title: pick('title'),
      artist: pick('artist'),
      album: pick('album'),
      albumArtist: pick('albumArtist'),
      genre: pick('genre'),
      metadataYear: pick('metadataYear'),
      series: pick('series'),
      season: pick('season'),
      episode: pick('episode'),
      episodeLabel: pick('episodeLabel'),
      seasonNumber: firstNumber(entry.seasonNumber, old?.seasonNumber),
      episodeNumber: firstNumber(entry.episodeNumber, old?.episodeNumber),
      durationSeconds: firstNumber(entry.durationSeconds, old?.durationSeconds),
      sizeBytes: firstNumber(entry.sizeBytes, old?.sizeBytes),
      resolution: firstText(old?.resolution) || (num(entry.height) > 0 ? `${entry.height}p` : ''),
      path,
      thumbnailPath: firstText(entry.thumbnailPath, old?.thumbnailPath, old?.thumbnail),
      thumbnailSignature: firstText(entry.thumbnailPath) ? str(entry.thumbnailSignature) : firstText(old?.thumbnailSignature),
    } satisfies LibraryItem;
  });
  return newestFirst(items);
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * Sorts a list newest first in place, equal times in their order. The
 * listing answers newest first already: a look over the list finds that,
 * where a sort would call its comparison some hundred thousand times.
 */
export function newestFirst<T extends { addedAt: string }>(list: T[]): T[] {
  for (let i = 1; i < list.length; i += 1) {
    if (list[i - 1].addedAt < list[i].addedAt) return list.sort((a, b) => compareText(b.addedAt, a.addedAt));
  }
  return list;
}

// Made on first use: opening a collator loads the engine's collation data,
// which the page's start does not need.
let collator: Intl.Collator | undefined;

/** Natural order: numbers by value, case and accents ignored. */
export function naturalCompare(a: string, b: string): number {
  collator ??= new Intl.Collator('de', { numeric: true, sensitivity: 'base' });
  return collator.compare(a, b);
}

const TRACK_PREFIX = /^\s*(\d{2,3})\s+-\s+/;

/** The items of a playlist in play order. */
export function orderPlaylistItems(items: readonly LibraryItem[]): LibraryItem[] {
  const list = [...items];
  if (list.length > 0 && list.every((i) => i.episodeNumber > 0)) {
    return list.sort((a, b) => a.seasonNumber - b.seasonNumber || a.episodeNumber - b.episodeNumber || naturalCompare(a.localName, b.localName));
  }
  // Track numbers only when every item has one: the first without ends the look.
  const values: number[] = [];
  for (const item of list) {
    const m = TRACK_PREFIX.exec(item.localName);
    if (m === null || !(Number(m[1]) > 0)) break;
    values.push(Number(m[1]));
  }
  if (list.length > 0 && values.length === list.length) {
    if (new Set(values).size === values.length) {
      const at = new Map(list.map((item, i) => [item, values[i]]));
      return list.sort((a, b) => at.get(a)! - at.get(b)!);
    }
  }
  return newestFirst(list);
}

/** A container's paths for playing and deleting, in natural path order. */
export function playlistItemPaths(container: LibraryItem): string[] {
  return (container.playlistItems ?? [])
    .map((i) => i.path)
    .filter((p) => p !== '')
    .sort(naturalCompare);
}

function containerId(name: string, provider: string, folder: string): string {
  return `playlist-${encodeURIComponent([name, provider, folder].map((p) => p.trim().toLowerCase()).join('\u0000'))}`;
}

/** The playlist containers of the items. */
export function groupLibraryPlaylists(items: readonly LibraryItem[], libraryFolder: string): LibraryItem[] {
  interface Group {
    name: string;
    provider: string;
    folder: string;
    items: LibraryItem[];
    /** The first-level folder all items lie in, at least two levels deep (as playlistFolderOf finds it), else null. */
    shared: string | null;
  }
  const groups = new Map<string, Group>();
  const root = rootKey(libraryFolder);
  const rootText = cleanPath(libraryFolder.trim());
  for (const item of items) {
    const name = cleanValue(item.playlist);
    if (name === '') continue;
    const provider = providerWord(item.provider, item.source);
    const parts = partsBelow(item.path, root);
    const first = parts && parts.length >= 2 ? parts[0] : null;
    const folder = first !== null ? `${rootText}/${first}` : parentOf(item.path);
    const key = [name, provider, folder].join('\u0000');
    let group = groups.get(key);
    if (!group) groups.set(key, (group = { name, provider, folder, items: [], shared: first }));
    else if (group.shared !== null && (first === null || first.toLowerCase() !== group.shared.toLowerCase())) group.shared = null;
    group.items.push(item);
  }
  const containers: LibraryItem[] = [];
  for (const group of groups.values()) {
    const ordered = orderPlaylistItems(group.items);
    // The first of the newest, as a sort newest first would have it.
    let newest = group.items[0];
    for (const item of group.items) if (item.addedAt > newest.addedAt) newest = item;
    const root = group.shared === null ? '' : `${rootText}/${group.shared}`;
    const count = group.items.length;
    containers.push({
      ...newest,
      id: containerId(group.name, group.provider, group.folder),
      localName: group.name,
      playlist: group.name,
      type: 'Playlist',
      container: '',
      category: newest.category || group.name,
      favorite: false,
      status: 'present',
      meta: `${count} Einträge`,
      note: `${count} Einträge`,
      tags: ['Playlist'],
      durationSeconds: group.items.reduce((s, i) => s + i.durationSeconds, 0),
      sizeBytes: group.items.reduce((s, i) => s + i.sizeBytes, 0),
      path: root || parentOf(newest.path),
      isPlaylistContainer: true,
      playlistItems: ordered,
      itemCount: count,
      playlistRoot: root,
    });
  }
  return containers;
}

/** Stored records as items (every field present); records without a path are dropped. */
export function restoreLibraryItems(records: readonly Record<string, unknown>[]): LibraryItem[] {
  const out: LibraryItem[] = [];
  records.forEach((r, index) => {
    const path = cleanPath(r.path);
    if (path === '' || r.isPlaylistContainer === true) return;
    const addedAt = str(r.addedAt);
    out.push({
      id: str(r.id) || `${path}-${index}`,
      localName: cleanValue(firstText(r.localName, withoutExtension(baseNameOf(path)))),
      source: str(r.source),
      provider: str(r.provider) || 'local',
      type: libraryItemType(r.type),
      container: str(r.container),
      category: str(r.category),
      favorite: r.favorite === true,
      status: choiceId(LIBRARY_ITEM_STATUSES, r.status, 'present'),
      playlist: rememberedPlaylist(r.playlist),
      meta: str(r.meta),
      addedAt,
      year: addedAt.slice(0, 4),
      tags: Array.isArray(r.tags) ? r.tags.filter((t): t is string => typeof t === 'string') : [],
      note: str(r.note),
      collectionId: str(r.collectionId),
      quality: str(r.quality),
      title: str(r.title),
      artist: str(r.artist),
      album: str(r.album),
      albumArtist: str(r.albumArtist),
      genre: str(r.genre),
      metadataYear: str(r.metadataYear),
      series: str(r.series),
      season: str(r.season),
      episode: str(r.episode),
      episodeLabel: str(r.episodeLabel),
      seasonNumber: num(r.seasonNumber),
      episodeNumber: num(r.episodeNumber),
      durationSeconds: num(r.durationSeconds),
      sizeBytes: num(r.sizeBytes),
      resolution: str(r.resolution),
      path,
      thumbnailPath: firstText(r.thumbnailPath, r.thumbnail),
      thumbnailSignature: str(r.thumbnailSignature),
    });
  });
  return out;
}

/**
 * An item as little as the next start needs of it when the whole record
 * does not fit the page's storage: its path, and what the listing cannot
 * give again (the favourite flag, tags, note, collection, a category,
 * playlist or source of its own, its resolution and an identifier that is
 * not the one a listing makes). Values a listing derives are left out.
 */
export function keptFieldsOf(item: LibraryItem, libraryFolder: string): Record<string, unknown> {
  return keptFieldsBelow(item, rootKey(libraryFolder));
}

function keptFieldsBelow(item: LibraryItem, root: string): Record<string, unknown> {
  const kept: Record<string, unknown> = { path: item.path };
  if (!item.id.startsWith(`${item.path}-`) || !/^\d+$/.test(item.id.slice(item.path.length + 1))) kept.id = item.id;
  if (item.favorite) kept.favorite = true;
  if (item.tags.length > 0) kept.tags = item.tags;
  if (item.note !== '') kept.note = item.note;
  if (item.collectionId !== '') kept.collectionId = item.collectionId;
  const parts = item.category !== '' || item.playlist !== '' ? partsBelow(item.path, root) : null;
  if (item.category !== '' && item.category !== categoryOfParts(item.path, parts)) kept.category = item.category;
  if (item.playlist !== '' && item.playlist !== playlistOfParts(parts)) kept.playlist = item.playlist;
  if (!isLocalSource(item.source) || item.provider !== 'local') {
    kept.source = item.source;
    kept.provider = item.provider;
  }
  if (item.resolution !== '') kept.resolution = item.resolution;
  return kept;
}

/** Whether the user gave an item something of its own (a favourite, tags, a note, a collection). */
export function hasUserFields(item: LibraryItem): boolean {
  return item.favorite || item.tags.length > 0 || item.note !== '' || item.collectionId !== '';
}

/**
 * The stored forms of the library, tried in turn until the page's storage
 * takes one: the whole records, every item as its kept fields, then only
 * the items the user gave something of their own.
 */
export function storedLibraryForms(items: readonly LibraryItem[], libraryFolder: string): StoredLibraryForms {
  const files = () => items.filter((item) => item.isPlaylistContainer !== true);
  const root = rootKey(libraryFolder);
  return {
    items: items.length,
    whole: [() => storedLibraryItems(items), () => files().map((item) => keptFieldsBelow(item, root))],
    partial: [
      () =>
        files()
          .filter(hasUserFields)
          .map((item) => keptFieldsBelow(item, root)),
    ],
  };
}
