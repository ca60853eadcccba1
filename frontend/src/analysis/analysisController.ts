// One analysis at a time: the run counter, the calls to the back end, the
// playlist progress, cancelling, and the failure dialogs. Outside React so
// the download page and the start page's quick download drive the same
// run, and so the logic can be tested against a fake runtime.

import { bridgeErrorKind, call, hasMethod } from '../bridge/runtime';
import {
  analysedStatus,
  applyFormatOffer,
  buildAnalyzedMedia,
  defaultFormatOffer,
  formatsAppliedStatus,
  playlistDecision,
  type AnalyzedMedia,
  type FormatOffer,
} from './analyzedMedia';
import { checkLinkSyntax, linkHostLabel, playlistQuestionFor, refusalText, type PlaylistIntent, type PlaylistQuestion, type UnsupportedKind } from './links';
import type { AvailableFormats, LinkRefusal, MediaInfo, PlaylistAnalysisProgressEvent, SourceErrorInfo } from '../bridge/records';
import { normalizeSourceError, presentSourceError, type NormalizedSourceError } from './sourceErrors';
import { translateDynamic, twin, type LanguageCode } from '../i18n';

export const ANALYSIS_CANCELLED = twin('Analyse abgebrochen.', 'Analysis canceled.');
export const STATUS_ANALYSING = 'Quelle wird analysiert…';
export const STATUS_NO_LINK = twin('Bitte zuerst einen Link eingeben.', 'Please enter a link first.');
export const PROGRESS_PLAYLIST = 'Playlist wird analysiert …';
export const FORMATS_FAILED = 'Formate konnten nicht ermittelt werden.';

export interface PlaylistProgress {
  active: boolean;
  count: number;
  text: string;
}

const INACTIVE: PlaylistProgress = { active: false, count: 0, text: '' };

/** What a failure dialog shows besides its texts. */
export interface FailureSummary {
  /** The result's title, else the link ("" when there is neither). */
  title: string;
  /** The result's source, else the link's host (unsupported) or the provider's label (source error). */
  source: string;
}

/** Where a failure came from: the analysed link and the result, when there was one. */
export interface FailureContext {
  link: string;
  result?: MediaInfo;
}

export type FailureDialog =
  | ({ type: 'unsupported'; kind: UnsupportedKind | null; reason: string } & FailureSummary)
  | ({ type: 'sourceError'; error: NormalizedSourceError; link: string } & FailureSummary);

export interface AnalysisState {
  running: boolean;
  /** The current run's number; every start and every cancel takes a new one. */
  runToken: number;
  progress: PlaylistProgress;
  /** What was recognised; null before, while and after a failed analysis. */
  media: AnalyzedMedia | null;
  formats: FormatOffer;
  /** The offer as the back end sent it. */
  formatEvidence: AvailableFormats | null;
  /** Positions (in the title picker's list) the user left out. */
  excludedEntries: ReadonlySet<number>;
  dialog: FailureDialog | null;
  /**
   * The last message about the link field (a cancel, a missing link, a
   * copy or paste), shown beside the field as well as in the footer,
   * where a long status may not fit. German; translated on the page.
   */
  note: string;
  /** When the running analysis started (ms since the epoch); 0 when idle. */
  startedAt: number;
}

/** A shown analysis as the page keeps it across a restart of its process. */
export interface KeptAnalysis {
  media: AnalyzedMedia;
  formats: FormatOffer;
  formatEvidence: AvailableFormats | null;
  excludedEntries: number[];
}

/** What an analysis gives its caller (the quick download takes it from here). */
export interface AnalysisResult {
  media: AnalyzedMedia;
  formats: FormatOffer;
  formatEvidence: AvailableFormats | null;
  runToken: number;
  /** The result is a playlist or has entries. */
  collection: boolean;
  /** The result has a title and is not live. */
  verified: boolean;
}

export interface IntentChoice {
  intent: PlaylistIntent;
  link: string;
}

/** What the controller needs of the page. */
export interface AnalysisHost {
  readUi(): { downloadUrl: string; videoQuality: string; audioQuality: string; language: LanguageCode; isAudioMode: boolean };
  patchUi(patch: { videoQuality?: string; audioQuality?: string; downloadBusy?: boolean; isAudioMode?: boolean }): void;
  setStatus(text: string): void;
  /** Opens the playlist question; null when the user cancels it. */
  choosePlaylistIntent(question: PlaylistQuestion): Promise<'playlist' | 'single' | null>;
  closeLinkMenu(): void;
}

interface Failure {
  message: string;
  sourceError?: SourceErrorInfo;
  /** A link the back end refused (a live stream, an invalid address). */
  refusal?: LinkRefusal;
  /** A rejected call that was stopped (the user cancelled the analysis). */
  canceled?: boolean;
}

/** A rejected call: its text, and whether its kind says it was stopped. */
function failureOf(error: unknown): Failure {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return bridgeErrorKind(error) === 'canceled' ? { message, canceled: true } : { message };
}

function entriesText(count: number, language: LanguageCode): string {
  if (language === 'en') return count === 1 ? '1 entry detected' : `${count} entries detected`;
  return count === 1 ? '1 Eintrag erkannt' : `${count} Einträge erkannt`;
}

export class AnalysisController {
  private state: AnalysisState = {
    running: false,
    runToken: 0,
    progress: INACTIVE,
    media: null,
    formats: defaultFormatOffer(),
    formatEvidence: null,
    excludedEntries: new Set(),
    dialog: null,
    note: '',
    startedAt: 0,
  };
  private readonly listeners = new Set<() => void>();
  // The mode the user had chosen before a source that offers only one mode
  // switched the page to the other: the next source gets it back. Null
  // while no source switched it.
  private chosenAudioMode: boolean | null = null;

  constructor(private readonly host: AnalysisHost) {}

  getState = (): AnalysisState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<AnalysisState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }

  private isCurrent(token: number): boolean {
    return this.state.runToken === token;
  }

  /** The playlist question for a link: the chosen link and intent, or null when cancelled. */
  async askPlaylistIntent(link: string): Promise<IntentChoice | null> {
    const question = playlistQuestionFor(link);
    if (!question) return { intent: 'auto', link };
    const choice = await this.host.choosePlaylistIntent(question);
    if (choice === 'playlist') return { intent: 'playlist', link: question.playlistLink };
    if (choice === 'single') return { intent: 'single', link: question.singleLink };
    return null;
  }

  /**
   * Analyses the link in the field (or the given one). Answers the result,
   * or null when the analysis failed, was cancelled or did not start.
   */
  async analyzeSource(options: { link?: string } = {}): Promise<AnalysisResult | null> {
    if (this.state.running) return null;
    // A note about an earlier action would be stale beside what follows.
    this.clearNote();
    const ui = this.host.readUi();
    const entered = (options.link ?? ui.downloadUrl).trim();
    if (entered === '') {
      this.set({ media: null });
      this.notify(STATUS_NO_LINK);
      return null;
    }
    const invalid = checkLinkSyntax(entered);
    if (invalid) {
      this.showUnsupported('invalid', { link: entered, reason: invalid });
      return null;
    }

    const token = this.state.runToken + 1;
    this.set({
      running: true,
      runToken: token,
      formats: defaultFormatOffer(),
      formatEvidence: null,
      media: null,
      excludedEntries: new Set(),
      dialog: null,
      progress: INACTIVE,
      note: '',
      startedAt: Date.now(),
    });
    this.host.patchUi({ downloadBusy: true });
    this.host.closeLinkMenu();
    this.host.setStatus(STATUS_ANALYSING);
    try {
      return await this.run(token, entered);
    } finally {
      if (this.isCurrent(token)) {
        this.set({ running: false, progress: INACTIVE, startedAt: 0 });
        this.host.patchUi({ downloadBusy: false });
      }
    }
  }

  private async run(token: number, entered: string): Promise<AnalysisResult | null> {
    const choice = await this.askPlaylistIntent(entered);
    // A run that was cancelled meanwhile has already said so.
    if (!this.isCurrent(token)) return null;
    if (!choice) {
      this.notify(ANALYSIS_CANCELLED);
      return null;
    }
    const analysed = choice.link;
    const invalid = checkLinkSyntax(analysed);
    if (invalid) {
      this.showUnsupported('invalid', { link: analysed, reason: invalid });
      return null;
    }

    let result: MediaInfo | undefined;
    let failure: Failure | undefined;
    if (choice.intent === 'playlist') {
      this.set({ progress: { active: true, count: 0, text: PROGRESS_PLAYLIST } });
      if (hasMethod('ResolvePlaylistInfo')) {
        try {
          result = (await call('ResolvePlaylistInfo', entered)) ?? undefined;
        } catch (error) {
          failure = failureOf(error);
        }
        if (!this.isCurrent(token)) return null;
      }
    }
    if (!result && !failure && hasMethod('GetMediaInfo')) {
      try {
        result = (await call('GetMediaInfo', analysed)) ?? undefined;
      } catch (error) {
        failure = failureOf(error);
      }
      if (!this.isCurrent(token)) return null;
    }

    if (failure) {
      this.showFailure(failure, { link: analysed });
      return null;
    }
    if (result?.sourceError) {
      this.showSourceError(result.sourceError, { result, link: analysed });
      return null;
    }
    if (result?.refusal) {
      this.showUnsupported(result.refusal, { result, link: analysed, reason: result.unsupportedReason ?? '' });
      return null;
    }

    let evidence: AvailableFormats | null = null;
    if (result?.formats || playlistDecision(choice.intent, result)) {
      evidence = result?.formats ?? null;
      this.applyFormats(result?.formats ?? null, { report: false });
    } else if (hasMethod('GetAvailableFormats')) {
      const outcome = await this.queryFormats(analysed);
      if (!this.isCurrent(token)) return null;
      if ('failure' in outcome) {
        this.showFailure(outcome.failure, { result, link: analysed });
        return null;
      }
      evidence = outcome.formats;
      this.applyFormats(outcome.formats, { report: false });
    }

    const formats = this.state.formats;
    const media = buildAnalyzedMedia({ result, analysedLink: analysed, enteredLink: entered, intent: choice.intent, formats, evidence });
    this.set({ media, formatEvidence: evidence });
    this.host.setStatus(analysedStatus(media, this.host.readUi().language));
    return {
      media,
      formats,
      formatEvidence: evidence,
      runToken: token,
      collection: result?.isPlaylist === true || (result?.entries?.length ?? 0) > 0,
      verified: !!result?.title?.trim() && result?.isLive !== true,
    };
  }

  private async queryFormats(link: string): Promise<{ formats: AvailableFormats } | { failure: Failure }> {
    let answer: AvailableFormats;
    try {
      answer = (await call('GetAvailableFormats', link)) ?? {};
    } catch (error) {
      return { failure: failureOf(error) };
    }
    if (answer.sourceError) {
      const message = presentSourceError(answer.sourceError, this.host.readUi().language, { source: link }).message;
      return { failure: { message, sourceError: answer.sourceError } };
    }
    if (typeof answer.errorMessage === 'string' && answer.errorMessage.trim() !== '') {
      return { failure: { message: answer.errorMessage.trim(), ...(answer.refusal ? { refusal: answer.refusal } : {}) } };
    }
    return { formats: answer };
  }

  /**
   * Asks the back end for a link's offer and applies it. With `report`, the
   * status line tells the outcome. Answers whether an offer was applied.
   */
  async fetchFormats(link: string, options: { report?: boolean } = {}): Promise<boolean> {
    if (!hasMethod('GetAvailableFormats')) return false;
    const outcome = await this.queryFormats(link);
    if ('failure' in outcome) {
      if (options.report) this.host.setStatus(refusalText(outcome.failure.refusal, outcome.failure.message) || FORMATS_FAILED);
      return false;
    }
    this.set({ formatEvidence: outcome.formats });
    this.applyFormats(outcome.formats, options);
    return true;
  }

  /** Applies a quality offer to the option lists and the chosen qualities. */
  applyFormats(offer: Partial<AvailableFormats> | null | undefined, options: { report?: boolean } = {}): FormatOffer {
    const ui = this.host.readUi();
    const applied = applyFormatOffer(offer, ui);
    this.set({ formats: applied.formats });
    // A source without video is offered as audio, one without audio as
    // video: the other mode cannot work for it. That holds for this source
    // only; the next one is set up in the mode the user chose.
    const only = applied.formats.audioOnly ? true : applied.formats.videoOnly ? false : null;
    let mode: { isAudioMode?: boolean } = {};
    if (only !== null) {
      if (this.chosenAudioMode === null && ui.isAudioMode !== only) this.chosenAudioMode = ui.isAudioMode;
      mode = { isAudioMode: only };
    } else if (this.chosenAudioMode !== null) {
      mode = { isAudioMode: this.chosenAudioMode };
      this.chosenAudioMode = null;
    }
    this.host.patchUi({ videoQuality: applied.videoQuality, audioQuality: applied.audioQuality, ...mode });
    if (options.report) this.host.setStatus(formatsAppliedStatus(applied.formats, ui.language));
    return applied.formats;
  }

  /**
   * The user chose a mode (by its button or with a preset): the next source
   * is set up with it; a source that offers only the other mode keeps that.
   */
  modeChosen(audio: boolean): void {
    const offer = this.state.formats;
    const only = offer.audioOnly ? true : offer.videoOnly ? false : null;
    this.chosenAudioMode = only === null || audio === only ? null : audio;
    if (only !== null && audio !== only) this.host.patchUi({ isAudioMode: only });
  }

  /** A rejected call or a failed format query, shown by its kind. */
  private showFailure(failure: Failure, about: FailureContext): void {
    const message = failure.message.trim();
    if (failure.canceled) {
      this.notify(ANALYSIS_CANCELLED);
      return;
    }
    if (failure.refusal) {
      this.showUnsupported(failure.refusal, { ...about, reason: message });
      return;
    }
    this.showSourceError(failure.sourceError ?? { code: 'UNKNOWN_SOURCE_ERROR', technicalDetails: message, retryable: true, autoRetryable: false }, about);
  }

  /**
   * What the analysis showed, as the page that follows this one takes it
   * back when the page's process ended (see state/keptView.ts).
   */
  keptResult(): KeptAnalysis | null {
    const { media, formats, formatEvidence, excludedEntries } = this.state;
    return media ? { media, formats, formatEvidence, excludedEntries: [...excludedEntries] } : null;
  }

  /** Shows a kept analysis again; ignored while an analysis runs or one is shown. */
  restore(kept: KeptAnalysis): void {
    if (this.state.running || this.state.media) return;
    this.set({
      media: kept.media,
      formats: kept.formats,
      formatEvidence: kept.formatEvidence,
      excludedEntries: new Set(kept.excludedEntries),
    });
  }

  /** Drops the note beside the link field (the user moved on). */
  clearNote(): void {
    if (this.state.note !== '') this.set({ note: '' });
  }

  /** Sets the status line and the note beside the link field. */
  notify(text: string): void {
    this.set({ note: text });
    this.host.setStatus(text);
  }

  /** The dialog for a link the page cannot use; `kind` null gives the general texts. */
  showUnsupported(kind: UnsupportedKind | null, about: FailureContext & { reason: string }): void {
    const reason = about.reason.trim();
    this.set({
      formats: defaultFormatOffer(),
      formatEvidence: null,
      media: null,
      dialog: {
        type: 'unsupported',
        kind,
        reason,
        title: about.result?.title?.trim() || about.link.trim(),
        source: about.result?.source?.trim() || (about.link.trim() ? linkHostLabel(about.link) : ''),
      },
    });
    this.host.setStatus(refusalText(kind, reason));
  }

  /** The dialog for a classified source failure of the link. */
  showSourceError(error: unknown, about: FailureContext): void {
    const link = about.link.trim();
    const record = normalizeSourceError(error, { source: link });
    const shown = presentSourceError(record, this.host.readUi().language, { source: link });
    this.set({
      formats: defaultFormatOffer(),
      formatEvidence: null,
      media: null,
      dialog: {
        type: 'sourceError',
        error: record,
        link,
        title: about.result?.title?.trim() || link,
        source: about.result?.source?.trim() || shown.providerLabel,
      },
    });
    this.host.setStatus(shown.message);
  }

  closeDialog(): void {
    if (this.state.dialog) this.set({ dialog: null });
  }

  /** "Erneut versuchen": closes the dialog and analyses again. */
  retry(): Promise<AnalysisResult | null> {
    this.closeDialog();
    return this.analyzeSource();
  }

  /**
   * Forgets every result (the application reset): a running analysis is
   * dropped like a cancelled one, the media, offer, picker and dialog go.
   */
  clear(): void {
    this.chosenAudioMode = null;
    this.set({
      running: false,
      runToken: this.state.runToken + 1,
      progress: INACTIVE,
      media: null,
      formats: defaultFormatOffer(),
      formatEvidence: null,
      excludedEntries: new Set(),
      dialog: null,
      note: '',
      startedAt: 0,
    });
  }

  /** Cancels the running analysis; its late answer is dropped. */
  stopAnalysis(): void {
    if (!this.state.running) return;
    this.set({ running: false, runToken: this.state.runToken + 1, progress: INACTIVE, startedAt: 0 });
    this.host.patchUi({ downloadBusy: false });
    this.notify(ANALYSIS_CANCELLED);
    this.host.closeLinkMenu();
    if (hasMethod('CancelAnalysis')) call('CancelAnalysis').catch(() => {});
  }

  /** A "playlist-analysis-progress" event; the count never goes back. */
  handleProgressEvent(event: PlaylistAnalysisProgressEvent, language: LanguageCode): void {
    if (!this.state.running || event.count <= 0) return;
    const shown = this.state.progress;
    if (shown.active && event.count < shown.count) return;
    const said = (event.text ?? '').trim();
    const text = said ? translateDynamic(said, language) : entriesText(event.count, language);
    this.set({ progress: { active: true, count: event.count, text } });
  }

  /** The title picker: leave an entry out or take it back. */
  setEntryExcluded(position: number, excluded: boolean): void {
    const next = new Set(this.state.excludedEntries);
    if (excluded) next.add(position);
    else next.delete(position);
    this.set({ excludedEntries: next });
  }

  /** Takes every entry (an empty set) or leaves all of the given count out. */
  setAllEntries(selected: boolean, count: number): void {
    this.set({ excludedEntries: selected ? new Set() : new Set(Array.from({ length: count }, (_, i) => i)) });
  }
}
