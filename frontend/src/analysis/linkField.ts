// The link field's paste rule and the place of its context menu.

export interface PasteOutcome {
  value: string;
  caret: number;
}

/**
 * The field after pasting: the trimmed clipboard text replaces the
 * selection, or the whole field when nothing is selected. A blank
 * clipboard changes nothing (it must not wipe a link the user typed).
 */
export function pasteIntoLink(value: string, selectionStart: number | null, selectionEnd: number | null, clipboard: string): PasteOutcome | null {
  const pasted = clipboard.trim();
  if (pasted === '') return null;
  const start = Math.max(0, Math.min(selectionStart ?? 0, value.length));
  const end = Math.max(start, Math.min(selectionEnd ?? start, value.length));
  if (end > start) {
    return { value: value.slice(0, start) + pasted + value.slice(end), caret: start + pasted.length };
  }
  return { value: pasted, caret: pasted.length };
}

export const LINK_MENU_SIZE = { width: 196, height: 112 } as const;
const EDGE = 12;

/**
 * The menu opens at the pointer and moves left and up so that it ends at
 * least 12 px before the window's right and bottom edges; that move never
 * takes it left of or above 12 px.
 */
export function linkMenuPosition(x: number, y: number, viewportWidth: number, viewportHeight: number): { left: number; top: number } {
  const fit = (at: number, size: number, room: number) => (at + size > room - EDGE ? Math.max(EDGE, room - EDGE - size) : at);
  return { left: fit(x, LINK_MENU_SIZE.width, viewportWidth), top: fit(y, LINK_MENU_SIZE.height, viewportHeight) };
}
