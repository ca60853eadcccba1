// What the page recognised in an analysis, the quality offer it applied,
// and the texts the views build from them. Plain functions.

import { cleanValue } from '../state/format';
import { pick, twin } from '../i18n';
import { MEDIA_CARD_TEXTS } from './dialogTexts';
import { linkHostLabel, type PlaylistIntent } from './links';
import {
  capVideoQualitiesAtSource,
  defaultAudioQualities,
  defaultVideoQualities,
  normalizeQualityList,
  pickAvailableVideoQuality,
  shortQualityLabel,
} from './qualityLabels';
import type { AvailableFormats, MediaInfo, PlaylistEntry } from '../bridge/records';

/** The quality offer the option selects show. */
export interface FormatOffer {
  videoQualities: string[];
  audioQualities: string[];
  bestVideo: string;
  bestAudio: string;
  /** The source has no video: only an audio download can work. */
  audioOnly: boolean;
  /** The source has no audio: only a video download can work. */
  videoOnly: boolean;
  /** The longest format id in bytes, 0 when unknown (sent with the jobs and the preview). */
  formatIdBytes: number;
}

export function defaultFormatOffer(): FormatOffer {
  return {
    videoQualities: [...defaultVideoQualities],
    audioQualities: [...defaultAudioQualities],
    bestVideo: 'best',
    bestAudio: 'best',
    audioOnly: false,
    videoOnly: false,
    formatIdBytes: 0,
  };
}

export interface AnalyzedMedia {
  title: string;
  artist: string;
  audioFilenameTitle: string;
  audioFilenameArtist: string;
  uploadDate: string;
  series: string;
  season: string;
  episode: string;
  thumbnail: string;
  seasonNumber: number;
  episodeNumber: number;
  duration: number;
  episodeNumbering: boolean;
  source: string;
  /** The applied offer's best video; "" when there is none. */
  maxVideo: string;
  videoCount: number;
  audioCount: number;
  /** The applied offer's best audio; "" when there is none. */
  bestAudio: string;
  isPlaylist: boolean;
  isYouTubeChannel: boolean;
  skippedLiveCount: number;
  playlist: string;
  playlistIndex: string;
  playlistCount: number;
  entries: PlaylistEntry[];
  resolvedUrl: string;
  playlistIntent: 'playlist' | 'single';
  unsupportedReason: string;
  isLive: boolean;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function isBestLabel(label: string): boolean {
  return label.trim().toLowerCase() === 'best';
}

/** "There is a best video/audio": a label other than the generic "best". */
export function namesQuality(label: string): boolean {
  return label.trim() !== '' && !isBestLabel(label);
}

/** The offer as the page applies it, and the choices that follow from it. */
export function applyFormatOffer(
  offer: Partial<AvailableFormats> | null | undefined,
  current: { videoQuality: string; audioQuality: string },
): { formats: FormatOffer; videoQuality: string; audioQuality: string } {
  const source: Partial<AvailableFormats> = offer ?? {};
  const listed = Array.isArray(source.videoQualities) && source.videoQualities.length > 0 ? source.videoQualities : defaultVideoQualities;
  const bestVideo = text(source.bestVideo).trim() || 'best';
  const bestAudio = text(source.bestAudio).trim() || 'best';
  const videoQualities = capVideoQualitiesAtSource(normalizeQualityList(listed), bestVideo);
  const audioQualities = [...defaultAudioQualities];
  return {
    formats: {
      videoQualities,
      audioQualities,
      bestVideo,
      bestAudio,
      audioOnly: source.audioOnly === true,
      videoOnly: source.videoOnly === true && source.audioOnly !== true,
      formatIdBytes: count(source.formatIdBytes),
    },
    videoQuality: pickAvailableVideoQuality(current.videoQuality, videoQualities),
    audioQuality: audioQualities.includes(current.audioQuality) ? current.audioQuality : audioQualities[0],
  };
}

/** The status after applying an offer on request. */
export function formatsAppliedStatus(formats: FormatOffer, language: string): string {
  let status = 'Quelle analysiert.';
  if (namesQuality(formats.bestVideo)) status += ` Maximal verfügbar: ${shortQualityLabel(formats.bestVideo, language)}.`;
  if (namesQuality(formats.bestAudio)) status += ` Audioquelle: ca. ${formats.bestAudio}.`;
  return status;
}

export interface AnalyzedMediaInput {
  result: Partial<MediaInfo> | undefined;
  /** The link that was analysed (the chosen watch link or the link). */
  analysedLink: string;
  /** The link as entered in the field. */
  enteredLink: string;
  intent: PlaylistIntent;
  formats: FormatOffer | null;
  /** The offer as the back end sent it: what the source itself has. */
  evidence?: AvailableFormats | null;
}

/**
 * How many video and audio qualities the source itself offers: its
 * labelled qualities (the video ones as the options list them, capped at
 * the source's best), else one stream of unknown quality where it has one
 * (a direct media file); none when the back end found no real media. The
 * page's audio list, always the same, says nothing about the source.
 */
export function offeredCounts(formats: FormatOffer | null, evidence: AvailableFormats | null | undefined): { video: number; audio: number } {
  if (evidence?.hasRealMedia !== true) return { video: 0, audio: 0 };
  const labelled = (list: readonly string[] | null | undefined) => new Set((list ?? []).filter((label) => !isBestLabel(label))).size;
  const videoLabelled = labelled(evidence.videoQualities) > 0 ? labelled(formats?.videoQualities) : 0;
  const video = videoLabelled || (evidence.audioOnly === true ? 0 : 1);
  const audio = labelled(evidence.audioQualities) || (evidence.videoOnly === true ? 0 : 1);
  return { video, audio };
}

/** The playlist decision: the user's choice, else the result's own flag. */
export function playlistDecision(intent: PlaylistIntent, result: Partial<MediaInfo> | undefined): boolean {
  if (intent === 'single') return false;
  if (intent === 'playlist') return true;
  return result?.isPlaylist === true;
}

export function buildAnalyzedMedia({ result, analysedLink, enteredLink, intent, formats, evidence }: AnalyzedMediaInput): AnalyzedMedia {
  const r: Partial<MediaInfo> = result ?? {};
  const isPlaylist = playlistDecision(intent, result);
  const entries = Array.isArray(r.entries) ? r.entries : [];
  const offered = offeredCounts(formats, evidence);
  return {
    title: text(r.title).trim() || analysedLink.trim() || enteredLink.trim() || 'Erkannter Inhalt',
    artist: text(r.artist),
    audioFilenameTitle: text(r.audioFilenameTitle),
    audioFilenameArtist: text(r.audioFilenameArtist),
    uploadDate: text(r.uploadDate),
    series: text(r.series),
    season: text(r.season),
    episode: text(r.episode),
    thumbnail: text(r.thumbnail),
    seasonNumber: count(r.seasonNumber),
    episodeNumber: count(r.episodeNumber),
    duration: count(r.duration),
    episodeNumbering: r.episodeNumbering === true,
    source: text(r.source).trim() || linkHostLabel(analysedLink),
    maxVideo: formats?.bestVideo ?? '',
    videoCount: offered.video,
    audioCount: offered.audio,
    bestAudio: formats?.bestAudio ?? '',
    isPlaylist,
    isYouTubeChannel: r.isYouTubeChannel === true,
    skippedLiveCount: count(r.skippedLiveCount),
    playlist: text(r.playlistTitle),
    playlistIndex: '',
    playlistCount: count(r.playlistCount) || entries.length,
    entries,
    resolvedUrl: isPlaylist ? analysedLink : text(r.webpage).trim() || analysedLink,
    // What the enqueue takes as the intent: the decision itself, so a playlist
    // recognised without the question is queued as a playlist too.
    playlistIntent: isPlaylist ? 'playlist' : 'single',
    unsupportedReason: '',
    isLive: false,
  };
}

/**
 * The number of entries the analysis listed when the source announced more
 * (a collection cut short by its service), else null.
 */
export function partlyListed(media: Pick<AnalyzedMedia, 'isPlaylist' | 'playlistCount' | 'entries'>): number | null {
  if (!media.isPlaylist) return null;
  // Without entries the listing has not been read yet (it is, when queued).
  const listed = media.entries.length;
  return listed > 0 && media.playlistCount > listed ? listed : null;
}

/** The status line after a successful analysis. */
export function analysedStatus(media: AnalyzedMedia, language: string): string {
  if (media.isPlaylist) {
    // Both languages are written here: the name is the user's and must not
    // pass the translation's rules, and one entry is "Eintrag", "entry".
    const name = cleanValue(media.playlist) || cleanValue(media.title);
    const listed = partlyListed(media);
    if (listed !== null) {
      const part = MEDIA_CARD_TEXTS.listedEntries(listed, media.playlistCount);
      return twin(`Playlist erkannt: ${name} · ${part.de}`, `Playlist detected: ${name} · ${part.en}`);
    }
    const count = media.playlistCount > 0 ? MEDIA_CARD_TEXTS.entries(media.playlistCount) : { de: '', en: '' };
    return twin(`Playlist erkannt: ${name}${count.de && ` · ${count.de}`}`, `Playlist detected: ${name}${count.en && ` · ${count.en}`}`);
  }
  const title = cleanValue(media.title);
  if (title !== '') {
    return `Quelle analysiert: ${title}${namesQuality(media.maxVideo) ? ` · max ${shortQualityLabel(media.maxVideo, language)}` : ''}`;
  }
  if (namesQuality(media.maxVideo)) return `Quelle analysiert. Maximal verfügbar: ${shortQualityLabel(media.maxVideo, language)}.`;
  return 'Quelle analysiert.';
}

/** Minutes and two-digit seconds, with hours in front from one hour on. */
export function durationText(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

/** A piece of the media card's line; user data is kept apart from the page's own words. */
export interface LinePart {
  text: string;
  userData?: boolean;
}

/** The line under the media card's title, in the page's language. */
export function mediaCardLine(media: AnalyzedMedia, language: string = 'de'): LinePart[] {
  const T = MEDIA_CARD_TEXTS;
  const parts: LinePart[] = [{ text: media.source, userData: true }];
  if (media.isPlaylist) {
    parts.push(
      { text: ' · ' },
      { text: pick(media.isYouTubeChannel ? T.channel : T.playlist, language) },
      { text: ' · ' },
      {
        text: pick(partlyListed(media) !== null ? T.listedTitles(media.entries.length, media.playlistCount) : T.titles(media.playlistCount), language),
      },
    );
  }
  if (namesQuality(media.maxVideo)) parts.push({ text: ' · ' }, { text: pick(T.available(media.maxVideo), language) });
  const length = shownDuration(media);
  if (length > 0) parts.push({ text: ' · ' }, { text: durationText(length) });
  return parts;
}

/**
 * The length the card shows: a playlist's is the sum of its entries' (the
 * result's own duration is its first entry's), left out when an entry's
 * length is unknown or not every entry is listed.
 */
function shownDuration(media: AnalyzedMedia): number {
  if (!media.isPlaylist) return media.duration;
  if (media.entries.length === 0 || media.playlistCount > media.entries.length) return 0;
  let total = 0;
  for (const entry of media.entries) {
    const seconds = typeof entry?.duration === 'number' && Number.isFinite(entry.duration) ? entry.duration : 0;
    if (seconds <= 0) return 0;
    total += seconds;
  }
  return total;
}

/** The media card's chips, or the single hint when none applies, in the page's language. */
export function mediaCardChips(media: AnalyzedMedia, language: string = 'de'): string[] {
  const T = MEDIA_CARD_TEXTS;
  const chips: string[] = [];
  if (media.isPlaylist) {
    const listed = partlyListed(media);
    chips.push(pick(listed !== null ? T.listedEntries(listed, media.playlistCount) : T.entries(media.playlistCount), language));
  }
  if (namesQuality(media.maxVideo)) chips.push(pick(T.max(media.maxVideo), language));
  if (namesQuality(media.bestAudio)) chips.push(pick(T.sourceAudio(media.bestAudio), language));
  if (media.videoCount > 0) chips.push(pick(T.videoOptions(media.videoCount), language));
  if (media.audioCount > 0) chips.push(pick(T.audioOptions(media.audioCount), language));
  return chips.length > 0 ? chips : [pick(T.noChips, language)];
}

/** The entries the title picker offers (and the enqueue takes): those with a page link. */
export function pickerEntries(media: AnalyzedMedia | null): PlaylistEntry[] {
  if (!media?.isPlaylist) return [];
  return media.entries.filter((entry) => text(entry?.webpage).trim() !== '');
}
