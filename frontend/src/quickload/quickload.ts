// The start page's quick download: analyse a link with the selected
// preset, check that the preset fits what was found unchanged, wait for a
// valid file-name preview and hand the job to the enqueue without leaving
// the start page. Whenever the preset does not fit, or a collection needs a
// choice, nothing is queued and the download page takes over with a
// message. Outside React, like the analysis controller.

import type { AnalysisController, AnalysisResult } from '../analysis/analysisController';
import { hasUsableFormats, hasVideoOfUnknownQuality, matchesFrameRateVariant, pickAvailableVideoQuality } from '../analysis/qualityLabels';
import { hasMethod } from '../bridge/runtime';
import type { FilenamePreview } from '../download/filenamePreview';
import { presetFingerprint, presetSettings, type DownloadSettingsPatch } from '../download/presetRules';
import type { Platform } from '../state/platform';
import type { Preset } from '../state/presets';
import type { UiState } from '../state/uiState';
import { twins, type Twin } from '../i18n';
import { QUICK_HANDOFF_TEXT, type Enqueuer, type QuickRunHandle } from '../queue/enqueue';

export const QUICK_TEXTS = {
  handoff: twins(QUICK_HANDOFF_TEXT, 'Collection detected. Choose your download options here; nothing has been downloaded.'),
  settingsChanged: twins(
    'Die Vorlage lässt sich für diese Quelle nicht unverändert verwenden. Bitte die Optionen vor dem Download prüfen.',
    'The preset cannot be used unchanged for this source. Please check the options before downloading.',
  ),
  previewFailed: twins(
    'Der Dateiname konnte nicht geprüft werden. Bitte vor dem Download die Details prüfen.',
    'The filename could not be validated. Please check the details before downloading.',
  ),
  failed: twins(
    'Der Schnell-Download konnte nicht vorbereitet werden. Bitte erneut versuchen oder die Details anpassen.',
    'The quick download could not be prepared. Please try again or adjust the details.',
  ),
  cancelled: twins('Schnell-Download abgebrochen. Es wurde kein neuer Download eingereiht.', 'Quick download canceled. No new download was queued.'),
  queued: twins('Zur Warteschleife hinzugefügt.', 'Added to queue.'),
  enterLink: twins('Bitte zuerst einen Link eingeben.', 'Please enter a link first.'),
} as const;

export type QuickMode = 'video' | 'audio';
export type QuickPhase = 'analysis' | 'choice' | 'preview' | 'enqueue';

export interface QuickloadRun {
  url: string;
  signature: string;
  mode: QuickMode;
  settings: DownloadSettingsPatch;
  libraryFolder: string;
  phase: QuickPhase;
  result: AnalysisResult | null;
  onlyMissing: boolean;
  playlistConfirmed: boolean;
}

export interface QuickloadState {
  run: QuickloadRun | null;
  message: Twin | null;
}

/** What the quick download needs of the page. */
export interface QuickloadHost {
  readUi(): UiState;
  platform(): Platform;
  presets(): readonly Preset[];
  applyPreset(id: string, options: { silent: boolean; mode?: QuickMode }): void;
  preview(): FilenamePreview;
  /** Components ready, library folder found, saved queue ready, no library rename being saved. */
  allowed(): boolean;
  closing(): boolean;
  updateUi(patch: Partial<UiState>): void;
  setStatus(text: string): void;
  openDownloadPage(): void;
  focusLink(): void;
}

/**
 * The preset's signature: changes with anything a download would use (the
 * preset fingerprint, so following the library folder counts: it moves the
 * download's folder).
 */
export function presetSignature(preset: Preset | undefined): string {
  return preset ? presetFingerprint(preset) : '';
}

export class QuickloadController {
  private state: QuickloadState = { run: null, message: null };
  // The link whose queueing the "Added" mark reports.
  private queuedUrl = '';
  private override: { signature: string; mode: QuickMode } | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly host: QuickloadHost,
    private readonly analysis: AnalysisController,
    private readonly enqueuer: Enqueuer,
  ) {}

  getState = (): QuickloadState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<QuickloadState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  private selectedPreset(): Preset | undefined {
    const id = this.host.readUi().selectedPresetId;
    return this.host.presets().find((p) => p.id === id);
  }

  /** Video or audio: the user's switch while the preset is unchanged, else the preset's mode. */
  mode(): QuickMode {
    const preset = this.selectedPreset();
    if (preset && this.override && this.override.signature === presetSignature(preset)) return this.override.mode;
    return preset?.mode === 'audio' ? 'audio' : 'video';
  }

  private busyElsewhere(): boolean {
    return this.state.run !== null || this.analysis.getState().running || this.enqueuer.busy || this.host.closing();
  }

  /** Whether a run is still the page's: its link, preset, mode and library folder unchanged, its analysis the latest. */
  valid(run: QuickloadRun): boolean {
    const ui = this.host.readUi();
    if (this.state.run !== run || !this.host.allowed() || ui.page !== 'start' || this.host.closing()) return false;
    if (ui.downloadUrl.trim() !== run.url || ui.libraryFolder !== run.libraryFolder) return false;
    if (presetSignature(this.selectedPreset()) !== run.signature || this.mode() !== run.mode) return false;
    return !run.result || this.analysis.getState().runToken === run.result.runToken;
  }

  private update(run: QuickloadRun, patch: Partial<QuickloadRun>): QuickloadRun {
    const next = { ...run, ...patch };
    if (this.state.run === run) this.set({ run: next });
    return next;
  }

  async start(): Promise<void> {
    if (this.busyElsewhere() || !this.host.allowed()) return;
    const preset = this.selectedPreset();
    if (!preset) return;
    const ui = this.host.readUi();
    const url = ui.downloadUrl.trim();
    if (url === '') {
      this.host.focusLink();
      return;
    }
    const mode = this.mode();
    let run: QuickloadRun = {
      url,
      signature: presetSignature(preset),
      mode,
      settings: presetSettings(preset, ui, this.host.platform(), mode),
      libraryFolder: ui.libraryFolder,
      phase: 'analysis',
      result: null,
      onlyMissing: false,
      playlistConfirmed: false,
    };
    this.set({ run, message: null });
    try {
      this.host.applyPreset(preset.id, { silent: true, mode });
      const result = await this.analysis.analyzeSource({ link: url });
      if (!result || !this.valid(run)) {
        this.end(run);
        return;
      }
      run = this.update(run, { result });
      const media = result.media;
      if (result.collection || media.isPlaylist) {
        const entries = media.entries;
        const broken =
          !result.verified ||
          !media.isPlaylist ||
          entries.length === 0 ||
          media.playlistCount !== entries.length ||
          entries.some((e) => !(typeof e?.webpage === 'string' && e.webpage.trim() !== '') || e.sourceError);
        if (broken) {
          this.handOff(QUICK_TEXTS.handoff);
          return;
        }
      }
      const offer = result.formats;
      if (offer.audioOnly && run.mode === 'video') {
        // A source without video (a podcast episode) is downloaded as audio.
        this.override = { signature: run.signature, mode: 'audio' };
        this.host.applyPreset(preset.id, { silent: true, mode: 'audio' });
        // The preset brought its own qualities back: the offer applies again.
        this.analysis.applyFormats(result.formatEvidence);
        run = this.update(run, { mode: 'audio', settings: presetSettings(preset, ui, this.host.platform(), 'audio') });
      } else if (offer.videoOnly && run.mode === 'audio') {
        // A source without audio (every format declares none) as video.
        this.override = { signature: run.signature, mode: 'video' };
        this.host.applyPreset(preset.id, { silent: true, mode: 'video' });
        this.analysis.applyFormats(result.formatEvidence);
        run = this.update(run, { mode: 'video', settings: presetSettings(preset, ui, this.host.platform(), 'video') });
      }
      const audio = run.mode === 'audio';
      let fits: boolean;
      const wantedVideo = run.settings.videoQuality ?? '';
      const picked = pickAvailableVideoQuality(wantedVideo, offer.videoQualities);
      // A direct media file names no quality: it is loaded as it is (its
      // best), since no preset's cap can be applied to a quality unknown.
      const unknownQuality = !audio && !media.isPlaylist && hasVideoOfUnknownQuality(result.formatEvidence);
      if (audio) fits = offer.audioQualities.includes(run.settings.audioQuality ?? '');
      else fits = unknownQuality || picked === wantedVideo || matchesFrameRateVariant(wantedVideo, picked, offer.videoQualities);
      const playlistWithoutFormats = media.isPlaylist && !result.formatEvidence;
      if (fits && !playlistWithoutFormats && !unknownQuality) fits = hasUsableFormats(result.formatEvidence, audio);
      if (!result.verified || !fits) {
        this.handOff(QUICK_TEXTS.settingsChanged);
        return;
      }
      run = this.update(run, { settings: { ...run.settings, videoQuality: picked } });
      if (!hasMethod('PreviewDownloadFilename')) {
        this.handOff(QUICK_TEXTS.previewFailed);
        return;
      }
      run = this.update(run, { phase: media.isPlaylist ? 'choice' : 'preview' });
      this.check();
    } catch {
      if (this.state.run === run) {
        this.set({ message: QUICK_TEXTS.failed });
        this.end(run);
      }
    }
  }

  /** The choice buttons of a playlist or channel. */
  choose(kind: 'all' | 'missing' | 'pick'): void {
    const run = this.state.run;
    if (!run || run.phase !== 'choice') return;
    if (!this.valid(run)) {
      this.cancel();
      return;
    }
    if (kind === 'pick') {
      this.handOff(null);
      return;
    }
    this.update(run, {
      playlistConfirmed: true,
      onlyMissing: kind === 'missing' && run.result?.media.isYouTubeChannel === true,
      phase: 'preview',
    });
    this.check();
  }

  /**
   * The preview step, run again whenever the page changes: waits for the
   * analysis and the preview of the run's media, then enqueues, or hands
   * over when the settings or the preview do not fit.
   */
  check(): void {
    const run = this.state.run;
    if (!run || run.phase !== 'preview' || !run.result) return;
    if (!this.valid(run)) {
      this.cancel();
      return;
    }
    const analysis = this.analysis.getState();
    if (analysis.running || analysis.media !== run.result.media) return;
    if (!this.settingsMatch(run)) {
      this.handOff(QUICK_TEXTS.settingsChanged);
      return;
    }
    const preview = this.host.preview();
    if (preview.media !== run.result.media || preview.loading) return;
    if (!preview.success) {
      this.handOff(QUICK_TEXTS.previewFailed);
      return;
    }
    const enqueuing = this.update(run, { phase: 'enqueue' });
    const handle: QuickRunHandle = {
      valid: () => this.valid(enqueuing) && this.strictlyValid(enqueuing),
      playlistConfirmed: enqueuing.playlistConfirmed,
      onlyMissing: enqueuing.onlyMissing,
      handOff: (text) => this.handOff(text === QUICK_HANDOFF_TEXT ? QUICK_TEXTS.handoff : null),
      queued: () => {
        if (this.state.run !== enqueuing) return;
        this.queuedUrl = enqueuing.url;
        this.set({ message: QUICK_TEXTS.queued });
      },
    };
    this.enqueuer.enqueue({ quick: handle }).then(
      () => this.end(enqueuing),
      () => {
        if (this.state.run === enqueuing) this.set({ message: QUICK_TEXTS.failed });
        this.end(enqueuing);
      },
    );
  }

  private settingsMatch(run: QuickloadRun): boolean {
    const ui = new Map<string, unknown>(Object.entries(this.host.readUi()));
    return Object.entries(run.settings).every(([key, value]) => ui.get(key) === value);
  }

  private strictlyValid(run: QuickloadRun): boolean {
    const media = run.result?.media;
    const preview = this.host.preview();
    return !!media && this.analysis.getState().media === media && preview.media === media && this.settingsMatch(run);
  }

  private end(run: QuickloadRun): void {
    if (this.state.run === run) this.set({ run: null });
  }

  cancel(): void {
    const run = this.state.run;
    if (!run) return;
    this.set({ run: null, message: QUICK_TEXTS.cancelled });
    this.analysis.stopAnalysis();
  }

  private handOff(text: Twin | null): void {
    if (!this.state.run) return;
    this.set({ run: null, message: text });
    this.host.openDownloadPage();
    // Said in full beside the link field the user lands on, not only in
    // the status line, which cuts a long text off.
    if (text) this.analysis.notify(text.de);
  }

  /** The link field changed: the "Added" mark belongs to the link that was queued, not to a new one. */
  linkChanged(url: string): void {
    if (this.state.message === QUICK_TEXTS.queued && url.trim() !== this.queuedUrl) this.set({ message: null });
  }

  /** A message of the panel that is no outcome of a run (the clipboard). */
  say(text: Twin): void {
    this.set({ message: text });
    this.host.setStatus(text.de);
  }

  /** The switch "Downloadtyp". */
  setMode(mode: QuickMode): void {
    if (this.busyElsewhere()) return;
    const preset = this.selectedPreset();
    if (!preset) return;
    this.override = { signature: presetSignature(preset), mode };
    this.set({ message: null });
    this.host.applyPreset(preset.id, { silent: true, mode });
  }

  /** The preset selection "Vorlage". */
  selectPreset(id: string): void {
    if (this.busyElsewhere()) return;
    this.override = null;
    this.set({ message: null });
    this.host.updateUi({ selectedPresetId: id });
    this.host.applyPreset(id, { silent: true });
  }

  /** "Details anpassen": the same link on the download page, analysed there. */
  adjustDetails(): void {
    if (this.state.run || this.analysis.getState().running || this.host.closing()) return;
    const url = this.host.readUi().downloadUrl.trim();
    if (url === '') {
      this.host.setStatus(QUICK_TEXTS.enterLink.de);
      this.host.focusLink();
      return;
    }
    const preset = this.selectedPreset();
    if (preset) this.host.applyPreset(preset.id, { silent: true, mode: this.mode() });
    this.host.openDownloadPage();
    void this.analysis.analyzeSource({ link: url });
  }

  /** Another page was opened: a run still preparing ends with the cancelled text. */
  leftStartPage(): void {
    if (this.state.run) this.cancel();
  }
}
