// The files the queue's finished jobs published, held against the library
// listing: a file below the listed library folder that the listing no
// longer has is gone (deleted, moved, trashed). It is shown as a library
// entry of status "Fehlt", which the counts of missing files count, and its
// job's row says so; it never stands in for another file.
import type { DownloadedFile } from '../bridge/records';
import { cleanValue } from '../state/format';
import { baseNameOf, cleanPath, normalizeFolder, withoutExtension, type LibraryItem, type LibraryItemStatus } from './libraryItems';

export const MISSING_STATUS: LibraryItemStatus = 'missing';

/** Whether the entry stands for a file that is gone: nothing to play or rename, only its folder to show. */
export function isMissing(item: Pick<LibraryItem, 'status'>): boolean {
  return item.status === MISSING_STATUS;
}

const AUDIO_EXTENSION = /\.(?:mp3|m4a|opus|wav|flac|aac|ogg)$/iu;

/**
 * A job's path as the listing answers it: below the resolved root when the
 * job wrote through the folder as the user set it (a link to it).
 */
export function listedPathOf(path: string, listedFolder: string, listedRoot: string): string {
  const file = cleanPath(path);
  const folder = normalizeFolder(listedFolder);
  const root = normalizeFolder(listedRoot);
  if (folder !== '' && root !== '' && folder !== root && file.startsWith(`${folder}/`)) {
    return root + file.slice(folder.length);
  }
  return file;
}

/** Whether a path lies below the folder. */
function below(path: string, folder: string): boolean {
  return folder !== '' && path.startsWith(`${folder}/`);
}

/** The entries of the files that lie below the listed library folder and are not listed. */
export function missingFileItems(
  files: readonly (readonly DownloadedFile[])[],
  listed: (path: string) => boolean,
  listedFolder: string,
  listedRoot: string,
): LibraryItem[] {
  const root = normalizeFolder(listedRoot);
  if (root === '') return [];
  const out: LibraryItem[] = [];
  const seen = new Set<string>();
  for (const group of files) {
    for (const file of group) {
      const path = listedPathOf(file.path, listedFolder, listedRoot);
      if (!below(path, root) || seen.has(path) || listed(path)) continue;
      seen.add(path);
      out.push(missingItem(path));
    }
  }
  return out;
}

function missingItem(path: string): LibraryItem {
  return {
    id: `missing:${path}`,
    localName: cleanValue(withoutExtension(baseNameOf(path))),
    source: '',
    provider: 'local',
    type: AUDIO_EXTENSION.test(path) ? 'Audio' : 'Video',
    container: '',
    category: '',
    favorite: false,
    status: MISSING_STATUS,
    playlist: '',
    meta: '',
    addedAt: '',
    year: '',
    tags: [],
    note: '',
    collectionId: '',
    quality: '',
    title: '',
    artist: '',
    album: '',
    albumArtist: '',
    genre: '',
    metadataYear: '',
    series: '',
    season: '',
    episode: '',
    episodeLabel: '',
    seasonNumber: 0,
    episodeNumber: 0,
    durationSeconds: 0,
    sizeBytes: 0,
    resolution: '',
    path,
    thumbnailPath: '',
    thumbnailSignature: '',
  };
}
