// What a job's DownloadRequest takes from the download settings, and the
// older-Mac MP4 option's rule (shown and sent only on macOS, in video mode,
// for MP4).

import type { DownloadRequest } from '../bridge/records';
import { hasOlderMacOption, type Platform } from '../state/platform';
import type { UiState } from '../state/uiState';
import { sentPattern } from './namePattern';

export type DownloadSettings = Pick<
  UiState,
  | 'isAudioMode'
  | 'videoFormat'
  | 'audioFormat'
  | 'mp4OlderMacCompatibility'
  | 'pattern'
  | 'selectedConflictRule'
  | 'playlistOrderNumbering'
  | 'filenameArtist'
  | 'filenameQuality'
  | 'filenameCompatibilityFilter'
  | 'filenameCustomPattern'
>;

/** Whether the older-Mac checkbox shows (and the request carries the flag). */
export function olderMacOptionApplies(platform: Platform, audio: boolean, videoFormat: string): boolean {
  const format = videoFormat.trim().toLowerCase();
  return hasOlderMacOption(platform) && !audio && (format === '' || format === 'mp4');
}

/** The job's own values (Part of the enqueue); every text is already cleaned. */
export interface JobValues {
  jobId: number;
  url: string;
  title?: string;
  artist?: string;
  source?: string;
  uploadDate?: string;
  resolvedAudioTitle?: string;
  resolvedAudioArtist?: string;
  thumbnail?: string;
  playlistTitle?: string;
  playlistIndex?: number;
  playlistCount?: number;
  episodeNumbering?: boolean;
  series?: string;
  season?: string;
  episode?: string;
  seasonNumber?: number;
  episodeNumber?: number;
  channelAppend?: boolean;
  analysisValidated: boolean;
  formatIdBytes?: number;
}

function put<K extends keyof DownloadRequest>(request: DownloadRequest, key: K, value: DownloadRequest[K] | undefined): void {
  if (value === undefined || value === '' || value === 0 || value === false) return;
  request[key] = value;
}

/** The request of one job: the settings, the job's folder and qualities, and its own values. */
export function buildDownloadRequest(
  settings: DownloadSettings,
  platform: Platform,
  job: JobValues,
  folder: string,
  videoQuality: string,
  audioQuality: string,
): DownloadRequest {
  const audio = settings.isAudioMode;
  const request: DownloadRequest = {
    jobId: job.jobId,
    url: job.url,
    targetDir: folder,
    mode: audio ? 'audio' : 'video',
    videoQuality,
    videoFormat: settings.videoFormat,
    audioFormat: settings.audioFormat,
    audioQuality,
    pattern: sentPattern(settings),
    conflictRule: settings.selectedConflictRule,
    filenameOptionsEnabled: true,
  };
  put(request, 'title', job.title);
  put(request, 'artist', job.artist);
  put(request, 'source', job.source);
  put(request, 'uploadDate', job.uploadDate);
  put(request, 'resolvedAudioTitle', job.resolvedAudioTitle);
  put(request, 'resolvedAudioArtist', job.resolvedAudioArtist);
  put(request, 'thumbnail', job.thumbnail);
  put(request, 'analysisValidated', job.analysisValidated);
  if (olderMacOptionApplies(platform, audio, settings.videoFormat)) {
    request.mp4OlderMacCompatibility = settings.mp4OlderMacCompatibility !== false;
  }
  put(request, 'channelAppend', job.channelAppend);
  put(request, 'playlistTitle', job.playlistTitle);
  put(request, 'playlistOrderNumbering', settings.playlistOrderNumbering);
  put(request, 'playlistIndex', job.playlistIndex);
  put(request, 'playlistCount', job.playlistCount);
  put(request, 'episodeNumbering', job.episodeNumbering);
  put(request, 'series', job.series);
  put(request, 'season', job.season);
  put(request, 'episode', job.episode);
  put(request, 'seasonNumber', job.seasonNumber);
  put(request, 'episodeNumber', job.episodeNumber);
  put(request, 'filenameArtist', settings.filenameArtist);
  put(request, 'filenameQuality', settings.filenameQuality);
  put(request, 'filenameCompatibilityFilter', settings.filenameCompatibilityFilter);
  put(request, 'filenameCustomPattern', settings.filenameCustomPattern);
  put(request, 'formatIdBytes', job.formatIdBytes);
  return request;
}
