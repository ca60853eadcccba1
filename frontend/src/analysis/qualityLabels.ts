// The page's rules for quality lists: cleaning, capping at what the source
// offers, picking the nearest available quality and the display labels.
// Plain functions of their inputs.

import type { AvailableFormats } from '../bridge/records';

export const defaultVideoQualities: readonly string[] = ['best', '2160p', '1440p', '1080p', '720p', '480p', '360p'];
export const defaultAudioQualities: readonly string[] = ['best', '320K', '192K', '128K'];

type Language = 'de' | 'en' | string;

function isBest(label: string): boolean {
  return label.trim().toLowerCase() === 'best';
}

/**
 * The list (or the fallback when the list is not a non-empty list) as
 * trimmed texts, each label once (first spelling, compared without case),
 * with "best" first when it was there.
 */
export function normalizeQualityList(list: unknown, fallback: readonly unknown[] = []): string[] {
  const source = Array.isArray(list) && list.length > 0 ? list : fallback;
  const seen = new Set<string>();
  let hadBest = false;
  const others: string[] = [];
  for (const value of source) {
    if (value === undefined || value === null || value === '') continue;
    const text = String(value).trim();
    if (text === '') continue;
    const key = text.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    if (key === 'best') hadBest = true;
    else others.push(text);
  }
  return hadBest ? ['best', ...others] : others;
}

export interface ParsedQuality {
  height: number;
  fps: number;
}

const QUALITY_PATTERN = /(\d{3,4})(?:p)?(?:.*?(\d{2,3}))?/;

/** Height and frame rate of a label; 0 and 0 for "best", empty or unreadable labels. */
export function parseQualityLabel(label: string): ParsedQuality {
  if (label === '' || isBest(label)) return { height: 0, fps: 0 };
  const match = QUALITY_PATTERN.exec(label);
  if (!match) return { height: 0, fps: 0 };
  return { height: Number(match[1]), fps: match[2] ? Number(match[2]) : 0 };
}

function higher(a: ParsedQuality, b: ParsedQuality): boolean {
  return a.height !== b.height ? a.height > b.height : a.fps > b.fps;
}

/** The list without the labels above the source's best video. */
export function capVideoQualitiesAtSource(list: unknown, bestVideo: string): string[] {
  const cleaned = normalizeQualityList(list, defaultVideoQualities);
  const cap = parseQualityLabel(bestVideo);
  if (cap.height === 0) return cleaned;
  const kept = cleaned.filter((label) => {
    if (isBest(label)) return true;
    const q = parseQualityLabel(label);
    if (q.height === 0 || q.height < cap.height) return true;
    if (q.height > cap.height) return false;
    return !(q.fps > 0 && cap.fps > 0 && q.fps > cap.fps);
  });
  return kept.length > 0 ? kept : cleaned;
}

/** The wanted quality when offered, else the highest offered one not above it. */
export function pickAvailableVideoQuality(want: string, list: unknown): string {
  const cleaned = normalizeQualityList(list, defaultVideoQualities);
  if (want.trim() === '' || isBest(want)) return cleaned[0] ?? 'best';
  if (cleaned.includes(want)) return want;
  const target = parseQualityLabel(want);
  let best: { label: string; q: ParsedQuality } | undefined;
  let highest: { label: string; q: ParsedQuality } | undefined;
  for (const label of cleaned) {
    if (isBest(label)) continue;
    const q = parseQualityLabel(label);
    if (!highest || higher(q, highest.q)) highest = { label, q };
    if ((target.height === 0 || q.height <= target.height) && (!best || higher(q, best.q))) best = { label, q };
  }
  return best?.label ?? highest?.label ?? cleaned[0] ?? want;
}

/** Whether the chosen label is the wanted one, or its frame-rate variant (1080p and 1080p60). */
export function matchesFrameRateVariant(wanted: string, chosen: string, list: unknown): boolean {
  if (!Array.isArray(list) || !list.includes(chosen)) return false;
  if (wanted === chosen) return true;
  const plain = /^([1-9]\d*)p$/.exec(wanted);
  const variant = /^(\d+)p(\d+)$/.exec(chosen);
  return !!plain && !!variant && Number(plain[1]) === Number(variant[1]);
}

/** Whether an offer has something to download in the mode. */
export function hasUsableFormats(formats: Partial<AvailableFormats> | null | undefined, audioMode: boolean): boolean {
  if (!formats || formats.hasRealMedia !== true || formats.sourceError || formats.errorMessage) return false;
  if (audioMode) return true;
  return (formats.videoQualities ?? []).some((label) => typeof label === 'string' && /^\d+p\d*$/.test(label));
}

/**
 * Whether the source is real media with video whose quality no label names
 * (a direct media file): the tool takes it as it is.
 */
export function hasVideoOfUnknownQuality(formats: Partial<AvailableFormats> | null | undefined): boolean {
  if (!formats || formats.hasRealMedia !== true || formats.audioOnly === true || formats.sourceError || formats.errorMessage) return false;
  return !(formats.videoQualities ?? []).some((label) => typeof label === 'string' && /^\d+p\d*$/.test(label));
}

/** Kilobits per second named by a label ("192K"), else 0. */
export function kbpsFromQualityLabel(label: string): number {
  const match = /(?<!\d)(\d{2,4})\s*k/i.exec(label);
  return match ? Number(match[1]) : 0;
}

export function shortQualityLabel(label: unknown, language: Language = 'de'): string {
  const text = typeof label === 'string' ? label : '';
  if (isBest(text)) return language === 'en' ? 'best' : 'beste';
  return text.trim() === '' ? '—' : text;
}

export function longQualityLabel(label: string, language: Language = 'de'): string {
  if (isBest(label)) return language === 'en' ? 'Best available quality' : 'Beste verfügbare Qualität';
  return shortQualityLabel(label, language);
}

/** An audio option with its relation to what the source has. */
export function audioQualityOptionLabel(label: string, sourceBest: string, language: Language = 'de'): string {
  const base = longQualityLabel(label, language);
  const rate = kbpsFromQualityLabel(label);
  const sourceRate = kbpsFromQualityLabel(sourceBest);
  if (rate <= 0 || sourceRate <= 0) return base;
  if (rate > sourceRate) return `${base} · ${language === 'en' ? 'above source' : 'über Quelle'}`;
  if (rate === sourceRate) return `${base} · ${language === 'en' ? 'source' : 'Quelle'}`;
  return base;
}

/** "Audio · Ziel 192K · MP3" and its variants. */
export function audioTargetSummary(quality: unknown, format: unknown, language: Language = 'de'): string {
  const fmt = (typeof format === 'string' ? format : '').trim().toUpperCase() || 'MP3';
  if (fmt === 'WAV') return `Audio · ${fmt}`;
  const q = typeof quality === 'string' ? quality : '';
  if (q.trim() === '' || isBest(q)) return `Audio · ${language === 'en' ? 'best source' : 'beste Quelle'} · ${fmt}`;
  return `Audio · ${language === 'en' ? 'target' : 'Ziel'} ${shortQualityLabel(q, language)} · ${fmt}`;
}
