// The start page's view of the library: the card's state and counts, the
// newest files, and the request for their missing pictures.
import type { DashboardThumbnail } from '../bridge/records';
import type { LibraryItem } from './libraryItems';
import { isMissing } from './missingFiles';
import type { LibrarySummaryCounts } from './libraryStore';

export type LibraryCardState = 'unselected' | 'checking' | 'unavailable' | 'loading' | 'available';

export function libraryCardState(folder: string, checkState: string, loading: boolean): LibraryCardState {
  if (folder.trim() === '') return 'unselected';
  if (checkState === 'unknown' || checkState === 'checking') return 'checking';
  if (checkState !== 'found') return 'unavailable';
  return loading ? 'loading' : 'available';
}

type PathKind = 'drive' | 'unc' | 'posix';

/** An absolute path in one spelling, else null (relative paths and "." or ".." parts are refused). */
export function absolutePath(path: string): { kind: PathKind; text: string } | null {
  const p = path.trim().replace(/\\/g, '/');
  let kind: PathKind;
  if (/^[a-z]:\//i.test(p)) kind = 'drive';
  else if (p.startsWith('//')) kind = 'unc';
  else if (p.startsWith('/')) kind = 'posix';
  else return null;
  const parts = p.split('/').filter((part) => part !== '');
  if (parts.some((part) => part === '.' || part === '..')) return null;
  const joined = parts.join('/');
  const text = kind === 'unc' ? `//${joined}`.toLowerCase() : kind === 'drive' ? joined.toLowerCase() : `/${joined}`;
  return { kind, text };
}

/** True when the path lies strictly below the folder (both absolute and of the same kind). */
export function liesBelow(path: string, folder: string): boolean {
  const p = absolutePath(path);
  const f = absolutePath(folder);
  if (!p || !f || p.kind !== f.kind) return false;
  const root = f.text.endsWith('/') ? f.text : `${f.text}/`;
  return p.text.startsWith(root) && p.text.length > root.length;
}

export interface LibraryCounts {
  videos: number;
  audio: number;
  files: number;
  /** The queue's files the listing lacks (counted in the other three too). */
  missing: number;
}

/**
 * The counts of the library below the folder: of the listed items, or,
 * while the page holds only the newest files, the back end's counts of
 * the listing; the queue's files the listing lacks count in either case,
 * as the library page lists them.
 */
export function libraryCounts(library: { items: readonly LibraryItem[]; summary?: LibrarySummaryCounts | null }, folder: string): LibraryCounts {
  const summary = library.summary ?? null;
  const counts = { videos: summary?.videos ?? 0, audio: summary?.audio ?? 0, files: summary?.files ?? 0, missing: 0 };
  for (const item of library.items) {
    const missing = isMissing(item);
    if ((summary && !missing) || item.isPlaylistContainer || !liesBelow(item.path, folder)) continue;
    counts.files += 1;
    if (missing) counts.missing += 1;
    if (item.type === 'Video') counts.videos += 1;
    else if (item.type === 'Audio') counts.audio += 1;
  }
  return counts;
}

/** The entries of the library as the footer and the settings count them: the listed files and the missing ones. */
export function libraryEntryCount(library: { items: readonly LibraryItem[]; summary?: LibrarySummaryCounts | null }): number {
  return library.summary ? library.summary.files + library.items.filter(isMissing).length : library.items.length;
}

/** The three newest files. */
export function recentFiles(items: readonly LibraryItem[]): LibraryItem[] {
  return items
    .filter((i) => i.path !== '' && !i.isPlaylistContainer && !isMissing(i))
    .sort((a, b) => (a.addedAt < b.addedAt ? 1 : a.addedAt > b.addedAt ? -1 : 0))
    .slice(0, 3);
}

/** A folder or path as the picture request compares it. */
export function requestPath(path: string): string {
  const p = path.trim().replace(/\\/g, '/').replace(/\/+$/, '');
  return /^[a-z]:/i.test(p) || p.startsWith('//') ? p.toLowerCase() : p;
}

export interface ThumbnailRequest {
  folder: string;
  paths: string[];
  /** Changes whenever the folder or a requested file's picture could have changed. */
  key: string;
}

/** The pictures to ask for in full: recent files below the folder, at most three. */
export function thumbnailRequest(folder: string, recent: readonly LibraryItem[]): ThumbnailRequest | null {
  const root = requestPath(folder);
  if (root === '') return null;
  const taken = new Set<string>();
  const picked: LibraryItem[] = [];
  for (const item of recent) {
    if (picked.length >= 3) break;
    if (item.isPlaylistContainer || !liesBelow(item.path, folder)) continue;
    const key = requestPath(item.path);
    if (taken.has(key)) continue;
    taken.add(key);
    picked.push(item);
  }
  if (picked.length === 0) return null;
  return {
    folder,
    paths: picked.map((i) => i.path),
    key: JSON.stringify([root, picked.map((i) => [requestPath(i.path), i.thumbnailPath, i.addedAt, i.sizeBytes])]),
  };
}

const DATA_URL = /^data:image\/(?:jpeg|png|webp);base64,[a-z0-9+/]+=*$/i;

/** The answered pictures by request path: only requested paths with a well-formed image data URL. */
export function acceptedThumbnails(request: ThumbnailRequest, answer: unknown): Map<string, string> {
  const wanted = new Set(request.paths.map(requestPath));
  const out = new Map<string, string>();
  if (!Array.isArray(answer)) return out;
  for (const entry of answer as Partial<DashboardThumbnail>[]) {
    if (!entry || typeof entry.path !== 'string' || typeof entry.thumbnailData !== 'string') continue;
    const key = requestPath(entry.path);
    if (wanted.has(key) && DATA_URL.test(entry.thumbnailData)) out.set(key, entry.thumbnailData);
  }
  return out;
}
