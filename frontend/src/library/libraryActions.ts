// The library page's actions on files and playlist folders. The operations
// are looked up on the back end at the time of the call; a missing one gives
// the action's failure text. Each answers the status line text (German; the
// frame translates it).
import { callOptional, hasOptional } from './libraryStore';
import { cleanText, playlistItemPaths, type LibraryItem } from './libraryItems';

// Methods of the library operations; they are not in the typed map so the
// page keeps working against a back end that does not offer them yet.
export const LIBRARY_OPERATIONS = {
  openFile: 'OpenLibraryFile',
  openPath: 'OpenPath',
  showPath: 'ShowPathInFolder',
  showItem: 'ShowItemInFolder',
  playPlaylist: 'PlayLibraryPlaylist',
  deleteFile: 'DeleteLibraryFile',
  deletePlaylist: 'DeleteLibraryPlaylist',
  previewFileRename: 'PreviewLibraryFileRename',
  renameFile: 'RenameLibraryFile',
  previewContainerRename: 'PreviewLibraryContainerRename',
  renameContainer: 'RenameLibraryContainer',
} as const;

function message(error: unknown): string {
  if (error instanceof Error) return error.message.trim();
  return typeof error === 'string' ? error.trim() : '';
}

async function run(method: string, args: unknown[], fallback: string): Promise<{ ok: true } | { ok: false; text: string }> {
  if (!hasOptional(method)) return { ok: false, text: fallback };
  try {
    await callOptional(method, ...args);
    return { ok: true };
  } catch (error) {
    return { ok: false, text: message(error) || fallback };
  }
}

const nameOf = (item: LibraryItem) => cleanText(item.localName);

function parentFolder(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut > 0 ? path.slice(0, cut) : path;
}

export const ACTION_TEXTS = {
  openFileFailed: 'Datei konnte nicht geöffnet werden.',
  openFolderFailed: 'Playlist-Ordner konnte nicht geöffnet werden.',
  folderFailed: 'Ordner konnte nicht geöffnet werden.',
  noMedia: 'Für diese Playlist wurden keine lokalen Medien gefunden.',
  noPlayback: 'Playlist-Wiedergabe ist nicht verfügbar.',
  playFailed: 'Playlist konnte nicht gestartet werden.',
  onlyPlaylists: 'Nur Playlist-Sammlungen können als Wiedergabeliste gestartet werden.',
  deletePlaylistFailed: 'Playlist konnte nicht gelöscht werden.',
  deleteFileFailed: 'Datei konnte nicht gelöscht werden.',
};

export async function openItem(item: LibraryItem): Promise<string> {
  if (item.isPlaylistContainer) {
    const r = await run(LIBRARY_OPERATIONS.openPath, [item.playlistRoot || item.path], ACTION_TEXTS.openFolderFailed);
    return r.ok ? `Playlist-Ordner geöffnet: ${nameOf(item)}` : r.text;
  }
  const r = await run(LIBRARY_OPERATIONS.openFile, [item.path], ACTION_TEXTS.openFileFailed);
  return r.ok ? `Datei geöffnet: ${nameOf(item)}` : r.text;
}

export async function showItemInFolder(item: LibraryItem): Promise<string> {
  const reveal = hasOptional(LIBRARY_OPERATIONS.showPath)
    ? LIBRARY_OPERATIONS.showPath
    : hasOptional(LIBRARY_OPERATIONS.showItem)
      ? LIBRARY_OPERATIONS.showItem
      : '';
  if (reveal) {
    const r = await run(reveal, [item.path], ACTION_TEXTS.folderFailed);
    if (r.ok) {
      return item.isPlaylistContainer ? `Playlist-Ordner im Explorer markiert: ${nameOf(item)}` : `Im Explorer angezeigt: ${nameOf(item)}`;
    }
  }
  const r = await run(LIBRARY_OPERATIONS.openPath, [parentFolder(item.path)], ACTION_TEXTS.folderFailed);
  if (r.ok) return reveal ? `Übergeordneter Ordner geöffnet: ${nameOf(item)}` : `Ordner geöffnet: ${nameOf(item)}`;
  return r.text;
}

export async function playPlaylist(item: LibraryItem): Promise<string> {
  if (!item.isPlaylistContainer) return ACTION_TEXTS.onlyPlaylists;
  const paths = playlistItemPaths(item);
  if (paths.length === 0) return ACTION_TEXTS.noMedia;
  if (!hasOptional(LIBRARY_OPERATIONS.playPlaylist)) return ACTION_TEXTS.noPlayback;
  const name = nameOf(item) || 'Playlist';
  const r = await run(LIBRARY_OPERATIONS.playPlaylist, [paths, name], ACTION_TEXTS.playFailed);
  return r.ok ? `Playlist gestartet: ${name}` : r.text;
}

/** Deletes to the trash; answers the status text and the paths that are gone. */
export async function deleteItem(item: LibraryItem, libraryFolder: string): Promise<{ text: string; removed: string[] }> {
  if (item.isPlaylistContainer) {
    const paths = playlistItemPaths(item);
    const r = await run(LIBRARY_OPERATIONS.deletePlaylist, [paths, item.playlistRoot ?? '', libraryFolder], ACTION_TEXTS.deletePlaylistFailed);
    return r.ok ? { text: `Playlist gelöscht: ${nameOf(item)}`, removed: paths } : { text: r.text, removed: [] };
  }
  const r = await run(LIBRARY_OPERATIONS.deleteFile, [item.path], ACTION_TEXTS.deleteFileFailed);
  return r.ok ? { text: `Datei gelöscht: ${nameOf(item)}`, removed: [item.path] } : { text: r.text, removed: [] };
}
