// The analysis records as the back end sends them to the page (camelCase
// JSON; optional fields are left out when empty).

/** A classified source failure. */
export interface SourceErrorInfo {
  code: string;
  source?: string;
  title?: string;
  message?: string;
  technicalDetails?: string;
  retryable?: boolean;
  autoRetryable?: boolean;
}

/** The quality offer of one item. Lists are null when the answer carries an error. */
export interface AvailableFormats {
  videoQualities?: string[] | null;
  audioQualities?: string[] | null;
  bestVideo?: string;
  bestAudio?: string;
  hasRealMedia?: boolean;
  /** Every format declares that it has no video (a podcast episode, an audio-only manifest). */
  audioOnly?: boolean;
  errorMessage?: string;
  sourceError?: SourceErrorInfo;
}

/** One entry of a playlist, channel or collection. */
export interface PlaylistEntry {
  title?: string;
  artist?: string;
  audioFilenameTitle?: string;
  audioFilenameArtist?: string;
  uploadDate?: string;
  bestVideo?: string;
  bestAudio?: string;
  source?: string;
  webpage?: string;
  thumbnail?: string;
  duration?: number;
  series?: string;
  season?: string;
  episode?: string;
  seasonNumber?: number;
  episodeNumber?: number;
  playlistIndex?: number;
  playlistCount?: number;
  episodeNumbering?: boolean;
  sourceError?: SourceErrorInfo;
}

/** The analysis result of one link. */
export interface MediaInfo {
  title?: string;
  artist?: string;
  audioFilenameTitle?: string;
  audioFilenameArtist?: string;
  uploadDate?: string;
  album?: string;
  series?: string;
  season?: string;
  episode?: string;
  seasonNumber?: number;
  episodeNumber?: number;
  episodeNumbering?: boolean;
  source?: string;
  webpage?: string;
  extractor?: string;
  thumbnail?: string;
  duration?: number;
  isPlaylist?: boolean;
  playlistTitle?: string;
  playlistCount?: number;
  isYouTubeChannel?: boolean;
  skippedLiveCount?: number;
  entries?: PlaylistEntry[];
  formats?: AvailableFormats;
  isLive?: boolean;
  unsupportedReason?: string;
  sourceError?: SourceErrorInfo;
}
