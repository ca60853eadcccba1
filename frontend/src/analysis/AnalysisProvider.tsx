// Holds the one analysis of the page for its whole life (so its result
// survives a change of page), listens to the playlist progress and shows
// the analysis dialogs wherever the analysis was started from.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { returnFocus } from '../ui/focus';
import { on } from '../bridge/runtime';
import { useFrameController, useUiField } from '../state/FrameContext';
import { AnalysisController } from './analysisController';
import { restoreKeptView, startKeepingView } from '../state/keptView';
import { AnalysisContext, type AnalysisApi } from './analysisContext';
import { linkMenuPosition } from './linkField';
import type { PlaylistQuestion } from './links';
import { laterPart } from '../pages/laterPart';
import './analysis.css';

// Its dialogs come after the start page: loaded with the pages once it is painted.
const FailureDialogView = laterPart(() => import('./FailureDialogView').then((m) => m.FailureDialogView));
const PlaylistIntentDialog = laterPart(() => import('./PlaylistIntentDialog').then((m) => m.PlaylistIntentDialog));

type IntentAnswer = 'playlist' | 'single' | null;

export function AnalysisProvider({ children }: { children?: ReactNode }) {
  const frame = useFrameController();
  const language = useUiField('language');
  const [question, setQuestion] = useState<PlaylistQuestion | null>(null);
  // The open question's answer; settled once, by a button or by a cancel.
  const answerRef = useRef<((choice: IntentAnswer) => void) | null>(null);
  const answerQuestion = useCallback((choice: IntentAnswer) => {
    const answer = answerRef.current;
    answerRef.current = null;
    setQuestion(null);
    answer?.(choice);
  }, []);
  const [linkMenu, setLinkMenu] = useState<{ left: number; top: number } | null>(null);
  // Where the keyboard was when the analysis started, and a pending wish to
  // put it back once nothing covers the page and the controls are enabled
  // again (the link field is disabled while an analysis runs).
  const openerRef = useRef<HTMLElement | null>(null);
  const focusWishRef = useRef<Array<HTMLElement | null> | null>(null);
  const [focusWishes, setFocusWishes] = useState(0);
  const wishFocusBack = useCallback((first: HTMLElement | null = null, withOpener = true) => {
    focusWishRef.current = withOpener ? [first, openerRef.current] : [first];
    setFocusWishes((n) => n + 1);
  }, []);

  const controllerRef = useRef<AnalysisController | null>(null);
  if (controllerRef.current === null) {
    controllerRef.current = new AnalysisController({
      readUi: () => {
        const { downloadUrl, videoQuality, audioQuality, language, isAudioMode } = frame.readUi();
        return { downloadUrl, videoQuality, audioQuality, language, isAudioMode };
      },
      patchUi: (patch) => frame.updateUi(patch),
      setStatus: (text) => frame.setStatusText(text),
      choosePlaylistIntent: (q) =>
        new Promise<IntentAnswer>((resolve) => {
          answerRef.current?.(null);
          answerRef.current = resolve;
          setQuestion(q);
        }),
      closeLinkMenu: () => setLinkMenu(null),
    });
  }
  const controller = controllerRef.current;
  const state = useSyncExternalStore(controller.subscribe, controller.getState, controller.getState);

  // The listener lives as long as the page and follows the language.
  useEffect(() => on('playlist-analysis-progress', (event) => controller.handleProgressEvent(event, language)), [controller, language]);

  // After a crash of the page's process, the page comes back where the user
  // was; from then on (and at every normal start) where the user is, is kept.
  useEffect(() => {
    let stop: (() => void) | null = null;
    let alive = true;
    void restoreKeptView(frame, controller).finally(() => {
      if (alive) stop = startKeepingView(frame, controller);
    });
    return () => {
      alive = false;
      stop?.();
    };
  }, [frame, controller]);

  const { setTourBlocker } = frame;
  useEffect(() => setTourBlocker('analysisRunning', state.running), [setTourBlocker, state.running]);
  useEffect(() => setTourBlocker('infoDialog', state.dialog !== null), [setTourBlocker, state.dialog]);

  const stopAnalysis = useCallback(() => {
    controller.stopAnalysis();
    // A question still open belongs to the cancelled run.
    answerQuestion(null);
    // After a cancel the user most likely corrects the link.
    wishFocusBack(document.querySelector<HTMLElement>('[data-main-link-input]'), false);
  }, [controller, answerQuestion, wishFocusBack]);

  // The focus goes back once the page is free again.
  const blocked = state.running || question !== null || state.dialog !== null;
  useEffect(() => {
    const wish = focusWishRef.current;
    if (!wish || blocked) return;
    focusWishRef.current = null;
    returnFocus(wish);
  }, [blocked, focusWishes]);

  const analyzeSource = useCallback(
    (options?: { link?: string }) => {
      const active = typeof document === 'undefined' ? null : document.activeElement;
      if (!controller.getState().running) openerRef.current = active instanceof HTMLElement && active !== document.body ? active : null;
      return controller.analyzeSource(options);
    },
    [controller],
  );

  const api = useMemo<AnalysisApi>(
    () => ({
      state,
      controller,
      analyzeSource,
      stopAnalysis,
      askPlaylistIntent: (link) => controller.askPlaylistIntent(link),
      showSourceError: (error, about) => controller.showSourceError(error, about),
      linkMenu,
      openLinkMenu: (x, y) => {
        if (controller.getState().running) return;
        setLinkMenu(linkMenuPosition(x, y, window.innerWidth, window.innerHeight));
      },
      closeLinkMenu: () => setLinkMenu(null),
    }),
    [state, controller, analyzeSource, stopAnalysis, linkMenu],
  );

  return (
    <AnalysisContext value={api}>
      {children}
      {question && <PlaylistIntentDialog language={language} onAnswer={answerQuestion} onClosed={wishFocusBack} />}
      {state.dialog && (
        <FailureDialogView
          dialog={state.dialog}
          language={language}
          onClose={() => controller.closeDialog()}
          onRetry={() => {
            controller.closeDialog();
            void analyzeSource();
          }}
          onClosed={wishFocusBack}
        />
      )}
    </AnalysisContext>
  );
}
