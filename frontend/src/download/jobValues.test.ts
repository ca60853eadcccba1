import { describe, expect, it } from 'vitest';
import { applyFormatOffer, buildAnalyzedMedia, type AnalyzedMedia } from '../analysis/analyzedMedia';
import type { AnalysisState } from '../analysis/analysisController';
import type { AvailableFormats, DownloadRequest, FilenamePreviewRequest, MediaInfo } from '../bridge/records';
import { jobFromEntry } from '../queue/enqueue';
import { defaultUiState } from '../state/uiState';
import { previewRequestFor } from './filenamePreview';
import { playlistEntryValues, playlistGroupTitle, requestQualities, singleValues } from './jobValues';

// The preview asks the back end for the name of the values the job's
// request carries: every value that names a file must be the same in both,
// or the name shown is not the name the download gets.
const NAMING_KEYS = [
  'mode',
  'videoQuality',
  'videoFormat',
  'audioQuality',
  'audioFormat',
  'pattern',
  'title',
  'artist',
  'playlistTitle',
  'source',
  'uploadDate',
  'playlistOrderNumbering',
  'playlistIndex',
  'playlistCount',
  'episodeNumbering',
  'seasonNumber',
  'episodeNumber',
  'filenameArtist',
  'filenameQuality',
  'filenameCompatibilityFilter',
  'filenameCustomPattern',
] as const;

function namingValues(request: FilenamePreviewRequest | DownloadRequest): Record<string, unknown> {
  const r = request as unknown as Record<string, unknown>;
  const out: Record<string, unknown> = {};
  // The preview calls the analysis's song title and artist by other names.
  const resolved = { resolvedAudioTitle: r.resolvedAudioTitle ?? r.audioFilenameTitle, resolvedAudioArtist: r.resolvedAudioArtist ?? r.audioFilenameArtist };
  for (const [key, value] of Object.entries(resolved)) if (value) out[key] = value;
  for (const key of NAMING_KEYS) {
    const value = r[key];
    // The request leaves out what is empty; the preview may send it empty.
    if (value !== undefined && value !== '' && value !== 0 && value !== false) out[key] = value;
  }
  return out;
}

function analysisOf(result: MediaInfo, offer: Partial<AvailableFormats>, link: string): AnalysisState {
  const applied = applyFormatOffer(offer, { videoQuality: '720p', audioQuality: 'best' });
  const media: AnalyzedMedia = buildAnalyzedMedia({ result, analysedLink: link, enteredLink: link, intent: 'auto', formats: applied.formats });
  return { media, formats: applied.formats, excludedEntries: new Set<number>() } as unknown as AnalysisState;
}

const ui = (patch: Partial<ReturnType<typeof defaultUiState>>) => ({ ...defaultUiState('linux', 'de'), ...patch });

describe('preview and job take the same values', () => {
  it.each([
    [
      'a single video whose only quality is above the setting',
      { title: 'valt', source: '127.0.0.1', uploadDate: '20260602' } as MediaInfo,
      { videoQualities: ['1080p'], bestVideo: '1080p' },
      {},
    ],
    [
      'a single video with a ladder and a custom pattern',
      { title: 'Clip', source: 'example.org' } as MediaInfo,
      { videoQualities: ['1080p', '720p', '360p'], bestVideo: '1080p' },
      { filenameCustomPattern: true, pattern: '{title} [{date}] {source} {quality}' },
    ],
    [
      'an audio job whose quality the source does not list',
      { title: 'Band - Lied', artist: 'Band', audioFilenameTitle: 'Lied', audioFilenameArtist: 'Band' } as MediaInfo,
      {},
      { isAudioMode: true, audioQuality: '999K' },
    ],
  ])('%s', (_name, result, offer, settings) => {
    const link = 'http://127.0.0.1:19150/valt.mp4';
    const analysis = analysisOf(result, offer, link);
    const state = ui({ downloadUrl: link, filenameQuality: true, ...settings });
    const preview = previewRequestFor(analysis, state)!;
    const { videoQuality, audioQuality } = requestQualities(state, analysis.formats);
    const job = jobFromEntry(singleValues(analysis.media!, link, 1), {
      ui: state,
      platform: 'linux',
      language: 'de',
      folder: '/ziel',
      group: '',
      isPlaylist: false,
      videoQuality,
      audioQuality,
      channelAppend: false,
      channel: false,
      formatIdBytes: 0,
    });
    expect(namingValues(preview)).toEqual(namingValues(job.request));
  });

  it('takes the quality the job is sent, not the setting, where the source has nothing at or below it', () => {
    const link = 'http://127.0.0.1:19150/valt.mp4';
    const analysis = analysisOf({ title: 'valt' } as MediaInfo, { videoQualities: ['1080p'], bestVideo: '1080p' }, link);
    expect(previewRequestFor(analysis, ui({ downloadUrl: link, videoQuality: '720p' }))!.videoQuality).toBe('1080p');
  });

  it('names a feed episode by the entry the job is made of', () => {
    const link = 'http://127.0.0.1:19150/feed.xml';
    const entries = [1, 2].map((n) => ({
      title: `Folge ${n}`,
      webpage: `http://127.0.0.1:19150/folge${n}.mp4`,
      uploadDate: `2026060${n}`,
      source: '',
      episodeNumbering: false,
    }));
    const analysis = analysisOf({ title: 'Feed', isPlaylist: true, entries } as unknown as MediaInfo, {}, link);
    const media = analysis.media!;
    analysis.excludedEntries = new Set([0]);
    const state = ui({ downloadUrl: link, filenameCustomPattern: true, pattern: '{date} {title} {index}' });
    const preview = previewRequestFor(analysis, state)!;
    const group = playlistGroupTitle(media, false);
    const { videoQuality, audioQuality } = requestQualities(state, analysis.formats);
    const job = jobFromEntry(playlistEntryValues(media.entries[1], 2, 2, 2, group, media), {
      ui: state,
      platform: 'linux',
      language: 'de',
      folder: '/ziel',
      group,
      isPlaylist: true,
      videoQuality,
      audioQuality,
      channelAppend: false,
      channel: false,
      formatIdBytes: 0,
    });
    expect(namingValues(preview)).toEqual(namingValues(job.request));
    expect(preview).toMatchObject({ title: 'Folge 2', uploadDate: '20260602', source: '127.0.0.1', playlistIndex: 2 });
  });
});
