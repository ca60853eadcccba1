// The quick download's link field menu (right click, the menu key or
// Shift+F10): paste and copy, as in the download page's link field. It takes
// the focus when it opens and closes on a press outside it, Escape (the
// focus goes back to the field), a resize and any scrolling.
import type { RefObject } from 'react';
import { pick, pickedLanguage, twins } from '../i18n';
import { useLinkMenu } from '../ui/useLinkMenu';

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
  const { menuRef, onMenuKeyDown } = useLinkMenu(true, field, onClose);

  return (
    <div
      ref={menuRef}
      className="link-menu"
      role="menu"
      data-testid="quick-link-menu"
      aria-label={pick(T.label, language)}
      style={{ left: at.left, top: at.top }}
      onKeyDown={onMenuKeyDown}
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
