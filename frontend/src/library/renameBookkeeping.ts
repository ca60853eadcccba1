// The rename bookkeeping of the library: after the back end renamed a file
// or a playlist folder, the listed items and the queue's jobs follow the new
// paths and names without waiting for the next listing.
import type { DownloadedFile, LibraryContainerRenameEntryResult, LibraryContainerRenameResult, LibraryFileRenameResult } from '../bridge/records';
import { baseNameOf, cleanPath, normalizeFolder, parentOf, withoutExtension, type LibraryItem } from './libraryItems';
import { listedPathOf } from './missingFiles';

/** What a file rename answered: the paths at least, the rest where present. */
export type FileRenameResult = Pick<LibraryFileRenameResult, 'oldPath' | 'newPath'> & Partial<LibraryFileRenameResult>;

/** What a folder rename answered; the paths at least. */
export type ContainerRenameResult = Pick<LibraryContainerRenameResult, 'oldPath' | 'newPath'> & Partial<LibraryContainerRenameResult>;

const samePath = (a: string, b: string) => normalizeFolder(a) === normalizeFolder(b);

/** The path with an old folder prefix replaced by the new one; null when it is not below. */
function rewritePrefix(path: string, oldRoot: string, newRoot: string): string | null {
  const p = cleanPath(path);
  const np = normalizeFolder(p);
  const no = normalizeFolder(oldRoot);
  if (np === no) return cleanPath(newRoot);
  if (np.startsWith(`${no}/`)) return `${cleanPath(newRoot)}${p.slice(no.length)}`;
  return null;
}

export function applyLibraryFileRename(items: readonly LibraryItem[], result: FileRenameResult): LibraryItem[] {
  return items.map((item) => {
    if (!samePath(item.path, result.oldPath)) return item;
    const thumbnailPath = result.thumbnailPath ?? '';
    return {
      ...item,
      localName: result.baseName || withoutExtension(baseNameOf(result.newPath)),
      path: cleanPath(result.newPath),
      thumbnailPath,
      thumbnailSignature: thumbnailPath !== '' ? item.thumbnailSignature : '',
      status: 'present',
    };
  });
}

export function applyLibraryContainerRename(items: readonly LibraryItem[], result: ContainerRenameResult): LibraryItem[] {
  const entries = new Map<string, LibraryContainerRenameEntryResult>();
  for (const entry of result.entries ?? []) entries.set(normalizeFolder(entry.oldPath), entry);
  const newTitle = result.title || result.name || '';
  return items.map((item) => {
    const entry = entries.get(normalizeFolder(item.path));
    const rewritten = rewritePrefix(item.path, result.oldPath, result.newPath);
    if (!entry && rewritten === null) return item;
    const playlist = newTitle || entry?.album || item.playlist;
    const thumbnailPath =
      entry?.thumbnailPath ?? (item.thumbnailPath ? (rewritePrefix(item.thumbnailPath, result.oldPath, result.newPath) ?? item.thumbnailPath) : '');
    return {
      ...item,
      path: entry?.newPath ? cleanPath(entry.newPath) : (rewritten ?? item.path),
      playlist,
      album: entry?.album ?? item.album,
      series: entry?.series ?? item.series,
      category: item.category === item.playlist ? playlist : item.category,
      thumbnailPath,
      thumbnailSignature: thumbnailPath ? item.thumbnailSignature : '',
      status: 'present',
    };
  });
}

/** A queue job as the library reads and rewrites it. */
export interface LibraryQueueJob {
  id: string | number;
  status?: string;
  folder?: string;
  group?: string;
  playlist?: string;
  series?: string;
  request?: { targetDir?: string; playlistTitle?: string; series?: string };
}

function renameMappings(result: ContainerRenameResult, containerPath?: string): Array<[string, string]> {
  const name = result.name || result.title || baseNameOf(result.newPath);
  const maps: Array<[string, string]> = [[result.oldPath, result.newPath]];
  if (containerPath && !samePath(containerPath, result.oldPath)) maps.push([containerPath, `${parentOf(containerPath)}/${name}`]);
  return maps;
}

const atOrBelow = (path: string | undefined, root: string) => !!path && rewritePrefix(path, root, root) !== null;

/** True when a job writes at or below one of the folders. */
export function jobTouchesFolders(job: LibraryQueueJob, folders: readonly string[]): boolean {
  return folders.some((f) => atOrBelow(job.folder, f) || atOrBelow(job.request?.targetDir, f));
}

/** Queue jobs after a folder rename: folders, group, playlist and series follow the new name. */
export function applyContainerRenameToJobs<J extends LibraryQueueJob>(jobs: readonly J[], result: ContainerRenameResult, containerPath?: string): J[] {
  const maps = renameMappings(result, containerPath);
  const newName = result.name || result.title || baseNameOf(result.newPath);
  const oldName = baseNameOf(result.oldPath);
  return jobs.map((job) => {
    const map = maps.find(([from]) => atOrBelow(job.folder, from) || atOrBelow(job.request?.targetDir, from));
    if (!map) return job;
    const [from, to] = map;
    const rewrite = (p?: string) => (p ? (rewritePrefix(p, from, to) ?? p) : p);
    const series = job.series && job.series.toLowerCase() === oldName.toLowerCase() ? newName : job.series;
    const next: J = { ...job, folder: rewrite(job.folder), group: newName, playlist: newName, series };
    if (job.request) {
      const reqSeries = job.request.series && job.request.series.toLowerCase() === oldName.toLowerCase() ? newName : job.request.series;
      next.request = { ...job.request, targetDir: rewrite(job.request.targetDir), playlistTitle: newName, series: reqSeries };
    }
    return next;
  });
}

/** Where a rename moved a file (given with its paths as the listing answers them); null when it did not move it. */
export type RenamedFile = (file: DownloadedFile) => DownloadedFile | null;

const withPicture = (path: string, thumbnailPath: string | undefined): DownloadedFile =>
  thumbnailPath ? { path: cleanPath(path), thumbnailPath } : { path: cleanPath(path) };

/** The file a file rename moved; its picture is the one the rename answered (a picture of the old name went with it). */
export function fileRenameMove(result: FileRenameResult): RenamedFile {
  return (file) => (samePath(file.path, result.oldPath) ? withPicture(result.newPath, result.thumbnailPath) : null);
}

/** The files a folder rename moved: those it names, and every other one below the folder; pictures below it follow. */
export function containerRenameMove(result: ContainerRenameResult): RenamedFile {
  const entries = new Map<string, LibraryContainerRenameEntryResult>();
  for (const entry of result.entries ?? []) entries.set(normalizeFolder(entry.oldPath), entry);
  const follow = (p: string | undefined) => (p ? (rewritePrefix(p, result.oldPath, result.newPath) ?? p) : undefined);
  return (file) => {
    const entry = entries.get(normalizeFolder(file.path));
    if (entry?.newPath) return withPicture(entry.newPath, entry.thumbnailPath ?? follow(file.thumbnailPath));
    const moved = rewritePrefix(file.path, result.oldPath, result.newPath);
    return moved === null ? null : withPicture(moved, follow(file.thumbnailPath));
  };
}

/** Where the listed paths lie: the library folder as set and the root the listing resolved it to. */
export interface ListedPlace {
  folder: string;
  root: string;
}

/**
 * The queue's finished jobs after a rename: each file the rename moved is
 * held by its new path (in the form the listing answers), its picture with
 * it. A job none of whose files moved stays the same object, its list of
 * files too.
 */
export function applyRenameToJobFiles<J extends { files?: DownloadedFile[] }>(jobs: readonly J[], move: RenamedFile, listed: ListedPlace): J[] {
  return jobs.map((job) => {
    const files = job.files;
    if (!files || files.length === 0) return job;
    let changed = false;
    const next = files.map((file) => {
      const asListed: DownloadedFile = { path: listedPathOf(file.path, listed.folder, listed.root) };
      if (file.thumbnailPath) asListed.thumbnailPath = listedPathOf(file.thumbnailPath, listed.folder, listed.root);
      const moved = move(asListed);
      if (!moved) return file;
      changed = true;
      return moved;
    });
    return changed ? { ...job, files: next } : job;
  });
}
