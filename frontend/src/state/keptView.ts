// Where the user was, kept by the window for the page it loads when this
// page's process ends (a crash, a kill): the page shown, the link and what
// its analysis found, the options the analysis set, and the selections of
// the queue and the library pages. The queue's jobs are kept by the queue
// itself (queueStore). The page after a crash takes this back once, at its
// start; at every other start the window holds nothing.

import type { AnalysisController, KeptAnalysis } from '../analysis/analysisController';
import { isKeptAnalysis } from '../analysis/keptAnalysis';
import { runtime } from '../bridge/runtime';
import type { FrameController } from './frameController';
import { PAGES, type UiState } from './uiState';
import { librarySort, libraryTab } from '../library/libraryView';

const PART = 'view';

/** The page fields of where the user was (the stored settings are kept apart, in the page's storage). */
const VIEW_FIELDS = [
  'page',
  'downloadUrl',
  'globalSearch',
  'isAudioMode',
  'videoQuality',
  'audioQuality',
  'selectedQueueItemId',
  'selectedQueueGroup',
  'librarySection',
  'libraryView',
  'libraryFilter',
  'librarySourceFilter',
  'libraryGroup',
  'librarySort',
  'selectedLibraryId',
  'selectedCollectionId',
] as const satisfies ReadonlyArray<keyof UiState>;

type ViewField = (typeof VIEW_FIELDS)[number];

interface KeptView {
  ui: Partial<Pick<UiState, ViewField>>;
  analysis: KeptAnalysis | null;
}

/**
 * Keeps the view with the window whenever a part of it changes (at most
 * once per turn; what changes nothing kept costs a comparison). Answers the
 * function that stops it.
 */
export function startKeepingView(frame: FrameController, analysis: AnalysisController): () => void {
  const keep = runtime()?.window.keepState;
  if (typeof keep !== 'function') return () => {};
  let shownUi: unknown[] = [];
  let shownAnalysis: unknown[] = [];
  let pending = false;
  const write = () => {
    pending = false;
    const ui = frame.readUi();
    const state = analysis.getState();
    const uiNow = VIEW_FIELDS.map((field) => ui[field]);
    const analysisNow = [state.media, state.formats, state.formatEvidence, state.excludedEntries];
    if (same(uiNow, shownUi) && same(analysisNow, shownAnalysis)) return;
    shownUi = uiNow;
    shownAnalysis = analysisNow;
    const view: KeptView = {
      ui: Object.fromEntries(VIEW_FIELDS.map((field) => [field, ui[field]])) as KeptView['ui'],
      analysis: analysis.keptResult(),
    };
    runtime()?.window.keepState?.(JSON.stringify(view), PART);
  };
  const soon = () => {
    if (pending) return;
    pending = true;
    queueMicrotask(write);
  };
  const stopFrame = frame.subscribe(soon);
  const stopAnalysis = analysis.subscribe(soon);
  soon();
  return () => {
    stopFrame();
    stopAnalysis();
  };
}

/**
 * Takes back the view the window kept for this page (nothing at a normal
 * start). What the user already did on this page wins: a link typed or an
 * analysis started meanwhile is not replaced.
 */
export async function restoreKeptView(frame: FrameController, analysis: AnalysisController): Promise<void> {
  const read = runtime()?.window.keptState;
  if (typeof read !== 'function') return;
  let view: KeptView | null = null;
  try {
    const text = await read(PART);
    view = typeof text === 'string' && text !== '' ? parseView(JSON.parse(text)) : null;
  } catch {
    return;
  }
  if (!view) return;
  const state = analysis.getState();
  if (state.running || state.media || frame.readUi().downloadUrl.trim() !== '') return;
  frame.updateUi(view.ui);
  if (view.analysis) analysis.restore(view.analysis);
}

function same(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, i) => Object.is(value, b[i]));
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** The kept view, with each field of the type the page gives it; null when it is none. */
function parseView(value: unknown): KeptView | null {
  if (!isObject(value) || !isObject(value.ui)) return null;
  const ui: Record<string, unknown> = {};
  for (const field of VIEW_FIELDS) {
    const kept = value.ui[field];
    if (field === 'page') {
      if (PAGES.some((p) => p.id === kept)) ui.page = kept;
    } else if (field === 'selectedQueueItemId' || field === 'selectedLibraryId') {
      if (kept === null || typeof kept === 'string') ui[field] = kept;
    } else if (field === 'libraryFilter') {
      // Earlier pages kept the tab and the sort by their German labels.
      if (typeof kept === 'string') ui[field] = libraryTab(kept);
    } else if (field === 'librarySort') {
      if (typeof kept === 'string') ui[field] = librarySort(kept);
    } else if (field === 'isAudioMode') {
      if (typeof kept === 'boolean') ui[field] = kept;
    } else if (typeof kept === 'string') {
      ui[field] = kept;
    }
  }
  const analysis = isKeptAnalysis(value.analysis) ? value.analysis : null;
  return { ui: ui as KeptView['ui'], analysis };
}
