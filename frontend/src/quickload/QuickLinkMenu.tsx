// The quick download's link field menu (right click, the menu key or
// Shift+F10): paste and copy, as in the download page's link field. It takes
// the focus when it opens and closes on a press outside it, Escape (the
// focus goes back to the field), a resize and any scrolling.
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type RefObject } from 'react';
import { pick, pickedLanguage, twins } from '../i18n';

const T = {
  label: twins('Linkfeld-Aktionen', 'Link field actions'),
  paste: twins('Einfügen', 'Paste'),
  copy: twins('Kopieren', 'Copy'),
} as const;

export function QuickLinkMenu({
  at,
  field,
  language,
  onPaste,
  onCopy,
  onClose,
}: {
  at: { left: number; top: number };
  field: RefObject<HTMLInputElement | null>;
  language: string;
  onPaste(): void;
  onCopy(): void;
  onClose(): void;
}) {
  const menuRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    menuRef.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus({ preventScroll: true });
    const onPointer = (event: Event) => {
      const target = event.target as Node | null;
      if (target && (menuRef.current?.contains(target) || field.current?.contains(target))) return;
      onClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      const active = document.activeElement;
      const inMenu = active !== null && menuRef.current?.contains(active) === true;
      onClose();
      if (inMenu) {
        event.preventDefault();
        field.current?.focus();
      }
    };
    document.addEventListener('pointerdown', onPointer, true);
    document.addEventListener('keydown', onKey, true);
    window.addEventListener('resize', onClose);
    window.addEventListener('scroll', onClose, true);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
      document.removeEventListener('keydown', onKey, true);
      window.removeEventListener('resize', onClose);
      window.removeEventListener('scroll', onClose, true);
    };
  }, [field, onClose]);

  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const items = Array.from(menuRef.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? []);
    const at = items.indexOf(document.activeElement as HTMLElement);
    let next = -1;
    if (event.key === 'ArrowDown') next = (at + 1) % items.length;
    else if (event.key === 'ArrowUp') next = (at - 1 + items.length) % items.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = items.length - 1;
    else if (event.key === 'Tab') {
      event.preventDefault();
      onClose();
      field.current?.focus();
      return;
    }
    if (next >= 0) {
      event.preventDefault();
      items[next].focus();
    }
  };

  return (
    <div
      ref={menuRef}
      className="link-menu"
      role="menu"
      data-testid="quick-link-menu"
      aria-label={pick(T.label, language)}
      style={{ left: at.left, top: at.top }}
      onKeyDown={onKeyDown}
      {...pickedLanguage}
    >
      <button type="button" role="menuitem" tabIndex={-1} className="link-menu-item" onClick={onPaste}>
        {pick(T.paste, language)}
      </button>
      <button type="button" role="menuitem" tabIndex={-1} className="link-menu-item" onClick={onCopy}>
        {pick(T.copy, language)}
      </button>
    </div>
  );
}
