// What a job's DownloadRequest takes from the download settings, and the
// older-Mac MP4 option's rule (shown and sent only on macOS, in video mode,
// for MP4).

import type { DownloadRequest } from '../bridge/records';
import { hasOlderMacOption, type Platform } from '../state/platform';
import { PRESET_REQUEST_FLAGS, type PresetSettingKey } from '../state/presets';
import type { UiState } from '../state/uiState';
import { sentPattern } from './namePattern';

/**
 * The download settings a request takes: the mode, the preset fields' own
 * settings but the qualities (each job has its own), and the older-Mac flag.
 */
export type DownloadSettings = Pick<
  UiState,
  'isAudioMode' | 'mp4OlderMacCompatibility' | Exclude<PresetSettingKey, 'videoQuality' | 'audioQuality' | 'selectedFolderRule'>
>;

/** Whether the older-Mac checkbox shows (and the request carries the flag). */
export function olderMacOptionApplies(platform: Platform, audio: boolean, videoFormat: string): boolean {
  const format = videoFormat.trim().toLowerCase();
  return hasOlderMacOption(platform) && !audio && (format === '' || format === 'mp4');
}

/**
 * What a job's request takes from the job itself (its item's texts, its
 * place in a playlist, its numbering), beside its id, link and whether the
 * analysis validated it. Each is sent only when it says something.
 */
const JOB_REQUEST_FIELDS = [
  'title',
  'artist',
  'source',
  'uploadDate',
  'resolvedAudioTitle',
  'resolvedAudioArtist',
  'thumbnail',
  'channelAppend',
  'playlistTitle',
  'playlistIndex',
  'playlistCount',
  'episodeNumbering',
  'series',
  'season',
  'episode',
  'seasonNumber',
  'episodeNumber',
  'formatIdBytes',
] as const satisfies readonly (keyof DownloadRequest)[];

/** The job's own values, as the enqueue made them; every text is already cleaned. */
export type JobValues = Required<Pick<DownloadRequest, 'jobId' | 'url' | 'analysisValidated'>> & Pick<DownloadRequest, (typeof JOB_REQUEST_FIELDS)[number]>;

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
  for (const key of JOB_REQUEST_FIELDS) put(request, key, job[key]);
  put(request, 'analysisValidated', job.analysisValidated);
  if (olderMacOptionApplies(platform, audio, settings.videoFormat)) {
    request.mp4OlderMacCompatibility = settings.mp4OlderMacCompatibility !== false;
  }
  for (const key of PRESET_REQUEST_FLAGS) put(request, key, settings[key]);
  return request;
}
