// A modal card over the page; a click beside it or Escape counts as its
// dismissal. While it is open the keyboard stays inside it: it opens on its
// first enabled control (the one marked data-autofocus when that is
// enabled), or on the card itself when it has none, and focus that leaves
// it, or sits on a control that became disabled, is brought back the same
// way. When it closes the focus goes back to where it was, or (when that is
// gone or disabled) wherever `onClosed` puts it, else to the dialog below it
// or a sensible control of the page. Of several open dialogs only the
// newest holds the keyboard.
import { useEffect, useRef, type ReactNode } from 'react';
import { pickedLanguage } from '../i18n';
import { canTakeFocus, returnFocus } from '../ui/focus';

const FOCUSABLE = 'button, [href], input, select, textarea, summary, [tabindex]:not([tabindex="-1"])';

function focusableIn(card: HTMLElement): HTMLElement[] {
  return Array.from(card.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => !(el as HTMLButtonElement).disabled && el.getAttribute('aria-hidden') !== 'true',
  );
}

/** Where the keyboard goes inside a card: its enabled autofocus control, else its first enabled control, else the card. */
function focusFirst(card: HTMLElement): void {
  const marked = Array.from(card.querySelectorAll<HTMLElement>('[data-autofocus]')).find((el) => canTakeFocus(el));
  const target = marked ?? focusableIn(card)[0] ?? card;
  target.focus({ preventScroll: true });
}

/** Whether the focus rests on a usable place inside the card (the card itself included). */
function holdsFocus(card: HTMLElement): boolean {
  const active = card.ownerDocument.activeElement;
  return active === card || (active instanceof HTMLElement && card.contains(active) && canTakeFocus(active));
}

// The open dialogs, oldest first.
const openCards: HTMLElement[] = [];
const isTop = (card: HTMLElement) => openCards[openCards.length - 1] === card;

export function AnalysisModal({
  label,
  onDismiss,
  onClosed,
  children,
  testId,
  noTranslate,
  focusKey,
}: {
  label: string;
  onDismiss(): void;
  /** Called after the dialog is gone with the element that had the focus before it. */
  onClosed?(before: HTMLElement | null): void;
  children: ReactNode;
  testId?: string;
  /** The dialog picked its texts by language itself. */
  noTranslate?: boolean;
  /** A new value shows new content: the focus goes to its first control again. */
  focusKey?: string;
}) {
  const cardRef = useRef<HTMLDivElement>(null);
  const dismissRef = useRef(onDismiss);
  dismissRef.current = onDismiss;
  const closedRef = useRef(onClosed);
  closedRef.current = onClosed;

  // A passive effect: on closing it runs once the card has left the page,
  // so the focus it held is already gone.
  useEffect(() => {
    const card = cardRef.current;
    if (!card) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    openCards.push(card);
    focusFirst(card);
    const onKey = (event: KeyboardEvent) => {
      if (!isTop(card) || event.defaultPrevented) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        dismissRef.current();
        return;
      }
      // Tab and Shift+Tab go round the card's controls, never into the page behind it.
      if (event.key !== 'Tab') return;
      const controls = focusableIn(card);
      event.preventDefault();
      if (controls.length === 0) {
        card.focus({ preventScroll: true });
        return;
      }
      const at = controls.indexOf(document.activeElement as HTMLElement);
      const next = at < 0 ? (event.shiftKey ? controls.length - 1 : 0) : (at + (event.shiftKey ? -1 : 1) + controls.length) % controls.length;
      controls[next].focus();
    };
    // Focus that moves out of the card (a click on the page behind it, a
    // script) comes back.
    const onFocusIn = (event: FocusEvent) => {
      if (isTop(card) && !(event.target instanceof Node && card.contains(event.target))) focusFirst(card);
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('focusin', onFocusIn);
      openCards.splice(openCards.indexOf(card), 1);
      if (canTakeFocus(before)) before.focus({ preventScroll: true });
      const closed = closedRef.current;
      closed?.(before);
      const below = openCards[openCards.length - 1];
      if (below) {
        if (!holdsFocus(below)) focusFirst(below);
      } else if (!closed) {
        // `onClosed` may place the focus later itself; without it, the page does now.
        returnFocus([]);
      }
    };
  }, []);

  // New content: its first control takes the focus.
  const shownKey = useRef(focusKey);
  useEffect(() => {
    const card = cardRef.current;
    if (!card || shownKey.current === focusKey) return;
    shownKey.current = focusKey;
    if (isTop(card)) focusFirst(card);
  }, [focusKey]);

  // After every change of the content: a control that took the focus and
  // became disabled (or went away) hands it on, so it never falls to the page.
  useEffect(() => {
    const card = cardRef.current;
    if (card && isTop(card) && !holdsFocus(card)) focusFirst(card);
  });

  return (
    <div
      className="analysis-modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onDismiss();
      }}
    >
      <div
        ref={cardRef}
        className="analysis-modal"
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        data-testid={testId}
        {...(noTranslate ? pickedLanguage : {})}
      >
        {children}
      </div>
    </div>
  );
}
