// What the library page shows: the visible entries for the filters, search
// and sort, the tab counts, the source filter entries and the selection.
import { groupLibraryPlaylists, sourceBucket, type LibraryItem, type SourceBucket } from './libraryItems';
import { searchText } from './libraryFormat';

export const LIBRARY_TABS = ['Alle', 'Videos', 'Audio', 'Playlists'] as const;
export type LibraryTab = (typeof LIBRARY_TABS)[number];
export const LIBRARY_SORTS = ['Neueste zuerst', 'Titel', 'Favoriten zuerst'] as const;
export type LibrarySort = (typeof LIBRARY_SORTS)[number];
export const SOURCE_FILTERS = ['all', 'youtube', 'ard', 'zdf', 'orf', 'arte'] as const;

export const SOURCE_LABELS: Readonly<Record<string, string>> = {
  youtube: 'YouTube',
  ard: 'ARD',
  zdf: 'ZDF / 3sat',
  orf: 'ORF',
  arte: 'arte',
};

export function libraryTab(value: string): LibraryTab {
  return (LIBRARY_TABS as readonly string[]).includes(value) ? (value as LibraryTab) : 'Alle';
}

/** A stored sort outside the three is the newest first. */
export function librarySort(value: string): LibrarySort {
  return (LIBRARY_SORTS as readonly string[]).includes(value) ? (value as LibrarySort) : 'Neueste zuerst';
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
  if (sort === 'Titel') {
    const collator = (titleCollator ??= new Intl.Collator('de'));
    return list.sort((a, b) => collator.compare(a.localName, b.localName));
  }
  if (sort === 'Favoriten zuerst') {
    const favourites = list.filter((i) => i.favorite);
    return favourites.length === 0 ? list : [...favourites, ...list.filter((i) => !i.favorite)];
  }
  return list.sort((a, b) => (a.addedAt < b.addedAt ? 1 : a.addedAt > b.addedAt ? -1 : 0));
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
  const counts: Record<LibraryTab, number> = { Alle: 0, Videos: 0, Audio: 0, Playlists: 0 };
  if (base.unavailable) return { entries: [], counts };
  const q = search.trim().toLowerCase();
  const searched = q === '' ? base.files : base.files.filter((i) => searchText(i).includes(q));
  const searchedContainers = q === '' ? base.containers : base.containers.filter((c) => searchText(c).includes(q));
  // Each tab counts what it shows: the "Alle" tab lists files, the
  // "Playlists" tab their containers, so neither adds in the other's.
  counts.Alle = searched.length;
  counts.Playlists = searchedContainers.length;
  for (const item of searched) {
    if (item.type === 'Video') counts.Videos += 1;
    else if (item.type === 'Audio') counts.Audio += 1;
  }
  const shown = libraryTab(tab);
  let entries: LibraryItem[];
  if (shown === 'Playlists') entries = searchedContainers;
  else if (shown === 'Videos' || shown === 'Audio') entries = searched.filter((i) => i.type === (shown === 'Videos' ? 'Video' : 'Audio'));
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
