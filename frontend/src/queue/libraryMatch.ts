// Which entry of the page's library listing a finished job produced, for
// "Öffnen", "Zur Bibliothek" and "Im Ordner": the entry of a file the job
// published, found by its path. A job restored from a saved queue written
// before jobs kept their files is matched by its title as it always was.
import { cleanValue } from '../state/format';
import { cleanPath, parentOf, type LibraryItem } from '../library/libraryItems';
import { listedPathOf } from '../library/missingFiles';
import type { QueueJob } from './jobs';

const MEDIA_EXTENSION = /\.(?:mp4|mkv|webm|avi|mov|m4v|mp3|m4a|opus|wav|flac|aac|ogg)$/iu;

function nameKey(value: unknown): string {
  return cleanValue(typeof value === 'string' ? value.replace(MEDIA_EXTENSION, '') : '').toLowerCase();
}

function str(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** Where the listed paths lie: the library folder as set and the root it resolved to. */
export interface ListedFolder {
  folder: string;
  root: string;
}

/**
 * The library entry of the job's file: by path when the job names its
 * files (an entry of status "Fehlt" when the file is gone; none when the
 * listing does not cover its folder), else the first entry that matches the
 * job's title, folder and playlist.
 */
export function libraryItemOfJob(job: QueueJob, items: readonly LibraryItem[], listed: ListedFolder = { folder: '', root: '' }): LibraryItem | undefined {
  if (job.files && job.files.length > 0) {
    const paths = new Set(job.files.map((file) => listedPathOf(file.path, listed.folder, listed.root)));
    return items.find((item) => item.isPlaylistContainer !== true && paths.has(cleanPath(item.path)));
  }
  return itemOfTitle(job, items);
}

function itemOfTitle(job: QueueJob, items: readonly LibraryItem[]): LibraryItem | undefined {
  const title = nameKey(job.title);
  if (title === '') return undefined;
  const folder = (job.folder || job.request?.targetDir || '').trim();
  const playlist = cleanValue(job.playlist);
  return items.find((item) => {
    const name = nameKey(item.localName);
    if (name === '' || !(name === title || name.includes(title) || title.includes(name))) return false;
    if (folder !== '') {
      const path = str(item.path);
      const itemFolder = item.isPlaylistContainer === true ? cleanPath(path) : parentOf(path);
      if (itemFolder !== cleanPath(folder)) return false;
    }
    const itemPlaylist = cleanValue(item.playlist);
    return playlist === '' || itemPlaylist === '' || playlist === itemPlaylist;
  });
}
