// The library page's actions on files and playlist folders. A method the
// back end lacks gives the action's failure text, never a success. Each
// answers the status line text (German; the frame translates it) and, for
// a failure, the system's own text behind it for its details.
import { errorMessage } from '../state/checks';
import type { MethodArgs, MethodName } from '../bridge/methods';
import { revealInFileManager } from '../bridge/reveal';
import { bridgeErrorDetails, call, hasMethod } from '../bridge/runtime';
import { parentOf, playlistItemPaths, type LibraryItem } from './libraryItems';
import { cleanValue } from '../state/format';
import type { StatusMessage } from '../state/statusLine';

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

/** A text of ours without details. */
const said = (text: string): StatusMessage => ({ text, details: '' });

/** A failure's text and the system's own text behind it. */
const failed = (r: { text: string; details: string }): StatusMessage => ({ text: r.text, details: r.details });

export async function openItem(item: LibraryItem): Promise<StatusMessage> {
  if (item.isPlaylistContainer) {
    const r = await run('OpenPath', [item.playlistRoot || item.path], ACTION_TEXTS.openFolderFailed);
    return r.ok ? said(`Playlist-Ordner geöffnet: ${nameOf(item)}`) : failed(r);
  }
  const r = await run('OpenLibraryFile', [item.path], ACTION_TEXTS.openFileFailed);
  return r.ok ? said(`Datei geöffnet: ${nameOf(item)}`) : failed(r);
}

export async function showItemInFolder(item: LibraryItem): Promise<StatusMessage> {
  const reveal = await revealInFileManager(item.path);
  if (reveal === 'shown') {
    return said(item.isPlaylistContainer ? `Playlist-Ordner im Explorer markiert: ${nameOf(item)}` : `Im Explorer angezeigt: ${nameOf(item)}`);
  }
  const r = await run('OpenPath', [parentOf(item.path)], ACTION_TEXTS.folderFailed);
  if (r.ok) return said(reveal === 'failed' ? `Übergeordneter Ordner geöffnet: ${nameOf(item)}` : `Ordner geöffnet: ${nameOf(item)}`);
  return failed(r);
}

/** A missing file's folder: the file itself cannot be shown, the folder it was in can. */
export async function openMissingItemFolder(item: LibraryItem): Promise<StatusMessage> {
  const r = await run('OpenPath', [parentOf(item.path)], ACTION_TEXTS.folderFailed);
  return r.ok ? said(`Ordner geöffnet: ${nameOf(item)}`) : failed(r);
}

export const removedFromListText = (item: LibraryItem) => `Aus der Liste entfernt: ${nameOf(item)}`;

export async function playPlaylist(item: LibraryItem): Promise<StatusMessage> {
  if (!item.isPlaylistContainer) return said(ACTION_TEXTS.onlyPlaylists);
  const paths = playlistItemPaths(item);
  if (paths.length === 0) return said(ACTION_TEXTS.noMedia);
  if (!hasMethod('PlayLibraryPlaylist')) return said(ACTION_TEXTS.noPlayback);
  const name = nameOf(item) || 'Playlist';
  const r = await run('PlayLibraryPlaylist', [paths, name], ACTION_TEXTS.playFailed);
  return r.ok ? said(`Playlist gestartet: ${name}`) : failed(r);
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
