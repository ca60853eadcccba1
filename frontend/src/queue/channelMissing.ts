// "Nur fehlende Titel ergänzen" for a channel of the video platform: which
// of its videos the target folder (by its inventory) and the queue lack.

import type { ChannelInventoryAnswer, ChannelVariant, DownloadRequest } from '../bridge/records';
import { twins } from '../i18n';
import { PLATFORM_HOSTS } from '../analysis/links';
import { normalizeFolder } from '../library/libraryItems';

export const CHANNEL_TEXTS = {
  scanning: twins('Dateien im Zielordner werden geprüft …', 'Checking files in the destination folder…'),
  nothingMissing: twins(
    'Alle ausgewählten Titel sind für dieses Ziel bereits vorhanden oder eingeplant.',
    'All selected titles are already present or queued for this destination.',
  ),
  failed: twins('Der Zielordner konnte nicht abgeglichen werden.', 'Could not check the destination folder.'),
} as const;

/** "3 fehlende Titel wurden zur Warteschleife hinzugefügt." and its English twin. */
export function addedMissingText(count: number): { de: string; en: string } {
  return twins(
    `${count} fehlende${count === 1 ? 'r Titel wurde' : ' Titel wurden'} zur Warteschleife hinzugefügt.`,
    `Added to queue: ${count} missing ${count === 1 ? 'title' : 'titles'}.`,
  );
}

const VIDEO_ID = /^[A-Za-z0-9_-]{11}$/;
const WATCH_HOSTS = new Set([PLATFORM_HOSTS.main, `www.${PLATFORM_HOSTS.main}`, PLATFORM_HOSTS.mobile, PLATFORM_HOSTS.music]);

/** The platform's video id of a link, or "" when it names none. */
export function channelVideoIdOf(link: unknown): string {
  let url: URL;
  try {
    url = new URL(typeof link === 'string' ? link.trim() : '');
  } catch {
    return '';
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.username !== '' || url.password !== '') return '';
  const host = url.hostname.toLowerCase();
  let id = '';
  if (host === PLATFORM_HOSTS.short) id = url.pathname.slice(1);
  else if (WATCH_HOSTS.has(host)) {
    if (url.pathname === '/watch') id = url.searchParams.get('v') ?? '';
    else if (url.pathname.startsWith('/shorts/')) id = url.pathname.slice('/shorts/'.length);
  }
  return VIDEO_ID.test(id) ? id : '';
}

export function variantKey(v: ChannelVariant): string {
  return JSON.stringify([v.id, v.mode, v.format.toLowerCase(), v.quality.toLowerCase()]);
}

export function requestVariant(
  request: Pick<DownloadRequest, 'url' | 'mode' | 'audioFormat' | 'audioQuality' | 'videoFormat' | 'videoQuality'>,
): ChannelVariant {
  const audio = request.mode === 'audio';
  return {
    id: channelVideoIdOf(request.url),
    mode: request.mode ?? '',
    format: (audio ? request.audioFormat : request.videoFormat) ?? '',
    quality: (audio ? request.audioQuality : request.videoQuality) ?? '',
  };
}

const ACTIVE = new Set(['waiting', 'loading', 'processing', 'paused']);

export interface ChannelEntry {
  url: string;
  playlistIndex: number;
  playlistCount: number;
}

/**
 * The entries the folder and the queue lack, in order, without repeats.
 * Fails on a malformed inventory and on an entry without a video id.
 */
export function filterMissingChannelEntries<E extends ChannelEntry>(
  entries: readonly E[],
  inventory: unknown,
  jobs: ReadonlyArray<{ status: string; request?: DownloadRequest }>,
  template: DownloadRequest,
): E[] {
  const inv = inventory as Partial<ChannelInventoryAnswer> | null;
  if (!inv || !Array.isArray(inv.variants) || typeof inv.lastTrack !== 'number' || !Number.isInteger(inv.lastTrack) || inv.lastTrack < 0) {
    throw new Error('Invalid channel inventory');
  }
  const known = new Set(inv.variants.map((v) => variantKey({ id: v.id ?? '', mode: v.mode ?? '', format: v.format ?? '', quality: v.quality ?? '' })));
  let lastTrack = inv.lastTrack;
  const folder = normalizeFolder(template.targetDir ?? '');
  for (const job of jobs) {
    const request = job.request;
    if (!request || !ACTIVE.has(job.status) || normalizeFolder(request.targetDir ?? '') !== folder) continue;
    known.add(variantKey(requestVariant(request)));
    if (request.playlistOrderNumbering && request.playlistIndex !== undefined) lastTrack = Math.max(lastTrack, request.playlistIndex);
  }
  const base = requestVariant(template);
  const kept: E[] = [];
  for (const entry of entries) {
    const id = channelVideoIdOf(entry.url);
    if (!id) throw new Error('Invalid YouTube video ID');
    const key = variantKey({ ...base, id });
    if (known.has(key)) continue;
    known.add(key);
    kept.push(entry);
  }
  if (!template.playlistOrderNumbering) return kept;
  return kept.map((entry, i) => ({ ...entry, playlistIndex: lastTrack + i + 1, playlistCount: lastTrack + kept.length }));
}
