// Reading the clipboard for "Einfügen": a web view whose clipboard offers
// only some text targets may never settle the read, so it is bounded.
import { twins } from '../i18n';

export const CLIPBOARD_READ_LIMIT_MS = 2000;

export const CLIPBOARD_READ_FAILED = twins(
  'Die Zwischenablage konnte nicht gelesen werden. Füge den Link mit Strg+V ein.',
  'The clipboard could not be read. Paste the link with Ctrl+V.',
);

export const CLIPBOARD_UNAVAILABLE = twins('Zwischenablage im Vexel-Webview nicht verfügbar.', 'Clipboard not available in the Vexel web view.');

/** The read did not settle in time. */
export class ClipboardTimeout extends Error {}

/** What the user is told after a failed read: a refusal or no clipboard, or no answer at all. */
export function clipboardFailure(error: unknown) {
  return error instanceof ClipboardTimeout ? CLIPBOARD_READ_FAILED : CLIPBOARD_UNAVAILABLE;
}

/** The clipboard's text; rejects when there is no clipboard, it refuses, or it does not answer in time. */
export function readClipboardText(limitMs = CLIPBOARD_READ_LIMIT_MS): Promise<string> {
  const board = typeof navigator === 'undefined' ? undefined : navigator.clipboard;
  if (!board || typeof board.readText !== 'function') return Promise.reject(new Error('no clipboard'));
  return new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new ClipboardTimeout('clipboard read timed out')), limitMs);
    board.readText().then(
      (text) => {
        clearTimeout(timer);
        resolve(text);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}
