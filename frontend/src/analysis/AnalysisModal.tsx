// A modal card over the page; a click beside it counts as its dismissal.
import { useEffect, useRef, type ReactNode } from 'react';

export function AnalysisModal({
  label,
  onDismiss,
  children,
  testId,
  noTranslate,
}: {
  label: string;
  onDismiss(): void;
  children: ReactNode;
  testId?: string;
  /** The dialog picked its texts by language itself. */
  noTranslate?: boolean;
}) {
  const cardRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    cardRef.current?.querySelector<HTMLElement>('[data-autofocus]')?.focus();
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
        {...(noTranslate ? { 'data-no-i18n': '' } : {})}
      >
        {children}
      </div>
    </div>
  );
}
