// Reading the clipboard for "Einfügen": a web view whose clipboard offers
// only some text targets may never settle the read, so it is bounded; and it
// may answer nothing for a clipboard that does hold text (one that offers
// only UTF8_STRING), so the window reads the desktop clipboard then.
import { runtime } from '../bridge/runtime';
import { twins } from '../i18n';

export const CLIPBOARD_READ_LIMIT_MS = 2000;

export const CLIPBOARD_READ_FAILED = twins(
  'Die Zwischenablage konnte nicht gelesen werden. Füge den Link mit Strg+V ein.',
  'The clipboard could not be read. Paste the link with Ctrl+V.',
);

export const CLIPBOARD_UNAVAILABLE = twins('Zwischenablage im Vexel-Webview nicht verfügbar.', 'Clipboard not available in the Vexel web view.');

export const CLIPBOARD_EMPTY = twins('Die Zwischenablage ist leer oder konnte nicht gelesen werden.', 'The clipboard is empty or could not be read.');

/** The read did not settle in time. */
export class ClipboardTimeout extends Error {}

/** The clipboard gave no text. */
export class ClipboardEmpty extends Error {}

/** What the user is told after a failed read: nothing in it, a refusal or no clipboard, or no answer at all. */
export function clipboardFailure(error: unknown) {
  if (error instanceof ClipboardEmpty) return CLIPBOARD_EMPTY;
  return error instanceof ClipboardTimeout ? CLIPBOARD_READ_FAILED : CLIPBOARD_UNAVAILABLE;
}

function bounded<T>(read: Promise<T>, limitMs: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new ClipboardTimeout('clipboard read timed out')), limitMs);
    read.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

/** The desktop clipboard's text as the window reads it; null when the window offers no such read. */
async function windowClipboardText(limitMs: number): Promise<string | null> {
  const read = runtime()?.window.readClipboard;
  if (typeof read !== 'function') return null;
  try {
    const text = await bounded(read(), limitMs);
    return typeof text === 'string' ? text : '';
  } catch {
    return '';
  }
}

/**
 * The clipboard's text, never blank: the page's own read, else the
 * window's read of the desktop clipboard. Rejects with ClipboardEmpty when
 * neither has text, or (without the window's read) with the page read's
 * failure: no clipboard, a refusal, or no answer in time.
 */
export async function readClipboardText(limitMs = CLIPBOARD_READ_LIMIT_MS): Promise<string> {
  let failure: unknown = null;
  try {
    const text = await pageClipboardText(limitMs);
    if (text.trim() !== '') return text;
  } catch (error) {
    failure = error;
  }
  const desktop = await windowClipboardText(limitMs);
  if (desktop !== null && desktop.trim() !== '') return desktop;
  if (desktop === null && failure !== null) throw failure;
  throw new ClipboardEmpty('clipboard empty');
}

function pageClipboardText(limitMs: number): Promise<string> {
  const board = typeof navigator === 'undefined' ? undefined : navigator.clipboard;
  if (!board || typeof board.readText !== 'function') return Promise.reject(new Error('no clipboard'));
  return bounded(board.readText(), limitMs);
}
