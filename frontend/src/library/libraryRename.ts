// The back end's side of a rename: the preview of a new name and the rename
// itself, for a media file or a playlist folder. A method the back end lacks
// is a failure with the rename's failure text.
import type { LibraryContainerRenamePreview, LibraryContainerRenameResult, LibraryFileRenamePreview, LibraryFileRenameResult } from '../bridge/records';
import { call, hasMethod } from '../bridge/runtime';
import type { LibraryItem } from './libraryItems';

export const RENAME_FAILED = {
  container: 'Playlist/Sammlung konnte nicht umbenannt werden.',
  file: 'Datei konnte nicht umbenannt werden.',
};

export const RENAME_BLOCKED = 'Die Playlist oder Sammlung kann während eines laufenden Downloads in diesem Ordner nicht umbenannt werden.';

export type RenamePreview = LibraryFileRenamePreview | LibraryContainerRenamePreview;

export type RenameAnswer = { container: false; result: LibraryFileRenameResult } | { container: true; result: LibraryContainerRenameResult };

export function renameFailedText(item: LibraryItem): string {
  return item.isPlaylistContainer ? RENAME_FAILED.container : RENAME_FAILED.file;
}

/** The back end's preview of the new name; rejects with the failure text when it has none. */
export function previewRename(item: LibraryItem, libraryRoot: string, name: string): Promise<RenamePreview> {
  const method = item.isPlaylistContainer ? 'PreviewLibraryContainerRename' : 'PreviewLibraryFileRename';
  if (!hasMethod(method)) return Promise.reject(new Error(renameFailedText(item)));
  return item.isPlaylistContainer
    ? call('PreviewLibraryContainerRename', { path: item.path, libraryRoot, newName: name })
    : call('PreviewLibraryFileRename', { path: item.path, libraryRoot, newBaseName: name });
}

/** Renames on disk; rejects with the back end's text, else the failure text. */
export async function renameOnDisk(item: LibraryItem, libraryRoot: string, name: string): Promise<RenameAnswer> {
  const method = item.isPlaylistContainer ? 'RenameLibraryContainer' : 'RenameLibraryFile';
  if (!hasMethod(method)) throw new Error(renameFailedText(item));
  return item.isPlaylistContainer
    ? { container: true, result: await call('RenameLibraryContainer', { path: item.path, libraryRoot, newName: name }) }
    : { container: false, result: await call('RenameLibraryFile', { path: item.path, libraryRoot, newBaseName: name }) };
}
