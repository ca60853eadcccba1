import { describe, expect, it } from 'vitest';
import {
  audioQualityOptionLabel,
  audioTargetSummary,
  capVideoQualitiesAtSource,
  hasUsableFormats,
  kbpsFromQualityLabel,
  longQualityLabel,
  matchesFrameRateVariant,
  normalizeQualityList,
  parseQualityLabel,
  pickAvailableVideoQuality,
  shortQualityLabel,
} from './qualityLabels';

const DEFAULT_VIDEO = ['best', '2160p', '1440p', '1080p', '720p', '480p', '360p'];

describe('quality lists', () => {
  it.each([
    [[' best ', '1080p', 'BEST', ' 720p ', '', null, '1080P'], [], ['best', '1080p', '720p']],
    [['720p', '1080p'], [], ['720p', '1080p']],
    [[], ['best', '480p'], ['best', '480p']],
    ['1080p', ['best'], ['best']],
    [undefined, undefined, []],
    [[0, 720], [], ['0', '720']],
  ])('normalizeQualityList(%j, %j) is %j', (list, fallback, want) => {
    expect(normalizeQualityList(list, fallback as unknown[] | undefined)).toEqual(want);
  });

  it.each([
    ['best', 0, 0],
    ['', 0, 0],
    ['1080p', 1080, 0],
    ['1080p60', 1080, 60],
    ['720p50', 720, 50],
    ['2160', 2160, 0],
    ['hd', 0, 0],
  ])('parseQualityLabel(%j) is %i at %i', (label, height, fps) => {
    expect(parseQualityLabel(label)).toEqual({ height, fps });
  });

  it.each([
    [['best', '2160p', '1080p'], '1080p', ['best', '1080p']],
    [['best', '1080p', 'BEST', ' 720p ', ''], '720p', ['best', '720p']],
    [['best', '1080p60', '1080p', '720p'], '1080p', ['best', '1080p60', '1080p', '720p']],
    [['best', '1080p60', '1080p30', '720p'], '1080p30', ['best', '1080p30', '720p']],
    [['best', 'audio', '4320p'], '1080p', ['best', 'audio']],
    [['4320p'], '1080p', ['4320p']],
    [[], '1080p', ['best', '1080p', '720p', '480p', '360p']],
    [['best', '2160p'], 'best', ['best', '2160p']],
  ])('capVideoQualitiesAtSource(%j, %j) is %j', (list, bestVideo, want) => {
    expect(capVideoQualitiesAtSource(list, bestVideo)).toEqual(want);
  });

  it.each([
    ['1440p', ['best', '720p'], '720p'],
    ['480p', ['best', '1080p'], '1080p'],
    ['1080p', ['best', '1080p', '720p'], '1080p'],
    ['1080p60', ['best', '1080p', '1080p30', '720p'], '1080p30'],
    ['best', ['1080p', '720p'], '1080p'],
    ['', [], 'best'],
    ['2160p', [], '2160p'],
    ['900p', DEFAULT_VIDEO, '720p'],
    ['hd', ['best', '720p', '1080p'], '1080p'],
    ['720p', ['best'], 'best'],
  ])('pickAvailableVideoQuality(%j, %j) is %j', (wanted, list, want) => {
    expect(pickAvailableVideoQuality(wanted, list)).toBe(want);
  });

  it.each([
    ['1080p', '1080p', ['1080p'], true],
    ['1080p', '1080p60', ['best', '1080p60'], true],
    ['1080p', '720p60', ['720p60'], false],
    ['1080p30', '1080p60', ['1080p60'], false],
    ['1080p', '1080p60', ['1080p'], false],
    ['1080p', '1080p60', 'not a list', false],
  ])('matchesFrameRateVariant(%j, %j, %j) is %s', (wanted, chosen, list, want) => {
    expect(matchesFrameRateVariant(wanted, chosen, list)).toBe(want);
  });

  it.each([
    [{ hasRealMedia: true, videoQualities: ['best', '720p'] }, false, true],
    [{ hasRealMedia: true, videoQualities: ['best'] }, false, false],
    [{ hasRealMedia: true, videoQualities: ['best'] }, true, true],
    [{ hasRealMedia: false, videoQualities: ['best', '720p'] }, false, false],
    [{ hasRealMedia: true, videoQualities: ['best', '720p'], errorMessage: 'x' }, false, false],
    [{ hasRealMedia: true, videoQualities: null, sourceError: { code: 'DRM_PROTECTED' as const } }, true, false],
    [null, true, false],
  ])('hasUsableFormats(%j, audio %s) is %s', (formats, audio, want) => {
    expect(hasUsableFormats(formats, audio)).toBe(want);
  });
});

describe('quality display labels', () => {
  it.each([
    ['192K', 192],
    ['ca. 128 k', 128],
    ['12345K', 0],
    ['best', 0],
    ['1080p', 0],
  ])('kbpsFromQualityLabel(%j) is %i', (label, want) => {
    expect(kbpsFromQualityLabel(label)).toBe(want);
  });

  it.each([
    ['short', 'Best', 'de', 'beste'],
    ['short', 'best', 'en', 'best'],
    ['short', '', 'de', '—'],
    ['short', '720p', 'en', '720p'],
    ['long', 'BEST', 'de', 'Beste verfügbare Qualität'],
    ['long', 'best', 'en', 'Best available quality'],
    ['long', '320K', 'de', '320K'],
  ])('%s label of %j in %s is %j', (kind, label, lang, want) => {
    expect(kind === 'short' ? shortQualityLabel(label, lang) : longQualityLabel(label, lang)).toBe(want);
  });

  it.each([
    ['320K', '192K', 'de', '320K · über Quelle'],
    ['192K', '192K', 'en', '192K · source'],
    ['128K', '192K', 'de', '128K'],
    ['best', '192K', 'de', 'Beste verfügbare Qualität'],
    ['320K', 'best', 'en', '320K'],
  ])('audio option %j with source %j in %s', (label, source, lang, want) => {
    expect(audioQualityOptionLabel(label, source, lang)).toBe(want);
  });

  it.each([
    ['192K', 'm4a', 'de', 'Audio · Ziel 192K · M4A'],
    ['best', 'opus', 'en', 'Audio · best source · OPUS'],
    ['', '', 'de', 'Audio · beste Quelle · MP3'],
    ['320K', ' wav ', 'de', 'Audio · WAV'],
  ])('audio target of %j as %j in %s', (quality, format, lang, want) => {
    expect(audioTargetSummary(quality, format, lang)).toBe(want);
  });
});
