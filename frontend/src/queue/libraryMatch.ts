// Which entry of the page's library listing a finished job produced, for
// "Öffnen", "Zur Bibliothek" and "Im Ordner": the entry of a file the job
// published, found by its path (a rename in the library carries the job's
// path along). A job without files (a saved queue written before jobs kept
// their files) has no entry: a title says nothing about which file it is.
import { cleanPath, type LibraryItem } from '../library/libraryItems';
import { listedPathOf } from '../library/missingFiles';
import type { QueueJob } from './jobs';

/** Where the listed paths lie: the library folder as set and the root it resolved to. */
export interface ListedFolder {
  folder: string;
  root: string;
}

/**
 * The library entry of the job's file, by path: an entry of status "Fehlt"
 * when the file is gone; none when the listing does not cover its folder
 * or the job names no files.
 */
export function libraryItemOfJob(job: QueueJob, items: readonly LibraryItem[], listed: ListedFolder = { folder: '', root: '' }): LibraryItem | undefined {
  if (!job.files || job.files.length === 0) return undefined;
  const paths = new Set(job.files.map((file) => listedPathOf(file.path, listed.folder, listed.root)));
  return items.find((item) => item.isPlaylistContainer !== true && paths.has(cleanPath(item.path)));
}
