// The analysis as the rest of the page sees it.
//
// Hand-over to the download setup and the enqueue (they build on this and
// never start an analysis of their own):
// - `state.media` is what was recognised (null before, during and after a
//   failed analysis, so "analysed without error" is `analysisSucceeded`);
// - `state.formats` is the applied quality offer and `state.formatEvidence`
//   the back end's own answer;
// - `selectedEntries(state)` gives the playlist entries the title picker
//   keeps, with their positions;
// - `analyzeSource()` answers an `AnalysisResult` (the quick download takes
//   it from there), `askPlaylistIntent(link)` asks the playlist question,
//   `showSourceError(error, { link, result })` opens the source-error dialog.

import { createContext, useContext } from 'react';
import { pickerEntries } from './analyzedMedia';
import type { AnalysisController, AnalysisResult, AnalysisState, FailureContext, IntentChoice } from './analysisController';
import type { PlaylistEntry } from '../bridge/records';

export interface AnalysisApi {
  state: AnalysisState;
  analyzeSource(options?: { link?: string }): Promise<AnalysisResult | null>;
  stopAnalysis(): void;
  askPlaylistIntent(link: string): Promise<IntentChoice | null>;
  showSourceError(error: unknown, about: FailureContext): void;
  controller: AnalysisController;
  /** The link field's menu, where it is open. */
  linkMenu: { left: number; top: number } | null;
  openLinkMenu(x: number, y: number): void;
  closeLinkMenu(): void;
}

export const AnalysisContext = createContext<AnalysisApi | null>(null);

export function useAnalysis(): AnalysisApi {
  const api = useContext(AnalysisContext);
  if (!api) throw new Error('useAnalysis outside the analysis provider');
  return api;
}

/** Whether a link has been analysed without error. */
export function analysisSucceeded(state: AnalysisState): boolean {
  return state.media !== null && !state.running;
}

/** The playlist entries the title picker keeps, with their positions in its list. */
export function selectedEntries(state: AnalysisState): Array<{ position: number; entry: PlaylistEntry }> {
  return pickerEntries(state.media)
    .map((entry, position) => ({ position, entry }))
    .filter(({ position }) => !state.excludedEntries.has(position));
}
