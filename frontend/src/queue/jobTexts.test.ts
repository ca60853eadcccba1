import { describe, expect, it } from 'vitest';
import type { QueueJob } from './jobs';
import {
  detailLine,
  displayTitle,
  episodeMarker,
  groupSummary,
  percentage,
  progressDisplay,
  searchJobs,
  formatSpeed,
  formatTimeLeft,
  progressRateText,
  statusLabel,
  summaryLine,
  transferredText,
} from './jobTexts';
import { testJob } from './testJobs';
import { REASON_INVALID, REASON_LIVE } from '../analysis/links';

const episode = (title: string, change: Partial<QueueJob> = {}) => testJob(1, { title, episodeNumbering: true, seasonNumber: 1, episodeNumber: 2, ...change });

describe('the title of a job with an episode marker', () => {
  it.each<[string, Partial<QueueJob>, string]>([
    ['S01E02 Der Anfang', {}, 'S01E02 Der Anfang'],
    ['S1 - E2 Der Anfang', {}, 'S01E02 Der Anfang'],
    ['1x02 Der Anfang', {}, 'S01E02 - 1x02 Der Anfang'],
    ['Der Anfang (S1E2)', {}, 'S01E02 - Der Anfang'],
    ['Der Anfang [S01E03]', {}, 'S01E02 - Der Anfang [S01E03]'],
    ['Folge', { seasonNumber: 0, episodeNumber: 0, playlistIndex: 7 }, '07 - Folge'],
    ['E2 Pilot', { seasonNumber: 0 }, 'E02 Pilot'],
    ['Ohne Nummer', { episodeNumbering: false }, 'Ohne Nummer'],
    ['', {}, 'S01E02'],
  ])('%j with %j shows %j', (title, change, expected) => {
    expect(displayTitle(episode(title, change))).toBe(expected);
  });

  it('numbers only with episode numbering or season and episode numbers', () => {
    expect(episodeMarker(testJob(1, { episodeNumbering: false, episodeNumber: 3 }))).toBe('');
    expect(episodeMarker({ seasonNumber: 2, episodeNumber: 3, playlistIndex: 0, episodeNumbering: undefined as unknown as boolean })).toBe('S02E03');
  });
});

describe('the summary, status and detail lines', () => {
  const video = testJob(1, { videoQualityPending: true, request: { ...testJob(1).request, videoQuality: '1080p', videoFormat: 'mp4' } });

  it('says "bis" until the back end reports the chosen quality', () => {
    expect(summaryLine(video, 'de')).toBe('Video · bis 1080p · MP4');
    expect(summaryLine(video, 'en')).toBe('Video · up to 1080p · MP4');
    expect(summaryLine({ ...video, actualVideoQuality: '1080p60' }, 'de')).toBe('Video · 1080p60 · MP4');
    const audio = testJob(2, { request: { ...testJob(2).request, mode: 'audio', audioQuality: 'best', audioFormat: 'opus' } });
    expect(summaryLine(audio, 'de')).toBe('Audio · beste Quelle · OPUS');
  });

  it.each<[string, Partial<QueueJob>, string]>([
    ['a finished job', { status: 'finished' }, 'Abgeschlossen'],
    ['a restored paused job', { status: 'paused', restartFromBeginning: true }, 'Bereit für Neustart'],
    ['a paused job', { status: 'paused' }, 'Fortsetzbar'],
    ['a planned automatic retry', { status: 'waiting', pendingLaunchOptions: { retry: true, autoRetry: true } }, 'Automatischer Retry geplant'],
    ['a waiting job', { status: 'waiting' }, 'Wartet auf Start'],
    ['a failed job', { status: 'failed' }, 'Aktion erforderlich'],
  ])('labels %s', (_, change, label) => {
    expect(statusLabel(testJob(1, change), 'de')).toBe(label);
  });

  // The page words the transfer's rate from the event's numbers, never from
  // a detail text (a file "Ø Reise.mp4" is no speed).
  it.each<[number, number, 'de' | 'en', string]>([
    [3.2 * 1024 * 1024, 12, 'de', 'Ø 3.2 MiB/s · Restzeit 00:12'],
    [3.2 * 1024 * 1024, 12, 'en', 'Ø 3.2 MiB/s · 00:12 left'],
    [512, 0, 'de', 'Ø 512 B/s'],
    [150 * 1024, 0, 'en', 'Ø 150 KiB/s'],
    [0, 3725, 'de', 'Restzeit 01:02:05'],
    [0, 0, 'de', ''],
  ])('words %d B/s and %d s in %s', (speed, eta, language, text) => {
    expect(progressRateText(speed, eta, language)).toBe(text);
  });

  it('formats speeds and times left as the back end does', () => {
    expect([formatSpeed(1536), formatSpeed(2000 * 1024 ** 4), formatTimeLeft(65.4), formatTimeLeft(59.5), formatTimeLeft(-3)]).toEqual([
      '1.5 KiB/s',
      '2000 TiB/s',
      '01:05',
      '01:00',
      '00:00',
    ]);
  });

  it.each<[string, Partial<QueueJob>, string]>([
    ['a running job by its speed', { status: 'loading', detail: 'Ø 3.2 MiB/s', speed: 3.2 * 1024 * 1024 }, 'Ø 3.2 MiB/s'],
    ['a running job whose detail names a file', { status: 'loading', detail: 'Datei: Ø Reise.mp4 · 12 %' }, 'Läuft'],
    ['a failure as the back end worded it', { status: 'failed', detail: 'ERROR: Private video' }, 'ERROR: Private video'],
    ['a failure without words', { status: 'canceled', detail: '', lastError: '' }, 'Download fehlgeschlagen.'],
    ['a classified failure', { status: 'failed', sourceError: { code: 'GEO_BLOCKED', source: '', provider: 'generic', technicalDetails: '' } }, ''],
    ['a running job without speed', { status: 'loading', detail: 'Vorbereitung' }, 'Läuft'],
  ])('shows %s', (_, change, expected) => {
    const line = detailLine(testJob(1, change), 'de');
    if (expected) expect(line).toBe(expected);
    else expect(line).toMatch(/\S/);
  });

  // A job refused for its link shows the refusal as the analysis dialogs do:
  // "du" in German, and English on an English page, whatever its message.
  it.each<[Partial<QueueJob>, 'de' | 'en', string]>([
    [{ refusal: 'live', detail: REASON_LIVE }, 'de', 'Live-Streams werden derzeit nicht unterstützt. Bitte versuche es nach Ende des Streams erneut.'],
    [{ refusal: 'live', detail: REASON_LIVE }, 'en', 'Live streams are not supported at the moment. Please try again after the stream has ended.'],
    [{ refusal: 'invalid', detail: 'anything' }, 'de', 'Der eingegebene Link ist ungültig. Bitte prüfe die Adresse und versuche es erneut.'],
    [{ refusal: 'invalid', detail: REASON_INVALID }, 'en', 'The link you entered is not valid. Please check the address and try again.'],
    [{ detail: 'yt-dlp: HTTP Error 500' }, 'en', 'yt-dlp: HTTP Error 500'],
    [
      { sourceError: { code: 'ACCESS_FORBIDDEN', source: '', provider: 'generic', technicalDetails: '' } },
      'de',
      'Der Server verweigert den Zugriff auf diesen Inhalt (HTTP 403). Oft ist der Link abgelaufen oder nur mit Anmeldung gültig. Bitte analysiere den Link erneut oder öffne ihn im Browser.',
    ],
    [
      { sourceError: { code: 'ACCESS_FORBIDDEN', source: '', provider: 'generic', technicalDetails: '' } },
      'en',
      'The server refuses access to this content (HTTP 403). Often the link has expired or is valid only when signed in. Please analyze the link again or open it in your browser.',
    ],
  ])('words the failure %j in %s', (change, language, expected) => {
    expect(detailLine(testJob(1, { status: 'failed', ...change }), language)).toBe(expected);
  });
});

describe('progress', () => {
  it.each<[string, Partial<QueueJob>, number, string, boolean]>([
    ['preparing', { status: 'loading', progressPhase: 'preparing' }, 42, 'Vorbereitung', true],
    ['downloading without a known progress', { status: 'loading', progressPhase: 'downloading', progressKnown: false }, 42, 'Vorbereitung', true],
    ['downloading', { status: 'loading', progressPhase: 'downloading', progressKnown: true, progress: 57.4 }, 57.4, '57%', false],
    ['post-processing without a number', { status: 'processing', progressPhase: 'postprocessing', progressKnown: false }, 98, 'Nachbearbeitung', false],
    ['finished', { status: 'finished', progressPhase: 'finished', progress: 100, progressKnown: true }, 100, '100%', false],
    ['paused at 30', { status: 'paused', progressPhase: 'paused', progress: 30, progressKnown: true }, 30, '30%', false],
  ])('%s', (_, change, width, label, indeterminate) => {
    const shown = progressDisplay(testJob(1, change));
    expect([shown.width, shown.label, shown.indeterminate]).toEqual([width, label, indeterminate]);
  });

  it('shows the bytes of a transfer of unknown size, without a percentage, in the page language', () => {
    const running = { status: 'loading', progressPhase: 'downloading', progressKnown: false, downloadedBytes: 12_400_000, speed: 1_100_000 } as const;
    const de = progressDisplay(testJob(1, running), 'de');
    expect([de.label, de.indeterminate]).toEqual(['12,4 MB', true]);
    expect(progressDisplay(testJob(1, running), 'en').label).toBe('12.4 MB');
    expect(detailLine(testJob(1, running), 'de')).toBe('12,4 MB · 1,1 MB/s');
    expect(detailLine(testJob(1, running), 'en')).toBe('12.4 MB · 1.1 MB/s');
    expect(transferredText(950, 0, 'de')).toBe('950 B');
    // Once a percentage is known it stands for the transfer again.
    const sized = { ...running, progressKnown: true, progress: 40, downloadedBytes: 0, speed: 0 };
    expect(progressDisplay(testJob(1, sized), 'de').label).toBe('40%');
  });

  it('caps the percentage at 99 before the end', () => {
    expect(percentage(testJob(1, { status: 'loading', progressPhase: 'downloading', progress: 100, progressKnown: true }))).toBe(99);
  });
});

describe('a group', () => {
  it('with one failed and nine finished jobs', () => {
    const jobs = [testJob(0, { status: 'failed' }), ...Array.from({ length: 9 }, (_, i) => testJob(i + 1, { status: 'finished', progressPhase: 'finished' }))];
    expect(groupSummary(jobs, 'de')).toEqual({ progress: 90, barStyle: 'failed', caption: '9/10 fertig · 1 Fehler · 0 abgebrochen' });
    expect(groupSummary(jobs, 'en').caption).toBe('9/10 done · 1 error · 0 canceled');
  });

  it('with running and waiting jobs, and all finished', () => {
    const jobs = [testJob(1, { status: 'loading' }), testJob(2, { status: 'processing' }), testJob(3, { status: 'paused' })];
    expect(groupSummary(jobs, 'de')).toMatchObject({ barStyle: 'processing', caption: '0/3 fertig · 2 aktiv · 1 wartend' });
    expect(groupSummary([testJob(1, { status: 'finished' })], 'de').barStyle).toBe('finished');
  });

  it('is found by its name, and a search for nothing shows nothing', () => {
    const jobs = [testJob(1, { group: 'Hörspiele' }), testJob(2, { group: 'Direktdownloads', title: 'Hörprobe' }), testJob(3)];
    expect(searchJobs(jobs, 'hörsp').map((j) => j.id)).toEqual([1]);
    expect(searchJobs(jobs, '  HÖR ').map((j) => j.id)).toEqual([1, 2]);
    expect(searchJobs(jobs, 'zzz')).toEqual([]);
  });
});
