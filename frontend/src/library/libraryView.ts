// What the library page shows: the visible entries for the filters, search
// and sort, the tab counts, the source filter entries and the selection.
import { groupLibraryPlaylists, newestFirst, sourceBucket, type LibraryItem, type SourceBucket } from './libraryItems';
import { searchText } from './libraryFormat';
import { choice, choiceId } from '../state/choices';

export type LibraryTab = 'all' | 'videos' | 'audio' | 'playlists';
// The older words are the labels earlier versions kept as the shown tab.
export const LIBRARY_TABS = [
  choice<LibraryTab>('all', 'Alle', 'All', 'Alle'),
  choice<LibraryTab>('videos', 'Videos', 'Videos', 'Videos'),
  choice<LibraryTab>('audio', 'Audio', 'Audio', 'Audio'),
  choice<LibraryTab>('playlists', 'Playlists', 'Playlists', 'Playlists'),
] as const;
export type LibrarySort = 'newest' | 'title' | 'favorites';
export const LIBRARY_SORTS = [
  choice<LibrarySort>('newest', 'Neueste zuerst', 'Newest first', 'Neueste zuerst'),
  choice<LibrarySort>('title', 'Titel', 'Title', 'Titel'),
  choice<LibrarySort>('favorites', 'Favoriten zuerst', 'Favorites first', 'Favoriten zuerst'),
] as const;
export const SOURCE_FILTERS = ['all', 'youtube', 'ard', 'zdf', 'orf', 'arte'] as const;

export const SOURCE_LABELS: Readonly<Record<string, string>> = {
  youtube: 'YouTube',
  ard: 'ARD',
  zdf: 'ZDF / 3sat',
  orf: 'ORF',
  arte: 'arte',
};

/** A kept tab outside the four is "Alle". */
export function libraryTab(value: unknown): LibraryTab {
  return choiceId(LIBRARY_TABS, value, 'all');
}

/** A kept sort outside the three is the newest first. */
export function librarySort(value: unknown): LibrarySort {
  return choiceId(LIBRARY_SORTS, value, 'newest');
}

export function librarySourceFilter(value: string): string {
  return (SOURCE_FILTERS as readonly string[]).includes(value) ? value : 'all';
}

/** The library is unavailable when a folder is set and its check did not find it. */
export function libraryUnavailable(folder: string, checkState: string): boolean {
  return folder.trim() !== '' && checkState !== 'found';
}

export interface LibraryViewInput {
  items: readonly LibraryItem[];
  libraryFolder: string;
  checkState: string;
  tab: string;
  sourceFilter: string;
  search: string;
  sort: string;
}

export interface LibraryViewResult {
  entries: LibraryItem[];
  counts: Record<LibraryTab, number>;
}

// Made on first use, like the natural order's collator.
let titleCollator: Intl.Collator | undefined;

function sortEntries(list: LibraryItem[], sort: LibrarySort): LibraryItem[] {
  if (sort === 'title') {
    const collator = (titleCollator ??= new Intl.Collator('de'));
    return list.sort((a, b) => collator.compare(a.localName, b.localName));
  }
  if (sort === 'favorites') {
    const favourites = list.filter((i) => i.favorite);
    return favourites.length === 0 ? list : [...favourites, ...list.filter((i) => !i.favorite)];
  }
  return newestFirst(list);
}

/**
 * What the search works on: the files and playlist containers of the source
 * filter, each already in the sort's order. It changes with the listing,
 * the source filter or the sort, not with a typed key: a search keeps the
 * order of what it filters, so no key sorts or groups ten thousand files
 * again.
 */
export interface LibrarySearchBase {
  unavailable: boolean;
  files: LibraryItem[];
  containers: LibraryItem[];
}

export function librarySearchBase(input: Omit<LibraryViewInput, 'tab' | 'search'>): LibrarySearchBase {
  if (libraryUnavailable(input.libraryFolder, input.checkState)) return { unavailable: true, files: [], containers: [] };
  const filter = librarySourceFilter(input.sourceFilter);
  const filtered = filter === 'all' ? [...input.items] : input.items.filter((i) => sourceBucket(i) === filter);
  const containers = groupLibraryPlaylists(filtered, input.libraryFolder);
  const sort = librarySort(input.sort);
  return { unavailable: false, files: sortEntries(filtered, sort), containers: sortEntries(containers, sort) };
}

/** The visible entries and the tab counts of a search over its base. */
export function searchLibrary(base: LibrarySearchBase, tab: string, search: string): LibraryViewResult {
  const counts: Record<LibraryTab, number> = { all: 0, videos: 0, audio: 0, playlists: 0 };
  if (base.unavailable) return { entries: [], counts };
  const q = search.trim().toLowerCase();
  const searched = q === '' ? base.files : base.files.filter((i) => searchText(i).includes(q));
  const searchedContainers = q === '' ? base.containers : base.containers.filter((c) => searchText(c).includes(q));
  // Each tab counts what it shows: the "Alle" tab lists files, the
  // "Playlists" tab their containers, so neither adds in the other's.
  counts.all = searched.length;
  counts.playlists = searchedContainers.length;
  for (const item of searched) {
    if (item.type === 'Video') counts.videos += 1;
    else if (item.type === 'Audio') counts.audio += 1;
  }
  const shown = libraryTab(tab);
  let entries: LibraryItem[];
  if (shown === 'playlists') entries = searchedContainers;
  else if (shown === 'videos' || shown === 'audio') entries = searched.filter((i) => i.type === (shown === 'videos' ? 'Video' : 'Audio'));
  else entries = searched;
  return { entries, counts };
}

/** The visible entries and the tab counts. */
export function libraryView(input: LibraryViewInput): LibraryViewResult {
  return searchLibrary(librarySearchBase(input), input.tab, input.search);
}

/** The source filter entries of the navigation (only buckets with items). */
export function librarySourceEntries(items: readonly LibraryItem[], folder: string, checkState: string) {
  if (libraryUnavailable(folder, checkState)) return [];
  const counts = new Map<SourceBucket, number>();
  for (const item of items) {
    const bucket = sourceBucket(item);
    counts.set(bucket, (counts.get(bucket) ?? 0) + 1);
  }
  return Object.entries(SOURCE_LABELS)
    .map(([id, label]) => ({ id, label, count: counts.get(id as SourceBucket) ?? 0 }))
    .filter((e) => e.count > 0);
}

/** The selected entry: by id among the visible entries, then inside visible containers, else the first. */
/**
 * The selection of an entry the listing has yet to read (a finished job's
 * file opened before the listing saw it): nothing is selected meanwhile,
 * so no other entry stands in for it.
 */
export const AWAITED_ENTRY_PREFIX = 'awaited:';

export function selectedEntry(entries: readonly LibraryItem[], selectedId: string | null): LibraryItem | null {
  if (selectedId?.startsWith(AWAITED_ENTRY_PREFIX)) return null;
  if (selectedId) {
    const direct = entries.find((e) => e.id === selectedId);
    if (direct) return direct;
    for (const e of entries) {
      const inner = e.playlistItems?.find((i) => i.id === selectedId);
      if (inner) return inner;
    }
  }
  return entries[0] ?? null;
}

/** Where a context menu opens: at the pointer kept inside the window, or below the element from the keyboard. */
export function contextMenuPosition(
  pointer: { x: number; y: number } | null,
  element: { left: number; top: number; width: number; height: number },
  menu: { width: number; height: number },
  viewport: { width: number; height: number },
): { x: number; y: number } {
  const margin = 12;
  const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));
  let x: number;
  let y: number;
  if (!pointer || (pointer.x === 0 && pointer.y === 0)) {
    x = element.left + clamp(element.width / 2, 12, 32);
    y = element.top + clamp(element.height - 8, 12, 32);
  } else {
    x = pointer.x;
    y = pointer.y;
  }
  return {
    x: clamp(x, margin, Math.max(margin, viewport.width - menu.width - margin)),
    y: clamp(y, margin, Math.max(margin, viewport.height - menu.height - margin)),
  };
}
