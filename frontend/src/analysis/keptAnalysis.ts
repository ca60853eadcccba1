// The check of an analysis the page kept across the end of its process (see
// state/keptView.ts). The kept text comes back from the window as plain
// JSON, so every field is checked before the page uses it; each table below
// is typed by its record, so a field added to a record and not checked here
// does not compile.
import { LINK_REFUSAL_WORDS, SOURCE_ERROR_CODE_WORDS, type AvailableFormats, type PlaylistEntry, type SourceErrorInfo } from '../bridge/records';
import type { KeptAnalysis } from './analysisController';
import type { AnalyzedMedia, FormatOffer } from './analyzedMedia';

type Check<T> = (value: unknown) => value is T;
/** A check for every field of T, optional ones included. */
type FieldChecks<T> = { readonly [K in keyof T]-?: Check<T[K]> };

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const text: Check<string> = (value): value is string => typeof value === 'string';
const number: Check<number> = (value): value is number => typeof value === 'number' && Number.isFinite(value);
const integer: Check<number> = (value): value is number => Number.isInteger(value);
const flag: Check<boolean> = (value): value is boolean => typeof value === 'boolean';

function wordOf<W extends string>(words: readonly W[]): Check<W> {
  return (value): value is W => typeof value === 'string' && words.some((word) => word === value);
}
function optional<T>(check: Check<T>): Check<T | undefined> {
  return (value): value is T | undefined => value === undefined || check(value);
}
function nullable<T>(check: Check<T>): Check<T | null> {
  return (value): value is T | null => value === null || check(value);
}
function listOf<T>(check: Check<T>): Check<T[]> {
  return (value): value is T[] => Array.isArray(value) && value.every(check);
}
function recordOf<T>(fields: FieldChecks<T>): Check<T> {
  return (value): value is T => {
    if (!isObject(value)) return false;
    for (const key in fields) {
      if (!fields[key](value[key])) return false;
    }
    return true;
  };
}

const isSourceErrorInfo = recordOf<SourceErrorInfo>({
  code: wordOf(SOURCE_ERROR_CODE_WORDS),
  source: optional(text),
  title: optional(text),
  message: optional(text),
  technicalDetails: optional(text),
  retryable: optional(flag),
  autoRetryable: optional(flag),
});

const isPlaylistEntry = recordOf<PlaylistEntry>({
  title: text,
  artist: optional(text),
  audioFilenameTitle: optional(text),
  audioFilenameArtist: optional(text),
  uploadDate: optional(text),
  bestVideo: optional(text),
  bestAudio: optional(text),
  source: text,
  webpage: optional(text),
  thumbnail: optional(text),
  duration: optional(number),
  series: optional(text),
  season: optional(text),
  episode: optional(text),
  seasonNumber: optional(number),
  episodeNumber: optional(number),
  playlistIndex: optional(number),
  playlistCount: optional(number),
  episodeNumbering: flag,
  sourceError: optional(isSourceErrorInfo),
});

const isAnalyzedMedia = recordOf<AnalyzedMedia>({
  title: text,
  artist: text,
  audioFilenameTitle: text,
  audioFilenameArtist: text,
  uploadDate: text,
  series: text,
  season: text,
  episode: text,
  thumbnail: text,
  seasonNumber: number,
  episodeNumber: number,
  duration: number,
  episodeNumbering: flag,
  source: text,
  maxVideo: text,
  videoCount: number,
  audioCount: number,
  bestAudio: text,
  isPlaylist: flag,
  isYouTubeChannel: flag,
  skippedLiveCount: number,
  playlist: text,
  playlistIndex: text,
  playlistCount: number,
  entries: listOf(isPlaylistEntry),
  resolvedUrl: text,
  playlistIntent: wordOf(['playlist', 'single'] as const),
  unsupportedReason: text,
  isLive: flag,
});

const isFormatOffer = recordOf<FormatOffer>({
  videoQualities: listOf(text),
  audioQualities: listOf(text),
  bestVideo: text,
  bestAudio: text,
  audioOnly: flag,
  videoOnly: flag,
  formatIdBytes: number,
});

const isAvailableFormats = recordOf<AvailableFormats>({
  videoQualities: nullable(listOf(text)),
  audioQualities: nullable(listOf(text)),
  bestVideo: optional(text),
  bestAudio: optional(text),
  hasRealMedia: optional(flag),
  audioOnly: optional(flag),
  videoOnly: optional(flag),
  formatIdBytes: optional(number),
  errorMessage: optional(text),
  refusal: optional(wordOf(LINK_REFUSAL_WORDS)),
  sourceError: optional(isSourceErrorInfo),
});

/** Whether a kept value is a whole analysis the page can show again. */
export const isKeptAnalysis = recordOf<KeptAnalysis>({
  media: isAnalyzedMedia,
  formats: isFormatOffer,
  formatEvidence: nullable(isAvailableFormats),
  excludedEntries: listOf(integer),
});
