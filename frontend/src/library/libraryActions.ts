// The library page's actions on files and playlist folders. A method the
// back end lacks gives the action's failure text, never a success. Each
// answers the status line text (German; the frame translates it).
import { errorMessage } from '../state/checks';
import type { MethodArgs, MethodName } from '../bridge/methods';
import { revealInFileManager } from '../bridge/reveal';
import { bridgeErrorDetails, call, hasMethod } from '../bridge/runtime';
import { parentOf, playlistItemPaths, type LibraryItem } from './libraryItems';
import { cleanValue } from '../state/format';

async function run<M extends MethodName>(
  method: M,
  args: MethodArgs<M>,
  fallback: string,
): Promise<{ ok: true } | { ok: false; text: string; details: string }> {
  if (!hasMethod(method)) return { ok: false, text: fallback, details: '' };
  try {
    await call(method, ...args);
    return { ok: true };
  } catch (error) {
    return { ok: false, text: errorMessage(error).trim() || fallback, details: bridgeErrorDetails(error) };
  }
}

const nameOf = (item: LibraryItem) => cleanValue(item.localName);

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
    const r = await run('OpenPath', [item.playlistRoot || item.path], ACTION_TEXTS.openFolderFailed);
    return r.ok ? `Playlist-Ordner geöffnet: ${nameOf(item)}` : r.text;
  }
  const r = await run('OpenLibraryFile', [item.path], ACTION_TEXTS.openFileFailed);
  return r.ok ? `Datei geöffnet: ${nameOf(item)}` : r.text;
}

export async function showItemInFolder(item: LibraryItem): Promise<string> {
  const reveal = await revealInFileManager(item.path);
  if (reveal === 'shown') {
    return item.isPlaylistContainer ? `Playlist-Ordner im Explorer markiert: ${nameOf(item)}` : `Im Explorer angezeigt: ${nameOf(item)}`;
  }
  const r = await run('OpenPath', [parentOf(item.path)], ACTION_TEXTS.folderFailed);
  if (r.ok) return reveal === 'failed' ? `Übergeordneter Ordner geöffnet: ${nameOf(item)}` : `Ordner geöffnet: ${nameOf(item)}`;
  return r.text;
}

/** A missing file's folder: the file itself cannot be shown, the folder it was in can. */
export async function openMissingItemFolder(item: LibraryItem): Promise<string> {
  const r = await run('OpenPath', [parentOf(item.path)], ACTION_TEXTS.folderFailed);
  return r.ok ? `Ordner geöffnet: ${nameOf(item)}` : r.text;
}

export const removedFromListText = (item: LibraryItem) => `Aus der Liste entfernt: ${nameOf(item)}`;

export async function playPlaylist(item: LibraryItem): Promise<string> {
  if (!item.isPlaylistContainer) return ACTION_TEXTS.onlyPlaylists;
  const paths = playlistItemPaths(item);
  if (paths.length === 0) return ACTION_TEXTS.noMedia;
  if (!hasMethod('PlayLibraryPlaylist')) return ACTION_TEXTS.noPlayback;
  const name = nameOf(item) || 'Playlist';
  const r = await run('PlayLibraryPlaylist', [paths, name], ACTION_TEXTS.playFailed);
  return r.ok ? `Playlist gestartet: ${name}` : r.text;
}

/** A delete's outcome: the status text, the paths that are gone, and a failure's system text for its details. */
export interface DeleteOutcome {
  ok: boolean;
  text: string;
  details: string;
  removed: string[];
}

/** Deletes to the trash. */
export async function deleteItem(item: LibraryItem, libraryFolder: string): Promise<DeleteOutcome> {
  if (item.isPlaylistContainer) {
    const paths = playlistItemPaths(item);
    const r = await run('DeleteLibraryPlaylist', [paths, item.playlistRoot ?? '', libraryFolder], ACTION_TEXTS.deletePlaylistFailed);
    return r.ok ? { ok: true, text: `Playlist gelöscht: ${nameOf(item)}`, details: '', removed: paths } : { ...r, removed: [] };
  }
  const r = await run('DeleteLibraryFile', [item.path], ACTION_TEXTS.deleteFileFailed);
  return r.ok ? { ok: true, text: `Datei gelöscht: ${nameOf(item)}`, details: '', removed: [item.path] } : { ...r, removed: [] };
}
