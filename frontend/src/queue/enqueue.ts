// The enqueue: turns what the download page has analysed into new jobs in
// front of the queue. It checks that queueing is possible (the saved queue,
// the target folder, an analysed link), settles playlist or single item,
// gets the playlist's entries, keeps only a channel's missing titles when
// asked, and gives every job its id, group, folder, request and first
// texts. It starts nothing: the scheduler launches the new jobs.

import type { AnalysisController } from '../analysis/analysisController';
import { analysisSucceeded } from '../analysis/analysisContext';
import { buildAnalyzedMedia, type AnalyzedMedia } from '../analysis/analyzedMedia';
import { linkHostLabel, playlistQuestionFor } from '../analysis/links';
import { audioTargetSummary, shortQualityLabel } from '../analysis/qualityLabels';
import type { MediaInfo, PlaylistEntry } from '../bridge/records';
import { normalizeSourceError, presentSourceError, sourceErrorMessage } from '../analysis/sourceErrors';
import { call, hasMethod } from '../bridge/runtime';
import { errorMessage } from '../state/checks';
import type { FolderState } from '../state/components';
import type { Platform } from '../state/platform';
import type { UiState } from '../state/uiState';
import { namedTwin, pick, translate, twin, twins, type LanguageCode } from '../i18n';
import { effectiveTargetFolder, jobFolder } from '../download/folderRules';
import { playlistEntryValues, playlistGroupTitle, requestQualities, singleValues, type EntryValues } from '../download/jobValues';
import { expandHomeFolder, isAbsoluteFolder, RELATIVE_TARGET_TEXT } from '../download/homeFolder';
import { LOCATION_TEXTS } from '../download/LocationUnavailableDialog';
import { buildDownloadRequest } from '../download/requestFields';
import { CHANNEL_TEXTS, addedMissingText, filterMissingChannelEntries } from './channelMissing';
import { DIRECT_GROUP, MAX_ATTEMPTS, YT_DLP_ADAPTER, type QueueJob } from './jobs';
import { groupEnglish } from './queueRules';
import type { QueueStore } from './queueStore';

export const ENQUEUE_TEXTS = {
  unavailable: twins(
    'Die Warteschleife konnte nicht geladen werden. Gespeicherte Downloads wurden nicht überschrieben.',
    'The queue could not be loaded. No saved downloads have been overwritten.',
  ),
  analyseFirst: 'Bitte zuerst einen Link analysieren.',
  noBackend: twin('Download-Backend ist in diesem Modus nicht verfügbar.', 'The download backend is not available in this mode.'),
  preparingPlaylist: 'Playlist wird zur Warteschleife hinzugefügt…',
  preparing: 'Download wird vorbereitet…',
  cancelled: 'Download abgebrochen.',
  unresolved: 'Playlist konnte nicht in Einträge aufgelöst werden. Bitte versuche den Link erneut oder nutze direkt die Playlist-URL.',
  handingOver: twin('Download wird an Warteschleife übergeben…', 'Handing the download over to the queue…'),
} as const;

/** A quick download of the start page that asked for this enqueue. */
export interface QuickRunHandle {
  /** False once the run ended or no longer matches the page. */
  valid(): boolean;
  playlistConfirmed: boolean;
  onlyMissing: boolean;
  /** Hands the run over to the download page with a text. */
  handOff(text: string): void;
  /** The run's jobs are in the queue. */
  queued(): void;
}

export interface EnqueueDeps {
  store: QueueStore;
  analysis: AnalysisController;
  readUi(): UiState;
  platform(): Platform;
  updateUi(patch: Partial<UiState>): void;
  setStatus(text: string): void;
  navigate(page: 'queue'): void;
  checkFolder(folder: string): Promise<FolderState>;
  showLocationUnavailable(folder: string, detail: string): void;
}

const STALE_FIELDS = [
  'page',
  'downloadUrl',
  'targetFolder',
  'libraryFolder',
  'selectedFolderRule',
  'isAudioMode',
  'audioQuality',
  'videoQuality',
  'audioFormat',
  'videoFormat',
  'mp4OlderMacCompatibility',
  'playlistOrderNumbering',
  'pattern',
  'filenameCompatibilityFilter',
  'filenameCustomPattern',
  'filenameArtist',
  'filenameQuality',
] as const;

function str(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

class Stop extends Error {}

export interface ChannelMessage {
  text: { de: string; en: string };
  media: AnalyzedMedia | null;
}

export class Enqueuer {
  private running = false;
  private channel: ChannelMessage | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: EnqueueDeps) {}

  get busy(): boolean {
    return this.running;
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The channel message of the only-missing path, with the media it belongs to. */
  readonly channelMessage = (): ChannelMessage | null => this.channel;

  private setChannel(message: ChannelMessage | null): void {
    this.channel = message;
    for (const listener of [...this.listeners]) listener();
  }

  /** "Download starten", "Nur fehlende Titel ergänzen" and the quick download. A second request while one runs is ignored. */
  async enqueue(options: { onlyMissing?: boolean; quick?: QuickRunHandle } = {}): Promise<void> {
    if (this.running) return;
    this.running = true;
    let marked = false;
    const d = this.deps;
    d.store.enqueueStarted();
    const clearMarks = () => {
      if (!marked) return;
      marked = false;
      d.updateUi({ downloadBusy: false, downloadStarted: false, downloadPhase: 'idle' });
    };
    try {
      marked = await this.run(options, () => {
        marked = true;
      });
    } catch (error) {
      if (!(error instanceof Stop)) throw error;
    } finally {
      clearMarks();
      this.running = false;
      d.store.enqueueEnded();
    }
  }

  private async run(options: { onlyMissing?: boolean; quick?: QuickRunHandle }, marking: () => void): Promise<boolean> {
    const d = this.deps;
    const quick = options.quick;
    const status = (text: string) => d.setStatus(text);
    const stop = (text?: string): never => {
      if (text !== undefined) status(text);
      throw new Stop();
    };
    const quickInvalid = () => quick !== undefined && !quick.valid();
    if (quickInvalid()) stop();
    const gates = d.store.gateState();
    if (!gates.savedQueueReady || gates.closing) stop(ENQUEUE_TEXTS.unavailable.de);

    let ui = d.readUi();
    // The back end takes only absolute folders: a typed "~" is the home
    // folder, anything else relative is refused here with the same words.
    const folder = await expandHomeFolder(effectiveTargetFolder(ui.targetFolder, ui.libraryFolder));
    if (quickInvalid()) stop();
    if (folder !== '' && !isAbsoluteFolder(folder)) stop(RELATIVE_TARGET_TEXT);
    const checked = await d.checkFolder(folder);
    if (quickInvalid()) stop();
    if (checked.state !== 'found') {
      const detail = (checked.detail ?? '').trim();
      d.showLocationUnavailable(folder, detail);
      const shown = detail || LOCATION_TEXTS.defaultDetail;
      stop(namedTwin('Speicherort nicht verfügbar. ', 'Location not available. ', shown, translate(shown, 'en')));
    }

    ui = d.readUi();
    const language: LanguageCode = ui.language;
    const analysis = d.analysis.getState();
    let media = analysis.media;
    if (ui.downloadUrl.trim() === '' || !media || !analysisSucceeded(analysis)) stop(ENQUEUE_TEXTS.analyseFirst);
    if (!hasMethod('DownloadMedia')) stop(ENQUEUE_TEXTS.noBackend);
    media = media as AnalyzedMedia;

    marking();
    d.updateUi({ downloadBusy: true, downloadStarted: true, downloadPhase: 'preparing' });
    status(media.isPlaylist ? ENQUEUE_TEXTS.preparingPlaylist : ENQUEUE_TEXTS.preparing);

    let intent: string;
    let link: string;
    if (media.resolvedUrl) {
      intent = media.playlistIntent || 'single';
      link = media.resolvedUrl;
    } else {
      const choice = await d.analysis.askPlaylistIntent(ui.downloadUrl.trim());
      if (!choice) stop(ENQUEUE_TEXTS.cancelled);
      intent = choice!.intent;
      link = ui.downloadUrl.trim();
    }
    const isPlaylist = intent === 'single' ? false : intent === 'playlist' ? true : media.isPlaylist;
    if (quick && quick.playlistConfirmed !== isPlaylist) {
      quick.handOff(QUICK_HANDOFF_TEXT);
      stop();
    }

    const offer = analysis.formats;
    const { videoQuality, audioQuality } = requestQualities(ui, offer);

    let excluded = analysis.excludedEntries;
    let entries: PlaylistEntry[] = isPlaylist ? media.entries.filter((e) => str(e?.webpage).trim() !== '') : [];
    if (isPlaylist && entries.length === 0 && (hasMethod('ResolvePlaylistInfo') || hasMethod('GetMediaInfo'))) {
      const playlistLink = playlistQuestionFor(link)?.playlistLink ?? link;
      let result: MediaInfo | undefined;
      if (intent === 'playlist' && hasMethod('ResolvePlaylistInfo')) {
        try {
          result = (await call('ResolvePlaylistInfo', ui.downloadUrl.trim() || playlistLink)) ?? undefined;
        } catch {
          result = undefined;
        }
      }
      if (!result && hasMethod('GetMediaInfo')) {
        try {
          result = (await call('GetMediaInfo', playlistLink)) ?? undefined;
        } catch {
          result = undefined;
        }
      }
      if (result?.sourceError) {
        d.analysis.showSourceError(result.sourceError, { link, result });
        stop(presentSourceError(result.sourceError, language, { source: link }).message);
      }
      if (result) {
        media = buildAnalyzedMedia({ result, analysedLink: link, enteredLink: link, intent: 'playlist', formats: offer });
        excluded = new Set();
        entries = media.entries.filter((e) => str(e?.webpage).trim() !== '');
      }
    }
    if (isPlaylist && entries.length === 0) stop(ENQUEUE_TEXTS.unresolved);

    let group = DIRECT_GROUP;
    if (isPlaylist) {
      group = playlistGroupTitle(media, ui.filenameCompatibilityFilter);
    }

    const maxId = d.store.snapshot().reduce((max, j) => Math.max(max, j.id), 0);
    const firstId = Math.max(Date.now(), maxId + 1);
    const values: EntryValues[] = isPlaylist
      ? entries
          .map((entry, i) => ({ entry, i }))
          .filter(({ i }) => !excluded.has(i))
          .map(({ entry, i }) => playlistEntryValues(entry, i + 1, entries.length, firstId + i, group, media as AnalyzedMedia))
      : [singleValues(media, link, firstId)];

    const onlyMissing = (options.onlyMissing === true || quick?.onlyMissing === true) && isPlaylist && media.isYouTubeChannel;
    const folderFor = (v: EntryValues) =>
      jobFolder({
        targetFolder: folder,
        libraryFolder: ui.libraryFolder,
        rule: ui.selectedFolderRule,
        isPlaylist,
        playlistTitle: group,
        source: v.source || (media as AnalyzedMedia).source || linkHostLabel(link),
        audio: ui.isAudioMode,
        language,
        compatibility: ui.filenameCompatibilityFilter,
      });
    let kept = values;
    if (onlyMissing && values.length > 0) {
      const started = d.store.snapshot();
      const stale = this.staleCheck(ui, analysis.media, analysis.excludedEntries);
      const channelMedia = analysis.media;
      this.setChannel({ text: CHANNEL_TEXTS.scanning, media: channelMedia });
      status(CHANNEL_TEXTS.scanning.de);
      const inventoryFolder = folderFor(values[0]);
      try {
        const inventory = await call('ReadChannelInventory', inventoryFolder);
        if (quickInvalid() || stale()) {
          this.setChannel(null);
          stop();
        }
        const now = d.store.snapshot();
        const finishedSince = started.filter((s) => {
          const current = now.find((j) => j.id === s.id);
          return !current || current.status === 'finished';
        });
        const template = buildDownloadRequest(ui, d.platform(), { jobId: 0, url: '', analysisValidated: false }, inventoryFolder, videoQuality, audioQuality);
        kept = filterMissingChannelEntries(values, inventory, [...now, ...finishedSince], template);
      } catch (error) {
        if (error instanceof Stop) throw error;
        if (quickInvalid() || stale()) {
          this.setChannel(null);
          stop();
        }
        const message = `${CHANNEL_TEXTS.failed.de} ${errorMessage(error)}`.trim();
        this.setChannel({ text: { de: message, en: `${CHANNEL_TEXTS.failed.en} ${errorMessage(error)}`.trim() }, media: channelMedia });
        stop(message);
      }
      if (kept.length === 0) {
        this.setChannel({ text: CHANNEL_TEXTS.nothingMissing, media: channelMedia });
        stop(CHANNEL_TEXTS.nothingMissing.de);
      }
    }
    if (kept.length === 0) stop();

    const staleNow = onlyMissing ? this.staleCheck(ui, analysis.media, analysis.excludedEntries) : () => false;
    d.updateUi({ downloadPhase: 'queueing' });
    status(kept.length > 1 ? `Playlist wird an Warteschleife übergeben… (${kept.length} Einträge)` : ENQUEUE_TEXTS.handingOver);
    await new Promise<void>((resolve) => setTimeout(resolve, 0));
    if (quickInvalid() || staleNow()) {
      if (onlyMissing) this.setChannel(null);
      stop();
    }

    const jobs = kept.map((v) =>
      jobFromEntry(v, {
        ui,
        platform: d.platform(),
        language,
        folder: folderFor(v),
        group,
        isPlaylist,
        videoQuality,
        audioQuality,
        channelAppend: onlyMissing,
        channel: media!.isYouTubeChannel,
        formatIdBytes: offer.formatIdBytes,
      }),
    );
    d.store.addBatch(jobs);

    d.updateUi({ downloadBusy: false, downloadStarted: false, downloadPhase: 'idle' });
    if (!quick) d.navigate('queue');
    d.updateUi({ selectedQueueItemId: String(jobs[0].id), selectedQueueGroup: group });
    if (onlyMissing) {
      const added = addedMissingText(jobs.length);
      this.setChannel({ text: added, media: analysis.media });
      status(added.de);
    } else if (jobs.length > 1) {
      status(
        namedTwin(
          'Playlist zur Warteschleife hinzugefügt: ',
          'Playlist added to queue: ',
          `${group} (${jobs.length} Einträge)`,
          `${groupEnglish(group)} (${jobs.length} entries)`,
        ),
      );
    } else {
      status(namedTwin('Download wird gestartet: ', 'Starting download: ', jobs[0].title || ui.downloadUrl.trim()));
    }
    quick?.queued();
    return false;
  }

  /** On the only-missing path: whether the page changed under the enqueue. */
  private staleCheck(start: UiState, media: AnalyzedMedia | null, excluded: ReadonlySet<number>): () => boolean {
    const d = this.deps;
    const before = { ...start };
    return () => {
      const gates = d.store.gateState();
      if (gates.closing || gates.librarySaving) return true;
      const state = d.analysis.getState();
      if (state.media !== media || state.excludedEntries !== excluded) return true;
      const now = d.readUi();
      return STALE_FIELDS.some((field) => now[field] !== before[field]);
    };
  }
}

/** The quick download's hand-off text for a collection (its English twin is registered with the quick download). */
export const QUICK_HANDOFF_TEXT = twin(
  'Sammlung erkannt. Hier die Downloadoptionen wählen; es wurde noch nichts heruntergeladen.',
  'Collection detected. Choose your download options here; nothing has been downloaded.',
);

interface JobContext {
  ui: UiState;
  platform: Platform;
  language: LanguageCode;
  folder: string;
  group: string;
  isPlaylist: boolean;
  videoQuality: string;
  audioQuality: string;
  channelAppend: boolean;
  channel: boolean;
  /** The analysis's longest format id (0 when unknown). */
  formatIdBytes: number;
}

/** A new "Wartet" job (or, for an entry that carries a source error, a failed one). */
export function jobFromEntry(v: EntryValues, c: JobContext): QueueJob {
  const audio = c.ui.isAudioMode;
  const request = buildDownloadRequest(
    c.ui,
    c.platform,
    { ...v, channelAppend: c.channelAppend, analysisValidated: !v.sourceErrorRaw && !c.channel, formatIdBytes: c.formatIdBytes },
    c.folder,
    c.videoQuality,
    c.audioQuality,
  );
  const meta = audio
    ? audioTargetSummary(c.audioQuality, c.ui.audioFormat, 'de')
    : `Video · ${shortQualityLabel(c.videoQuality, 'de')} · ${c.ui.videoFormat.toUpperCase()}`;
  const history = [c.isPlaylist ? `Playlist-Eintrag ${v.playlistIndex}/${v.playlistCount} angelegt` : 'Direktdownload angelegt'];
  if (!audio && c.ui.videoQuality !== c.videoQuality) {
    history.push(`Qualität angepasst: ${shortQualityLabel(c.ui.videoQuality, 'de')} → ${shortQualityLabel(c.videoQuality, 'de')}`);
  }
  const job: QueueJob = {
    id: v.jobId,
    group: c.group,
    title: v.title ?? '',
    meta,
    actualVideoQuality: '',
    videoQualityPending: c.isPlaylist && !audio,
    progress: 0,
    progressKnown: false,
    progressPhase: 'waiting',
    status: 'waiting',
    detail: c.isPlaylist ? entryWaitingText(v.playlistIndex, v.playlistCount) : 'Download wird vorbereitet…',
    source: v.source ?? '',
    adapter: YT_DLP_ADAPTER,
    folder: c.folder,
    restartFromBeginning: false,
    history,
    request,
    activeRunToken: '',
    playlist: c.isPlaylist ? c.group : '',
    playlistIndex: v.playlistIndex,
    playlistCount: v.playlistCount,
    episodeNumbering: v.episodeNumbering,
    seasonNumber: v.seasonNumber,
    episodeNumber: v.episodeNumber,
    duration: v.duration,
    attempt: 1,
    maxAttempts: MAX_ATTEMPTS,
    lastError: '',
    sourceError: null,
    retryNotBefore: 0,
    pendingLaunchOptions: { retry: false },
  };
  if (v.sourceErrorRaw) {
    const normalized = normalizeSourceError(v.sourceErrorRaw, { source: v.url });
    const message = sourceErrorMessage(normalized, c.language, { source: v.url });
    Object.assign(job, {
      status: 'failed',
      detail: message,
      lastError: message,
      sourceError: normalized,
      pendingLaunchOptions: null,
      retryNotBefore: 0,
      progressPhase: 'failed',
    });
  }
  return job;
}

/** "Playlist-Eintrag 3/5 wartet auf Start…", with its English twin. */
export function entryWaitingText(index: number, count: number): string {
  return twin(`Playlist-Eintrag ${index}/${count} wartet auf Start…`, `Playlist entry ${index}/${count} waiting to start…`);
}

/** The channel message in the page's language. */
export function channelMessageText(message: ChannelMessage | null, language: LanguageCode): string {
  return message ? pick(message.text, language) : '';
}
