// The folder a job downloads into: the target folder (else the library
// folder) plus the segments of the folder rule, each cleaned so it is a
// safe folder name. The back end cleans file names itself; these cleaners
// are only for the folder segments the page adds.

export type FolderRule = 'source' | 'playlist' | 'type';

const JOINERS_REMOVED = /\u200C|\u200D|\uFE0E|\uFE0F/gu;
const DASHES = /[–—−]/gu;
const TYPOGRAPHIC_QUOTES = /[\u2018-\u201F]/gu;
const KEPT_ASCII_PUNCT = /^[!-~]$/u;
const REFUSED_ASCII = new Set(['<', '>', ':', '"', '/', '\\', '|', '?', '*']);
const LETTER_NUMBER_MARK = /^[\p{L}\p{N}\p{M}]$/u;
const WHITE = /^\s$/u;
const RESERVED_STEM = /^(?:con|prn|aux|nul|clock\$|com[1-9¹²³]|lpt[1-9¹²³])$/iu;

/** "a: b" and "a :  b" become "a - b". */
export function colonRule(value: string): string {
  return value.replace(/[ \t]*:[ \t]+/gu, ' - ');
}

/** Text reduced to letters, numbers, marks and plain punctuation that file systems accept. */
export function compatibilityText(value: string): string {
  const prepared = colonRule(value).normalize('NFC').replace(JOINERS_REMOVED, '').replace(DASHES, '-').replace(TYPOGRAPHIC_QUOTES, "'");
  let out = '';
  for (const ch of prepared) {
    if (WHITE.test(ch)) out += ' ';
    else if (LETTER_NUMBER_MARK.test(ch)) out += ch;
    else if (KEPT_ASCII_PUNCT.test(ch)) out += REFUSED_ASCII.has(ch) ? ' ' : ch;
    else out += ' ';
  }
  return out.replace(/\s+/gu, ' ').replace(/^[ ._-]+|[ ._-]+$/gu, '');
}

function cleanOnce(value: string, compatibility: boolean, forbiddenBecomes: string): string {
  const base = compatibility ? compatibilityText(value) : colonRule(value).normalize('NFC');
  return (
    base
      // eslint-disable-next-line no-control-regex -- control characters are what this removes
      .replace(/[\u0000-\u001F\u007F]/gu, ' ')
      // Direction controls would draw the folder's name unlike what it is.
      .replace(/[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/gu, '')
      .replace(/[\\/:*?"<>|]/gu, forbiddenBecomes)
      .replace(/\s+/gu, ' ')
      .replace(/^[ .-]+|[ .-]+$/gu, '')
  );
}

/** A folder name from a value; the fallback (else "Unbenannt") when nothing usable is left. */
export function cleanFolderSegment(value: string, fallback = 'Unbenannt', compatibility = false): string {
  let result = cleanOnce(value, compatibility, '-');
  if (result === '') result = cleanOnce(fallback, compatibility, ' ');
  if (result === '') result = 'Unbenannt';
  // Names that some systems reserve for devices get a "_" after their stem.
  const dot = result.indexOf('.');
  const stem = (dot >= 0 ? result.slice(0, dot) : result).replace(/[ .]+$/u, '');
  if (RESERVED_STEM.test(stem)) result = `${stem}_${result.slice(stem.length)}`;
  return result;
}

export interface JobFolderInput {
  targetFolder: string;
  libraryFolder: string;
  rule: FolderRule | string;
  isPlaylist: boolean;
  /** The playlist's display title (the group name). */
  playlistTitle: string;
  source: string;
  audio: boolean;
  language: string;
  compatibility: boolean;
}

/** The folder the folder rules start from; "" when neither folder is set. */
export function effectiveTargetFolder(targetFolder: string, libraryFolder: string): string {
  return targetFolder.trim() || libraryFolder.trim();
}

/**
 * The job's folder. Without any folder to start from the answer is empty:
 * the segments alone would name a folder at the file system's root.
 */
export function jobFolder(input: JobFolderInput): string {
  const start = effectiveTargetFolder(input.targetFolder, input.libraryFolder);
  if (start === '') return '';
  const base = start.replace(/\\/g, '/').replace(/\/+$/u, '');
  const english = input.language === 'en';
  const kind = input.audio ? 'Audio' : 'Video';
  const segments: string[] = [];
  if (input.rule === 'type') {
    segments.push(kind);
  } else if (input.rule === 'source') {
    segments.push(cleanFolderSegment(input.source, english ? 'Source' : 'Quelle', input.compatibility), kind);
  } else if (input.isPlaylist) {
    segments.push(cleanFolderSegment(input.playlistTitle, 'Playlist', input.compatibility), kind);
  } else {
    segments.push(english ? 'Single titles' : 'Einzeltitel', kind);
  }
  return [base, ...segments].join('/');
}
