// Where the keyboard goes when a dialog, a menu or the tour goes away: back
// to the control that opened it, else to the link field, else to the
// sidebar's entry of the page shown (Enter there does nothing but show the
// same page), else to the first control of the page's content. Never left
// on <body>, and never on a control whose Enter would change something.

const FOCUSABLE = 'button, [href], input, select, textarea, summary, [tabindex]:not([tabindex="-1"])';

/** Whether an element can take the focus now. */
export function canTakeFocus(el: Element | null | undefined): el is HTMLElement {
  if (!el || !(el instanceof HTMLElement) || !el.isConnected) return false;
  if (el === el.ownerDocument.body || el === el.ownerDocument.documentElement) return false;
  if ((el as HTMLButtonElement).disabled) return false;
  return el.closest('[inert], [aria-hidden="true"]') === null;
}

/** The link field of the page, when it is shown and enabled. */
export function linkField(doc: Document = document): HTMLElement | null {
  const el = doc.querySelector<HTMLElement>('[data-main-link-input]');
  return canTakeFocus(el) ? el : null;
}

/** The sidebar's entry of the page shown. */
export function currentPageEntry(doc: Document = document): HTMLElement | null {
  const el = doc.querySelector<HTMLElement>('.sidebar [aria-current="page"]');
  return canTakeFocus(el) ? el : null;
}

/** The first control of the page's content area. */
export function firstContentControl(doc: Document = document): HTMLElement | null {
  const content = doc.querySelector('.app-content');
  if (!content) return null;
  for (const el of content.querySelectorAll<HTMLElement>(FOCUSABLE)) {
    if (canTakeFocus(el)) return el;
  }
  return null;
}

/**
 * Focuses the first candidate that can take the focus, then the link
 * field, then the first control of the content. Does nothing when the
 * focus already sits on a usable control (the user moved on); a focus left
 * on <body> or on a control that went away or was disabled is placed anew.
 * Answers whether the focus was placed.
 */
export function returnFocus(candidates: ReadonlyArray<Element | null | undefined>, doc: Document = document): boolean {
  if (canTakeFocus(doc.activeElement)) return true;
  for (const el of [...candidates, linkField(doc), currentPageEntry(doc), firstContentControl(doc)]) {
    if (canTakeFocus(el)) {
      el.focus({ preventScroll: true });
      return doc.activeElement === el;
    }
  }
  return false;
}

/**
 * Runs work started from a control. The control stays focusable while the
 * work runs (it shows itself busy with aria-disabled, never `disabled`,
 * which would drop the focus onto <body>); when the work ends and the focus
 * fell off anyway (a native dialog took it, the control was drawn anew), it
 * goes back to the control, so the next Tab continues from there.
 */
export async function keepingFocus<T>(control: () => Element | null | undefined, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } finally {
    returnFocus([control()]);
  }
}
