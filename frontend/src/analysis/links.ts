// Link rules of the analysis views: the local check before any call, the
// playlist question of a watch link that names a playlist, and the host a
// media item is shown under.

import type { LinkRefusal } from '../bridge/records';
import { twins, type Twin } from '../i18n';
import { providerOfSource } from './sourceErrors';

/** The video platform's hosts (host names without a leading "www."). */
export const PLATFORM_HOSTS = {
  main: 'youtube.com',
  mobile: 'm.youtube.com',
  music: 'music.youtube.com',
  embed: 'youtube-nocookie.com',
  short: 'youtu.be',
} as const;

const PLATFORM_WATCH_URL = 'https://www.youtube.com/watch';
/** The field's placeholder: a watch link of the platform. */
export const LINK_PLACEHOLDER = 'https://www.youtube.com/watch?v=…';

const VIDEO_ID = /^[A-Za-z0-9_-]{11}$/;
const ID_PATH_PREFIXES = new Set(['shorts', 'live', 'embed']);
const ID_QUERY_HOSTS: ReadonlySet<string> = new Set([PLATFORM_HOSTS.main, PLATFORM_HOSTS.mobile, PLATFORM_HOSTS.music, PLATFORM_HOSTS.embed]);

// The reasons the page's own check gives and the back end sends beside a
// refusal (whose kind the page goes by); the page shows each in its own
// words below.
export const REASON_LIVE = 'Live-Streams werden derzeit nicht unterstützt. Bitte versuchen Sie es nach Ende des Streams erneut.';
export const REASON_INVALID = 'Der eingegebene Link ist ungültig. Bitte prüfen Sie die Adresse und versuchen Sie es erneut.';

export type UnsupportedKind = 'live' | 'invalid' | 'drm' | 'unavailable';

/** What the page shows for each kind: the program says "du" throughout, with an English twin. */
export const REASON_TEXTS: Readonly<Record<UnsupportedKind, Twin>> = {
  live: twins(
    'Live-Streams werden derzeit nicht unterstützt. Bitte versuche es nach Ende des Streams erneut.',
    'Live streams are not supported at the moment. Please try again after the stream has ended.',
  ),
  invalid: twins(
    'Der eingegebene Link ist ungültig. Bitte prüfe die Adresse und versuche es erneut.',
    'The link you entered is not valid. Please check the address and try again.',
  ),
  drm: twins('DRM-geschützter Inhalt erkannt. Download kann nicht ausgeführt werden.', 'DRM-protected content detected. The download cannot be carried out.'),
  unavailable: twins(
    'Dieses Video ist nicht mehr verfügbar. Bitte prüfe den Link oder versuche es mit einem anderen Inhalt erneut.',
    'This video is no longer available. Please check the link or try again with other content.',
  ),
};

/** The words for a refusal: the page's own for its kind, else the reason as it came. */
export function refusalDisplay(kind: UnsupportedKind | LinkRefusal | null | undefined, reason: string): Twin {
  if (kind) return REASON_TEXTS[kind];
  const value = reason.trim();
  return { de: value, en: value };
}

/** The same in German, for the status line. */
export function refusalText(kind: UnsupportedKind | LinkRefusal | null | undefined, reason: string): string {
  return refusalDisplay(kind, reason).de;
}

function parseWebLink(link: string): URL | null {
  try {
    const url = new URL(link.trim());
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
    return url.hostname === '' ? null : url;
  } catch {
    return null;
  }
}

function bareHost(url: URL): string {
  return url.hostname.toLowerCase().replace(/^www\./, '');
}

function pathSegments(url: URL): string[] {
  return url.pathname.split('/').filter((segment) => segment !== '');
}

/**
 * The local check before any call: the invalid reason for a link no call
 * could serve, else "". A blank link passes (the caller handles it). A link
 * that is no web address is refused; so is a broken video id of the video
 * platform, unless the link also names a playlist: the back end decides
 * what it can make of that one (it analyses the playlist).
 */
export function checkLinkSyntax(link: string): string {
  const text = link.trim();
  if (text === '') return '';
  const url = parseWebLink(text);
  if (!url) return REASON_INVALID;
  if ((url.searchParams.get('list') ?? '').trim() !== '') return '';
  const host = bareHost(url);
  const segments = pathSegments(url);
  if (host === PLATFORM_HOSTS.short) {
    if (segments.length > 0 && !VIDEO_ID.test(segments[0])) return REASON_INVALID;
    return '';
  }
  if (ID_QUERY_HOSTS.has(host)) {
    const v = url.searchParams.get('v');
    if (v !== null && !VIDEO_ID.test(v)) return REASON_INVALID;
    if (segments.length > 1 && ID_PATH_PREFIXES.has(segments[0].toLowerCase()) && !VIDEO_ID.test(segments[1])) {
      return REASON_INVALID;
    }
  }
  return '';
}

export type PlaylistIntent = 'playlist' | 'single' | 'auto';

/** The two links the playlist question offers for a watch link that also names a playlist. */
export interface PlaylistQuestion {
  playlistLink: string;
  singleLink: string;
}

function watchLink(videoId: string, listId?: string): string {
  const query = new URLSearchParams({ v: videoId });
  if (listId !== undefined) query.set('list', listId);
  return `${PLATFORM_WATCH_URL}?${query.toString()}`;
}

/**
 * For a link of the video platform that carries both a playlist and a
 * video id, the watch links with and without the playlist; otherwise null
 * (the link is analysed as it is, with the intent "auto").
 */
export function playlistQuestionFor(link: string): PlaylistQuestion | null {
  const text = link.trim();
  if (text === '' || providerOfSource(text) !== 'youtube') return null;
  const url = parseWebLink(text);
  if (!url) return null;
  const listId = (url.searchParams.get('list') ?? '').trim();
  const videoId = bareHost(url) === PLATFORM_HOSTS.short ? url.pathname.trim().replace(/^\/+|\/+$/g, '') : (url.searchParams.get('v') ?? '').trim();
  if (listId === '' || videoId === '') return null;
  // A broken video id names no video to choose: the link goes as it is
  // and the back end answers its playlist.
  if (!VIDEO_ID.test(videoId)) return null;
  return { playlistLink: watchLink(videoId, listId), singleLink: watchLink(videoId) };
}

/** The source of a link without a host; stored and compared in German, shown in the page's language. */
export const NO_HOST_SOURCE = twins('Direktdownload', 'Direct download');

/** The host a link is shown under: without a leading "www.", "Direktdownload" when it does not parse. */
export function linkHostLabel(link: string): string {
  const text = link.trim();
  try {
    const host = new URL(text).hostname.replace(/^www\./i, '');
    return host === '' ? NO_HOST_SOURCE.de : host;
  } catch {
    return NO_HOST_SOURCE.de;
  }
}

/** A source as shown: a host as it is, the stand-in for none in the page's language. */
export function sourceDisplay(source: string, language: string): string {
  return source === NO_HOST_SOURCE.de && language === 'en' ? NO_HOST_SOURCE.en : source;
}
