// Which entry of the page's library listing a finished job produced, for
// "Im Ordner" and "Zur Bibliothek".
import { cleanValue } from '../frame/format';
import { cleanPath, parentOf, type LibraryItem } from '../library/libraryItems';
import type { QueueJob } from './jobs';

const MEDIA_EXTENSION = /\.(?:mp4|mkv|webm|avi|mov|m4v|mp3|m4a|opus|wav|flac|aac|ogg)$/iu;

function nameKey(value: unknown): string {
  return cleanValue(typeof value === 'string' ? value.replace(MEDIA_EXTENSION, '') : '').toLowerCase();
}

function str(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The first library entry that matches the job's title, folder and playlist. */
export function libraryItemOfJob(job: QueueJob, items: readonly LibraryItem[]): LibraryItem | undefined {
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
