// The saved-queue option in the queue page's top bar: the checkbox, the
// loading note, and after a failed load the failure with its way out.
import { useEffect, useSyncExternalStore, type ReactNode } from 'react';
import { pick, pickedLanguage, useLanguage } from '../i18n';
import { returnFocus } from '../ui/focus';
import { queueStore, useQueueSelector } from './queueStore';
import { SAVED_QUEUE_TEXTS as T, savedQueue as defaultSavedQueue, type SavedQueue } from './savedQueue';

export function SavedQueueOption({ saved = defaultSavedQueue }: { saved?: SavedQueue }) {
  const state = useSyncExternalStore(saved.subscribe, saved.snapshot, saved.snapshot);
  // The gates change with the list's notifications; a close marks them.
  const closing = useQueueSelector(() => queueStore.gateState().closing);
  const { language } = useLanguage();
  const disabled = !state.ready || state.busy || state.withoutSaving || closing;
  // Shown also while it is tried again: the buttons keep their place and the focus.
  const failedLoad = !state.ready && state.error === 'unavailable';
  return (
    <div className="saved-queue-option" data-testid="saved-queue-option">
      <label className="check-row" {...pickedLanguage}>
        <input type="checkbox" checked={state.enabled} disabled={disabled} onChange={(e) => void saved.setEnabled(e.target.checked)} />
        <span>{pick(T.label, language)}</span>
      </label>
      {state.loading && (
        <span className="saved-queue-note" role="status" {...pickedLanguage}>
          {pick(T.loading, language)}
        </span>
      )}
      {state.withoutSaving && (
        <span className="saved-queue-note" {...pickedLanguage}>
          {pick(T.savingOff, language)}
        </span>
      )}
      {state.error !== '' && (
        <span className="saved-queue-error" role="alert" {...pickedLanguage}>
          {pick(T[state.error], language)}
        </span>
      )}
      {/* The back end's reason, translated like its other messages. */}
      {failedLoad && state.detail && <span className="saved-queue-detail">{state.detail}</span>}
      {failedLoad && (
        <KeepsFocusWhenGone>
          <span className="saved-queue-actions" {...pickedLanguage}>
            <button type="button" className="button small" aria-busy={state.loading} onClick={() => void saved.load()}>
              {pick(T.retry, language)}
            </button>
            {state.mayGoOnWithout && (
              <button type="button" className="button small" onClick={() => saved.goOnWithoutSaving()}>
                {pick(T.withoutSaving, language)}
              </button>
            )}
          </span>
        </KeepsFocusWhenGone>
      )}
    </div>
  );
}

/**
 * On the start page: the saved queue could not be loaded (a second running
 * copy holds it, or the file is damaged), so nothing starts here. Says why
 * and offers to try again; the queue page holds the other ways out.
 */
export function SavedQueueFailure({ saved = defaultSavedQueue }: { saved?: SavedQueue }) {
  const state = useSyncExternalStore(saved.subscribe, saved.snapshot, saved.snapshot);
  const { language, tm } = useLanguage();
  // Shown also while it is tried again, so "Erneut versuchen" keeps the focus.
  if (state.ready || state.error !== 'unavailable') return null;
  return (
    <KeepsFocusWhenGone>
      <div className="saved-queue-failure" role="alert" data-testid="start-saved-queue-failure">
        <p className="saved-queue-error" {...pickedLanguage}>
          {pick(T.unavailable, language)}
        </p>
        {/* The start page's queue card picks its own texts, so the page's
            translation passes it by: the back end's reason is translated here. */}
        {state.detail && <p className="saved-queue-detail">{tm(state.detail)}</p>}
        <button type="button" className="button small" aria-busy={state.loading} {...pickedLanguage} onClick={() => void saved.load()}>
          {pick(T.retry, language)}
        </button>
      </div>
    </KeepsFocusWhenGone>
  );
}

/**
 * Controls that go away once the queue has loaded (a retry that worked):
 * the keyboard they had goes to the page instead of the body.
 */
function KeepsFocusWhenGone({ children }: { children: ReactNode }) {
  // A passive effect: its clean-up runs once the controls have left the page.
  useEffect(
    () => () => {
      if (document.activeElement === null || document.activeElement === document.body) returnFocus([]);
    },
    [],
  );
  return children;
}
