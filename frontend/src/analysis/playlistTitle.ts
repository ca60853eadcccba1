// The title a playlist is shown and filed under: the best-cased of the
// playlist's own title and the media title, with the platform's
// lower-case "mix - …" titles rebuilt from the first entry.

import { cleanValue } from '../state/format';

export interface PlaylistTitleSource {
  canonicalPlaylistTitle?: string;
  playlistTitle?: string;
  playlist?: string;
  title?: string;
  entries?: ReadonlyArray<{ title?: string }>;
}

const ASCII_UPPER = /[A-Z]/g;
const MIX_PREFIX = /^mix\s*[-–—]\s*/u;

/** Higher for better casing: mixed case beats lower case, and capitals count. */
export function titleCaseScore(text: string): number {
  if (text === '') return 0;
  const lower = text.toLowerCase();
  let score = text !== lower ? 2 : -4;
  if (text === text.toUpperCase() && text !== lower) score -= 1;
  return score + (text.match(ASCII_UPPER)?.length ?? 0);
}

function entryTitle(entries: PlaylistTitleSource['entries']): string {
  for (const entry of entries ?? []) {
    const title = cleanValue(entry?.title);
    if (title === '') continue;
    return title
      .replace(/\s*[|｜]\s*/gu, ' ')
      .replace(/\s+/gu, ' ')
      .replace(/\s*—\s*/gu, ' — ')
      .trim();
  }
  return '';
}

function mixKey(text: string): string {
  return text
    .toLowerCase()
    .replace(MIX_PREFIX, '')
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();
}

export function playlistDisplayTitle(media: PlaylistTitleSource): string {
  const own = cleanValue(media.canonicalPlaylistTitle) || cleanValue(media.playlistTitle) || cleanValue(media.playlist);
  const title = cleanValue(media.title);
  let kept = own || title;
  if (own !== '' && title !== '' && title.toLowerCase() === own.toLowerCase() && titleCaseScore(title) > titleCaseScore(own)) {
    kept = title;
  }
  const fromEntry = entryTitle(media.entries);
  if (kept !== '' && fromEntry !== '' && kept === kept.toLowerCase() && MIX_PREFIX.test(kept)) {
    const keptKey = mixKey(kept);
    const entryKey = mixKey(fromEntry);
    if (keptKey !== '' && entryKey !== '' && (keptKey.includes(entryKey) || entryKey.includes(keptKey))) {
      const rebuilt = `Mix - ${fromEntry}`;
      if (titleCaseScore(rebuilt) > titleCaseScore(kept)) return rebuilt;
    }
  }
  return kept || fromEntry || 'Playlist';
}
