// A modal card over the page; a click beside it or Escape counts as its
// dismissal. While it is open the keyboard stays inside it; when it closes
// the focus goes back to where it was, or (when that is gone or disabled)
// wherever `onClosed` puts it.
import { useEffect, useRef, type ReactNode } from 'react';
import { pickedLanguage } from '../i18n';
import { canTakeFocus } from '../ui/focus';

const FOCUSABLE = 'button, [href], input, select, textarea, summary, [tabindex]:not([tabindex="-1"])';

function focusableIn(card: HTMLElement): HTMLElement[] {
  return Array.from(card.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => !(el as HTMLButtonElement).disabled && el.getAttribute('aria-hidden') !== 'true',
  );
}

export function AnalysisModal({
  label,
  onDismiss,
  onClosed,
  children,
  testId,
  noTranslate,
}: {
  label: string;
  onDismiss(): void;
  /** Called after the dialog is gone with the element that had the focus before it. */
  onClosed?(before: HTMLElement | null): void;
  children: ReactNode;
  testId?: string;
  /** The dialog picked its texts by language itself. */
  noTranslate?: boolean;
}) {
  const cardRef = useRef<HTMLDivElement>(null);
  const dismissRef = useRef(onDismiss);
  dismissRef.current = onDismiss;
  const closedRef = useRef(onClosed);
  closedRef.current = onClosed;

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    cardRef.current?.querySelector<HTMLElement>('[data-autofocus]')?.focus();
    const onKey = (event: KeyboardEvent) => {
      const card = cardRef.current;
      if (!card || event.defaultPrevented) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        dismissRef.current();
        return;
      }
      // Tab and Shift+Tab go round the card's controls, never into the page behind it.
      if (event.key !== 'Tab') return;
      const controls = focusableIn(card);
      if (controls.length === 0) return;
      const active = document.activeElement;
      const inside = active instanceof Node && card.contains(active);
      const edge = event.shiftKey ? controls[0] : controls[controls.length - 1];
      if (!inside || active === edge) {
        event.preventDefault();
        (event.shiftKey ? controls[controls.length - 1] : controls[0]).focus();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      if (canTakeFocus(before)) before.focus();
      closedRef.current?.(before);
    };
  }, []);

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
        data-testid={testId}
        {...(noTranslate ? pickedLanguage : {})}
      >
        {children}
      </div>
    </div>
  );
}
