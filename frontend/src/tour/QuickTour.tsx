// The quick tour: four steps in a modal dialog placed beside the parts of
// the window they talk about. It carries its own German and English texts.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useFrameController, useFrameState, useUiField } from '../state/FrameContext';
import { pickedLanguage } from '../i18n';
import { placeTourDialog } from './placement';
import { TOUR_STEP_COUNT, tourTargets } from './tourState';
import { tourTexts } from './tourTexts';
import { PathText } from '../ui/PathText';

type ChoiceState = 'idle' | 'choosing' | 'selected' | 'cancelled' | 'error';

const TARGET_CLASS = 'quick-tour-target';

function findMarked(mark: string): HTMLElement[] {
  return Array.from(document.querySelectorAll<HTMLElement>(`[data-tour-target="${mark}"]`));
}

export function QuickTour({ onEnd }: { onEnd: (status: 'completed' | 'skipped') => void }) {
  const frame = useFrameController();
  const language = useUiField('language');
  const texts = tourTexts(language);
  const [step, setStep] = useState(0);
  const [choice, setChoice] = useState<ChoiceState>('idle');
  const [choiceError, setChoiceError] = useState('');
  const dialogRef = useRef<HTMLDialogElement>(null);
  const headingRef = useRef<HTMLHeadingElement>(null);
  const primaryRef = useRef<HTMLButtonElement>(null);
  const folderButtonRef = useRef<HTMLButtonElement>(null);
  const pendingFocus = useRef<'primary' | 'folder' | null>(null);
  const choosing = useRef(false);
  const onEndRef = useRef(onEnd);
  onEndRef.current = onEnd;

  const libraryFolder = useUiField('libraryFolder').trim();
  const folderState = useFrameState((s) => s.libraryFolderState.state);
  const last = step === TOUR_STEP_COUNT - 1;
  const primaryDisabled = step === 0 && (libraryFolder === '' || choice === 'choosing');
  // Said beside the disabled button, unless the choosing line says it already.
  const waitsForFolder = step === 0 && libraryFolder === '' && choice !== 'choosing';

  // Open as a modal dialog while mounted.
  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    if (!dialog.open) {
      if (typeof dialog.showModal === 'function') dialog.showModal();
      else dialog.setAttribute('open', '');
    }
    return () => {
      if (dialog.open && typeof dialog.close === 'function') dialog.close();
    };
  }, []);

  // The heading takes the focus at every step and language change.
  useEffect(() => {
    headingRef.current?.focus({ preventScroll: true });
  }, [step, language]);

  // Focus requested by a finished folder choice, once the buttons re-rendered.
  useEffect(() => {
    const want = pendingFocus.current;
    if (!want) return;
    pendingFocus.current = null;
    const target = want === 'primary' && !primaryRef.current?.disabled ? primaryRef.current : folderButtonRef.current;
    target?.focus();
  });

  // Mark, reveal and follow the step's highlighted elements.
  useLayoutEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    const marks = tourTargets(step, libraryFolder, folderState, (m) => findMarked(m).length > 0);
    const elements = marks.flatMap(findMarked);
    for (const el of elements) {
      el.classList.add(TARGET_CLASS);
      el.scrollIntoView?.({ block: 'nearest', inline: 'nearest', behavior: 'instant' as ScrollBehavior });
    }
    const place = () => {
      const rect = dialog.getBoundingClientRect();
      const pos = placeTourDialog(
        { width: window.innerWidth, height: window.innerHeight },
        { width: rect.width, height: rect.height },
        elements.map((el) => el.getBoundingClientRect()),
      );
      dialog.style.left = `${pos.left}px`;
      dialog.style.top = `${pos.top}px`;
    };
    place();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(place);
    observer?.observe(dialog);
    for (const el of elements) observer?.observe(el);
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
      for (const el of elements) el.classList.remove(TARGET_CLASS);
    };
  }, [step, libraryFolder, folderState]);

  const end = useCallback((status: 'completed' | 'skipped') => onEndRef.current(status), []);

  const chooseFolder = async () => {
    if (choosing.current) return;
    choosing.current = true;
    setChoice('choosing');
    setChoiceError('');
    try {
      const selected = await frame.chooseLibraryFolder(true);
      setChoice(selected ? 'selected' : 'cancelled');
      pendingFocus.current = selected ? 'primary' : 'folder';
    } catch (error) {
      const message = error instanceof Error ? error.message.trim() : '';
      setChoice('error');
      setChoiceError(message);
      pendingFocus.current = 'folder';
    } finally {
      choosing.current = false;
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDialogElement>) => {
    if (e.key !== 'Tab') return;
    const buttons = Array.from(dialogRef.current?.querySelectorAll<HTMLButtonElement>('button') ?? []).filter((b) => !b.disabled && b.offsetParent !== null);
    if (buttons.length === 0) return;
    const first = buttons[0];
    const lastButton = buttons[buttons.length - 1];
    const active = document.activeElement;
    if (e.shiftKey && (active === first || active === headingRef.current)) {
      e.preventDefault();
      lastButton.focus();
    } else if (!e.shiftKey && active === lastButton) {
      e.preventDefault();
      first.focus();
    }
  };

  const current = texts.steps[step];
  return (
    <dialog
      ref={dialogRef}
      className="quick-tour"
      {...pickedLanguage}
      data-testid="quick-tour"
      aria-labelledby="quick-tour-heading"
      onCancel={(e) => {
        e.preventDefault();
        end('skipped');
      }}
      onKeyDown={onKeyDown}
    >
      <div className="quick-tour-progress">{texts.progress(step + 1, TOUR_STEP_COUNT)}</div>
      <h2 id="quick-tour-heading" className="quick-tour-heading" ref={headingRef} tabIndex={-1}>
        {current.heading}
      </h2>
      <p className="quick-tour-text">{current.text}</p>
      {step === 0 && (
        <div className="quick-tour-folder">
          {libraryFolder !== '' && (
            <div className="quick-tour-folder-current">
              <span className="quick-tour-folder-label">{texts.folderLabel}</span>
              <PathText path={libraryFolder} />
            </div>
          )}
          <button type="button" className="button" ref={folderButtonRef} disabled={choice === 'choosing'} onClick={() => void chooseFolder()}>
            {libraryFolder !== '' ? texts.changeFolder : texts.chooseFolder}
          </button>
          {choice === 'choosing' && <div className="quick-tour-status">{texts.choosing}</div>}
          {choice === 'cancelled' && <div className="quick-tour-status">{texts.canceled}</div>}
          {choice === 'error' && (
            <div className="quick-tour-error" role="alert">
              {choiceError || texts.folderError}
            </div>
          )}
        </div>
      )}
      <div className="quick-tour-actions">
        <button type="button" className="button subtle" onClick={() => end('skipped')}>
          {texts.skip}
        </button>
        <div className="quick-tour-nav">
          {step > 0 && (
            <button type="button" className="button" onClick={() => setStep((s) => Math.max(0, s - 1))}>
              {texts.back}
            </button>
          )}
          <button
            type="button"
            className="button primary"
            ref={primaryRef}
            disabled={primaryDisabled}
            title={waitsForFolder ? texts.needFolder : undefined}
            aria-describedby={waitsForFolder ? 'quick-tour-hint' : undefined}
            onClick={() => (last ? end('completed') : setStep((s) => s + 1))}
          >
            {last ? texts.finish : texts.next}
          </button>
        </div>
      </div>
      {waitsForFolder && (
        <p id="quick-tour-hint" className="quick-tour-hint" data-testid="quick-tour-hint">
          {texts.needFolder}
        </p>
      )}
    </dialog>
  );
}
