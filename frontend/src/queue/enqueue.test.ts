import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { AnalysisController } from '../analysis/analysisController';
import type { MediaInfo } from '../bridge/records';
import type { FolderState } from '../state/components';
import { defaultUiState, type UiState } from '../state/uiState';
import { installFakeRuntime, removeFakeRuntime, type FakeRuntime, type Handler } from '../testing/fakeRuntime';
import { Enqueuer } from './enqueue';
import { QueueStore } from './queueStore';
import { testJob } from './testJobs';

interface World {
  ui: UiState;
  store: QueueStore;
  analysis: AnalysisController;
  enqueuer: Enqueuer;
  statuses: string[];
  location: Array<[string, string]>;
  pages: string[];
  folderState: FolderState;
  /** The folders the enqueue had checked. */
  checked: string[];
  fake: FakeRuntime;
}

let w: World;

/** The enqueue only makes jobs; launching them is the scheduler's part, tested with the store. */
class InertStore extends QueueStore {
  override runScheduler(): void {}
}

function world(handlers: Record<string, Handler>, ui: Partial<UiState> = {}): World {
  const fake = installFakeRuntime({ DownloadMedia: () => new Promise(() => {}), ...handlers });
  const state: World = {
    ui: { ...defaultUiState('linux', 'de'), libraryFolder: '/lib', targetFolder: '/lib', videoQuality: '1080p', ...ui },
    store: new InertStore(),
    statuses: [],
    location: [],
    pages: [],
    folderState: { state: 'found', label: 'Vorhanden' },
    checked: [],
    fake,
  } as unknown as World;
  state.analysis = new AnalysisController({
    readUi: () => state.ui,
    patchUi: (patch) => Object.assign(state.ui, patch),
    setStatus: (text) => state.statuses.push(text),
    choosePlaylistIntent: async () => 'playlist',
    closeLinkMenu: () => {},
  });
  state.enqueuer = new Enqueuer({
    store: state.store,
    analysis: state.analysis,
    readUi: () => state.ui,
    platform: () => 'linux',
    updateUi: (patch) => Object.assign(state.ui, patch),
    setStatus: (text) => state.statuses.push(text),
    navigate: (page) => state.pages.push(page),
    checkFolder: async (folder) => (state.checked.push(folder), state.folderState),
    showLocationUnavailable: (folder, detail) => state.location.push([folder, detail]),
  });
  return state;
}

async function analyse(link: string) {
  w.ui.downloadUrl = link;
  await w.analysis.analyzeSource();
}

const lastStatus = () => w.statuses[w.statuses.length - 1];
const entry = (n: number, extra: Record<string, unknown> = {}) => ({
  title: `Folge ${n}`,
  webpage: `https://example.org/e/${n}`,
  source: '',
  episodeNumbering: false,
  ...extra,
});
const playlist = (count: number, extra: Partial<MediaInfo> = {}): MediaInfo => ({
  title: 'Meine Liste',
  source: '',
  isPlaylist: true,
  playlistTitle: 'Meine Liste',
  playlistCount: count,
  entries: Array.from({ length: count }, (_, i) => entry(i + 1)),
  formats: { videoQualities: ['best', '1080p', '720p'], audioQualities: ['best'], bestVideo: '1080p', hasRealMedia: true },
  ...extra,
});

beforeEach(() => {
  w = undefined as unknown as World;
});
afterEach(() => removeFakeRuntime());

describe('enqueueing a single link', () => {
  it('makes one waiting job in the direct group, with the request from the settings, and opens the queue', async () => {
    w = world({
      GetMediaInfo: () => ({
        title: 'Film: Teil 1',
        source: 'example.org',
        webpage: 'https://example.org/film',
        formats: { videoQualities: ['best', '720p'], bestVideo: '720p', hasRealMedia: true },
      }),
    });
    await analyse('https://example.org/film');
    // A preset applied after the analysis asks for more than the source has.
    w.ui.videoQuality = '2160p';
    await w.enqueuer.enqueue();
    const [job] = w.store.snapshot();
    expect(job).toMatchObject({
      group: 'Direktdownloads',
      title: 'Film: Teil 1',
      status: 'waiting',
      detail: 'Download wird vorbereitet…',
      folder: '/lib/Einzeltitel/Video',
      meta: 'Video · 720p · MP4',
      attempt: 1,
      maxAttempts: 3,
      pendingLaunchOptions: { retry: false },
    });
    expect(job.request).toMatchObject({
      jobId: job.id,
      url: 'https://example.org/film',
      targetDir: '/lib/Einzeltitel/Video',
      mode: 'video',
      videoQuality: '720p',
      pattern: '{title} - {quality}',
      analysisValidated: true,
      filenameOptionsEnabled: true,
    });
    // The chosen 1080p was not on offer: the job notes the change.
    expect(job.history).toEqual(['Direktdownload angelegt', 'Qualität angepasst: 2160p → 720p']);
    expect([w.pages, lastStatus(), w.ui.downloadBusy, w.ui.selectedQueueItemId]).toEqual([
      ['queue'],
      'Download wird gestartet: Film: Teil 1',
      false,
      String(job.id),
    ]);
  });

  it.each<[string, () => void, string]>([
    [
      'the saved queue could not be loaded',
      () => w.store.setGates({ savedQueueReady: false }),
      'Die Warteschleife konnte nicht geladen werden. Gespeicherte Downloads wurden nicht überschrieben.',
    ],
    [
      'the window closes',
      () => w.store.setGates({ closing: true }),
      'Die Warteschleife konnte nicht geladen werden. Gespeicherte Downloads wurden nicht überschrieben.',
    ],
    ['nothing was analysed', () => (w.ui.downloadUrl = ''), 'Bitte zuerst einen Link analysieren.'],
    [
      'the target folder is on a disconnected drive',
      () => (w.folderState = { state: 'invalid', label: 'Nicht erreichbar', detail: 'Pfad wurde nicht gefunden' }),
      'Speicherort nicht verfügbar. Pfad wurde nicht gefunden',
    ],
  ])('creates nothing when %s', async (_, change, said) => {
    w = world({ GetMediaInfo: () => ({ title: 'Film', formats: { videoQualities: ['720p'] } }) });
    await analyse('https://example.org/film');
    change();
    await w.enqueuer.enqueue();
    expect(w.store.snapshot()).toHaveLength(0);
    expect(lastStatus()).toBe(said);
    expect(w.ui.downloadBusy).toBe(false);
  });

  it.each<[string, string, string | null, string | null]>([
    ['"~/" is the home folder', '~/Videos', '/home/u', '/home/u/Videos'],
    ['a bare "~" is the home folder', ' ~ ', '/home/u/', '/home/u'],
    ['a relative folder is refused', 'Videos', '/home/u', null],
    ['"~" without a known home folder is refused', '~/Videos', '', null],
    ['another user\'s "~name" is refused', '~anna/Videos', '/home/u', null],
  ])('target folder: %s', async (_n, typed, home, expanded) => {
    w = world({ GetMediaInfo: () => ({ title: 'Film' }), HomeFolder: () => home });
    await analyse('https://example.org/film');
    w.ui.targetFolder = typed;
    await w.enqueuer.enqueue();
    if (expanded === null) {
      expect([w.store.snapshot(), w.checked, lastStatus()]).toEqual([[], [], 'Der Zielordner muss ein absoluter Pfad sein (beginnend mit /).']);
      return;
    }
    expect(w.checked).toEqual([expanded]);
    expect(w.store.snapshot().map((j) => [j.folder, j.request?.targetDir])).toEqual([[`${expanded}/Einzeltitel/Video`, `${expanded}/Einzeltitel/Video`]]);
  });

  it('opens the unavailable-location dialog with the folder and the check detail', async () => {
    w = world({ GetMediaInfo: () => ({ title: 'Film' }) });
    await analyse('https://example.org/film');
    w.folderState = { state: 'missing', label: 'Fehlt' };
    await w.enqueuer.enqueue();
    expect(w.location).toEqual([['/lib', '']]);
    expect(lastStatus()).toBe('Speicherort nicht verfügbar. Bitte wähle einen anderen Ordner oder schließe das Laufwerk wieder an.');
  });

  it('gives two enqueues in the same millisecond distinct ids', async () => {
    w = world({ GetMediaInfo: () => ({ title: 'Film' }) });
    w.store.addBatch([testJob(Date.now() + 10_000, { status: 'finished' })]);
    await analyse('https://example.org/film');
    await w.enqueuer.enqueue();
    await w.enqueuer.enqueue();
    const ids = w.store.snapshot().map((j) => j.id);
    expect(new Set(ids).size).toBe(3);
    expect(ids[0]).toBe(ids[1] + 1);
  });
});

describe('enqueueing a playlist', () => {
  it('leaves out excluded entries but keeps their ids and positions', async () => {
    w = world({ GetMediaInfo: () => playlist(5) });
    await analyse('https://example.org/liste');
    w.analysis.setEntryExcluded(1, true);
    await w.enqueuer.enqueue();
    const jobs = w.store.snapshot();
    const first = jobs[0].id;
    expect(jobs.map((j) => [j.id - first, j.playlistIndex, j.playlistCount])).toEqual([
      [0, 1, 5],
      [2, 3, 5],
      [3, 4, 5],
      [4, 5, 5],
    ]);
    expect(jobs[1]).toMatchObject({
      group: 'Meine Liste',
      playlist: 'Meine Liste',
      folder: '/lib/Meine Liste/Video',
      detail: 'Playlist-Eintrag 3/5 wartet auf Start…',
      videoQualityPending: true,
      history: ['Playlist-Eintrag 3/5 angelegt'],
    });
    expect(jobs[1].request).toMatchObject({ playlistTitle: 'Meine Liste', playlistIndex: 3, playlistCount: 5 });
    expect(lastStatus()).toBe('Playlist zur Warteschleife hinzugefügt: Meine Liste (4 Einträge)');
  });

  it('queues an entry that carries a source error as a failed job that is never launched', async () => {
    w = world({
      GetMediaInfo: () => playlist(2, { entries: [entry(1), entry(2, { sourceError: { code: 'GEO_BLOCKED' } })] }),
    });
    await analyse('https://example.org/liste');
    await w.enqueuer.enqueue();
    const failed = w.store.snapshot()[1];
    expect(failed).toMatchObject({ status: 'failed', progressPhase: 'failed', pendingLaunchOptions: null });
    expect(failed.sourceError?.code).toBe('GEO_BLOCKED');
    expect(failed.detail).toBe(failed.lastError);
    expect(failed.request.analysisValidated).toBeUndefined();
  });

  it('asks again for the entries of a playlist analysed without them, and stops when there are none', async () => {
    let calls = 0;
    w = world({
      GetMediaInfo: () => (++calls === 1 ? { title: 'Leer', isPlaylist: true } : calls === 2 ? playlist(2) : {}),
    });
    await analyse('https://example.org/liste');
    await w.enqueuer.enqueue();
    expect(w.store.snapshot()).toHaveLength(2);
    calls = 0;
    w.fake.runtime.methods = w.fake.runtime.methods.filter((m) => m !== 'ResolvePlaylistInfo');
    await analyse('https://example.org/leer');
    calls = 5;
    await w.enqueuer.enqueue();
    expect(lastStatus()).toBe('Playlist konnte nicht in Einträge aufgelöst werden. Bitte versuche den Link erneut oder nutze direkt die Playlist-URL.');
  });
});

describe('only the missing titles of a channel', () => {
  const channel = (): MediaInfo => ({
    ...playlist(3),
    isYouTubeChannel: true,
    entries: ['aaaaaaaaaaa', 'bbbbbbbbbbb', 'ccccccccccc'].map((id, i) => ({
      title: `Video ${i + 1}`,
      webpage: `https://www.youtube.com/watch?v=${id}`,
      source: 'YouTube',
      episodeNumbering: false,
    })),
  });

  it('keeps what the folder and the queue lack, marks the jobs for channel append, and re-probes them', async () => {
    w = world({
      GetMediaInfo: channel,
      ReadChannelInventory: () => ({ variants: [{ id: 'aaaaaaaaaaa', mode: 'video', format: 'mp4', quality: '1080p' }], lastTrack: 0 }),
    });
    await analyse('https://www.youtube.com/@kanal');
    w.store.addBatch([testJob(7, { request: { ...testJob(7).request, url: 'https://youtu.be/bbbbbbbbbbb', targetDir: '/lib/Meine Liste/Video' } })]);
    await w.enqueuer.enqueue({ onlyMissing: true });
    expect(w.fake.callsOf('ReadChannelInventory')).toEqual([['/lib/Meine Liste/Video']]);
    const added = w.store.snapshot().filter((j) => j.id !== 7);
    expect(added.map((j) => j.request.url)).toEqual(['https://www.youtube.com/watch?v=ccccccccccc']);
    expect(added[0].request).toMatchObject({ channelAppend: true });
    expect(added[0].request.analysisValidated).toBeUndefined();
    expect(lastStatus()).toBe('1 fehlender Titel wurde zur Warteschleife hinzugefügt.');
  });

  it('ends silently when the target folder changes while the inventory is read', async () => {
    w = world({
      GetMediaInfo: channel,
      ReadChannelInventory: async () => {
        w.ui.targetFolder = '/elsewhere';
        return { variants: [], lastTrack: 0 };
      },
    });
    await analyse('https://www.youtube.com/@kanal');
    await w.enqueuer.enqueue({ onlyMissing: true });
    expect(w.store.snapshot()).toHaveLength(0);
    expect(lastStatus()).toBe('Dateien im Zielordner werden geprüft …');
    expect(w.enqueuer.channelMessage()).toBeNull();
  });

  it.each<[string, Handler, string]>([
    [
      'nothing is missing',
      () => ({ variants: ['aaaaaaaaaaa', 'bbbbbbbbbbb', 'ccccccccccc'].map((id) => ({ id, mode: 'video', format: 'mp4', quality: '1080p' })), lastTrack: 0 }),
      'Alle ausgewählten Titel sind für dieses Ziel bereits vorhanden oder eingeplant.',
    ],
    [
      'the inventory fails',
      () => Promise.reject(new Error('ffprobe wurde nicht gefunden')),
      'Der Zielordner konnte nicht abgeglichen werden. ffprobe wurde nicht gefunden',
    ],
    ['the inventory is malformed', () => ({ variants: 'x', lastTrack: 0 }), 'Der Zielordner konnte nicht abgeglichen werden. Invalid channel inventory'],
  ])('queues nothing when %s', async (_, inventory, said) => {
    w = world({ GetMediaInfo: channel, ReadChannelInventory: inventory });
    await analyse('https://www.youtube.com/@kanal');
    await w.enqueuer.enqueue({ onlyMissing: true });
    expect(w.store.snapshot()).toHaveLength(0);
    expect(lastStatus()).toBe(said);
  });
});
