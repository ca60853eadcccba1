// A typed "~" in a target folder: the back end takes only absolute folders,
// so a leading "~/" (or a bare "~") becomes the user's home folder before a
// download is asked for. The home folder is asked for only when one is typed.
import { call, hasMethod } from '../bridge/runtime';
import { twin } from '../i18n';

export const RELATIVE_TARGET_TEXT = twin(
  'Der Zielordner muss ein absoluter Pfad sein (beginnend mit /).',
  'The destination folder must be an absolute path (starting with /).',
);

const LEADING_TILDE = /^~(?=$|[\\/])/u;

/** The folder with a leading "~" or "~/" replaced by the home folder; unchanged without a home folder. */
export function withHomeFolder(folder: string, home: string): string {
  const text = folder.trim();
  const base = home.trim().replace(/[\\/]+$/u, '');
  if (!LEADING_TILDE.test(text) || !base.startsWith('/')) return text;
  return `${base}${text.slice(1)}`.replace(/^(.+?)[\\/]+$/u, '$1');
}

/** An absolute folder: "/…", or a drive letter or share on systems that have them. */
export function isAbsoluteFolder(folder: string): boolean {
  return /^(?:\/|[a-z]:[\\/]|\\\\)/iu.test(folder.trim());
}

/** The folder with "~" expanded through the back end's home folder; never fails. */
export async function expandHomeFolder(folder: string): Promise<string> {
  const text = folder.trim();
  if (!LEADING_TILDE.test(text) || !hasMethod('HomeFolder')) return text;
  try {
    const home = await call('HomeFolder');
    return withHomeFolder(text, typeof home === 'string' ? home : '');
  } catch {
    return text;
  }
}
