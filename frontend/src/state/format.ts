// Small display helpers the views share.

/** "1.5 KB", "12.3 MB", "—" for anything that is not a positive number. */
export function sizeText(bytes: unknown): string {
  let value = typeof bytes === 'number' ? bytes : Number.NaN;
  if (!Number.isFinite(value) || value <= 0) return '—';
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const decimals = unit === 0 || value >= 100 ? 0 : value >= 10 ? 1 : 2;
  return `${value.toFixed(decimals)} ${units[unit]}`;
}

/** The last element of a folder path; drive letters and backslashes understood. */
export function folderDisplayName(path: string): string {
  const text = path.trim();
  if (text === '') return '—';
  const slashed = text.replace(/\\/g, '/');
  const stripped = slashed.replace(/\/+$/, '');
  if (stripped === '') return '/';
  if (/^[a-z]:$/i.test(stripped)) return stripped;
  const last = stripped.slice(stripped.lastIndexOf('/') + 1);
  return last === '' ? stripped : last;
}

// A leading "NA" or "N/A" is the tool's placeholder for a missing field; it
// is removed only as a word of its own, so names such as "Nachrichten" or
// "NASA" stay whole.
const LEADING_NA = /^\s*n\/?a(?:\s*-\s*|\s+|$)/i;
const SKIPPED_NOTE = /\s*\[[^\]]*würde übersprungen[^\]]*\]\s*/giu;
// Direction controls (embeddings, overrides, isolates, marks) and the other
// invisible control characters: a title holding them would be drawn unlike
// what it is (an override shows "RTL zw" as "wz LTR") and could pass them on
// into a name. Tabs and line breaks are white space and become blanks.
// eslint-disable-next-line no-control-regex -- control characters are what this finds
const CONTROLS = /[\u0000-\u0008\u000E-\u001F\u007F-\u009F\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/gu;

/**
 * Cleans a title or name before it is shown or sent: control and direction
 * characters are dropped, a leading "NA"/"N/A" placeholder of the source is
 * dropped, notes saying "würde übersprungen" in brackets become a blank,
 * white space becomes single blanks, trimmed.
 */
export function cleanValue(value: unknown): string {
  const text = typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value);
  if (isClean(text)) return text;
  return text.replace(CONTROLS, '').replace(LEADING_NA, '').replace(SKIPPED_NOTE, ' ').replace(/\s+/gu, ' ').trim();
}

// What any of the cleaning's steps acts on, but for a single blank inside
// the text: the controls, every white space other than the blank, and the
// bracket a note begins with.
// eslint-disable-next-line no-control-regex -- control characters are what this finds
const NOT_PLAIN = /[\u0000-\u001F\u007F-\u00A0\u061C\u1680\u2000-\u200F\u2028-\u202F\u205F\u2066-\u2069\u3000\uFEFF[]/;

/**
 * Whether cleaning leaves a text as it is: most names and titles hold
 * nothing to clean, and the page's script engine runs without its
 * compilers, where a listing's ten thousand entries times a dozen fields
 * of the four replacements above take seconds.
 */
function isClean(text: string): boolean {
  if (text === '') return true;
  const first = text[0];
  if (first === ' ' || first === 'n' || first === 'N' || text[text.length - 1] === ' ') return false;
  return !text.includes('  ') && !NOT_PLAIN.test(text);
}

export interface MaintenanceCounts {
  jobGroups: number;
  libraryEntries: number;
  favourites: number;
  missingEntries: number;
  collectionPages: number;
  queueWarnings: number;
}

/** The seven-line report of "Finden" on the queue page. */
export function maintenanceReportText(counts: MaintenanceCounts, now: Date): string {
  return [
    `Bericht ${now.toLocaleString('de-DE')}`,
    `Queue-Gruppen: ${counts.jobGroups}`,
    `Bibliothek: ${counts.libraryEntries}`,
    `Favoriten: ${counts.favourites}`,
    `Fehlende Dateien: ${counts.missingEntries}`,
    `Sammlungsseiten: ${counts.collectionPages}`,
    `Queue-Hinweise: ${counts.queueWarnings}`,
  ].join('\n');
}
