// What a job is named and tagged from: the analysed item's (or playlist
// entry's) values and the qualities its request carries. The enqueue makes
// each job's request from these, and the file-name preview asks the back
// end for the name of the same values, so the name shown is the name the
// download gets.

import type { AnalyzedMedia } from '../analysis/analyzedMedia';
import { linkHostLabel } from '../analysis/links';
import { playlistDisplayTitle } from '../analysis/playlistTitle';
import { pickAvailableVideoQuality } from '../analysis/qualityLabels';
import type { PlaylistEntry } from '../bridge/records';
import { cleanValue } from '../state/format';
import { cleanFolderSegment } from './folderRules';
import type { JobValues } from './requestFields';

/** One entry (or the single item) as it becomes a job. */
export interface EntryValues extends JobValues {
  sourceErrorRaw?: unknown;
  duration: number;
  playlistIndex: number;
  playlistCount: number;
  episodeNumbering: boolean;
  seasonNumber: number;
  episodeNumber: number;
}

function str(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function num(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
}

function positive(value: unknown): number {
  return typeof value === 'number' && Number.isInteger(value) && value > 0 ? value : 0;
}

/** Numbering of a playlist entry at position p (from 1) of n entries. */
export function entryNumbering(entry: PlaylistEntry, position: number, count: number) {
  const seasonNumber = positive(entry.seasonNumber);
  const episodeNumber = positive(entry.episodeNumber);
  return {
    playlistIndex: positive(entry.playlistIndex) || position,
    playlistCount: positive(entry.playlistCount) || count,
    seasonNumber,
    episodeNumber,
    episodeNumbering: typeof entry.episodeNumbering === 'boolean' ? entry.episodeNumbering : seasonNumber > 0 || episodeNumber > 0,
  };
}

/** The title of a playlist's group of jobs, which its entries' names show as "{playlist}". */
export function playlistGroupTitle(media: Pick<AnalyzedMedia, 'title' | 'playlist' | 'entries'>, compatibility: boolean): string {
  let title = playlistDisplayTitle({ title: media.title, playlistTitle: media.playlist, entries: media.entries });
  if (compatibility) title = cleanFolderSegment(title, 'Playlist', true);
  return cleanValue(title) || 'Playlist';
}

/** A playlist entry at `position` (from 1) of `count`, in the group (the playlist's title) `group`. */
export function playlistEntryValues(entry: PlaylistEntry, position: number, count: number, id: number, group: string, media: AnalyzedMedia): EntryValues {
  const numbering = entryNumbering(entry, position, count);
  const url = str(entry.webpage).trim();
  return {
    jobId: id,
    url,
    title: cleanValue(entry.title) || `Eintrag ${position}`,
    artist: cleanValue(str(entry.artist) || media.artist),
    resolvedAudioTitle: cleanValue(entry.audioFilenameTitle),
    resolvedAudioArtist: cleanValue(entry.audioFilenameArtist),
    source: str(entry.source).trim() || linkHostLabel(url),
    uploadDate: str(entry.uploadDate),
    thumbnail: str(entry.thumbnail) || media.thumbnail,
    duration: num(entry.duration),
    playlistTitle: group,
    series: cleanValue(entry.series),
    season: cleanValue(entry.season),
    episode: cleanValue(entry.episode),
    ...numbering,
    sourceErrorRaw: entry.sourceError,
    analysisValidated: true,
  };
}

/** The single analysed item downloaded from `link`. */
export function singleValues(media: AnalyzedMedia, link: string, id: number): EntryValues {
  return {
    jobId: id,
    url: link,
    title: cleanValue(media.title) || link,
    artist: cleanValue(media.artist),
    resolvedAudioTitle: cleanValue(media.audioFilenameTitle),
    resolvedAudioArtist: cleanValue(media.audioFilenameArtist),
    source: media.source.trim() || linkHostLabel(link),
    uploadDate: media.uploadDate,
    thumbnail: media.thumbnail,
    duration: num(media.duration),
    series: cleanValue(media.series),
    season: cleanValue(media.season),
    episode: cleanValue(media.episode),
    playlistIndex: 0,
    playlistCount: 0,
    episodeNumbering: media.episodeNumbering,
    seasonNumber: num(media.seasonNumber),
    episodeNumber: num(media.episodeNumber),
    analysisValidated: true,
  };
}

/**
 * The qualities a job's request carries: the wanted video quality when the
 * source offers it, else the highest offered one not above it (or the
 * highest offered when nothing is below); the wanted audio
 * quality when offered, else the first offered.
 */
export function requestQualities(
  wanted: { videoQuality: string; audioQuality: string },
  offer: { videoQualities: readonly string[]; audioQualities: readonly string[] },
): { videoQuality: string; audioQuality: string } {
  return {
    videoQuality: pickAvailableVideoQuality(wanted.videoQuality, offer.videoQualities),
    audioQuality: offer.audioQualities.includes(wanted.audioQuality) ? wanted.audioQuality : (offer.audioQualities[0] ?? wanted.audioQuality),
  };
}
