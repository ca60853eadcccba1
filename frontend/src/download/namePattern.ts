// The file-name options as the page keeps them: the artist and quality
// flags, the optional custom pattern, and the pattern a request or preview
// carries. The back end applies the same option rule to what it receives.

export const TITLE_PLACEHOLDER = '{title}';
export const ARTIST_PLACEHOLDER = '{artist}';
export const QUALITY_PLACEHOLDER = '{quality}';

const SEPARATORS = [' - ', ' – ', ' — '] as const;

export interface NameFlags {
  filenameArtist: boolean;
  filenameQuality: boolean;
}

export interface PatternSettings extends NameFlags {
  pattern: string;
  filenameCustomPattern: boolean;
}

/**
 * Removes every occurrence of a placeholder together with one separator
 * (the one before it, else the one after it), then tidies the blanks and
 * a dash left at either end.
 */
export function removePlaceholder(pattern: string, placeholder: string): string {
  let text = pattern;
  for (let at = text.indexOf(placeholder); at >= 0; at = text.indexOf(placeholder)) {
    const before = SEPARATORS.find((sep) => text.slice(0, at).endsWith(sep));
    const after = SEPARATORS.find((sep) => text.startsWith(sep, at + placeholder.length));
    if (before) text = text.slice(0, at - before.length) + text.slice(at + placeholder.length);
    else if (after) text = text.slice(0, at) + text.slice(at + placeholder.length + after.length);
    else text = text.slice(0, at) + text.slice(at + placeholder.length);
  }
  return text
    .replace(/\s{2,}/gu, ' ')
    .replace(/^\s*[-–—]\s+/u, '')
    .replace(/\s+[-–—]\s*$/u, '')
    .trim();
}

/** Makes "{artist}" and "{quality}" in a pattern agree with the two flags. */
export function applyPatternOptions(pattern: string, artist: boolean, quality: boolean): string {
  let text = pattern.trim() === '' ? TITLE_PLACEHOLDER : pattern;
  if (artist) {
    if (!text.includes(ARTIST_PLACEHOLDER)) text = `${ARTIST_PLACEHOLDER} - ${text}`;
  } else {
    text = removePlaceholder(text, ARTIST_PLACEHOLDER);
  }
  if (quality) {
    if (!text.includes(QUALITY_PLACEHOLDER)) text = `${text} - ${QUALITY_PLACEHOLDER}`;
  } else {
    text = removePlaceholder(text, QUALITY_PLACEHOLDER);
  }
  text = text.replace(/\s{2,}/gu, ' ').trim();
  return text === '' ? TITLE_PLACEHOLDER : text;
}

/** The pattern the two flags give without a custom pattern. */
export function defaultPattern(flags: NameFlags): string {
  return applyPatternOptions(TITLE_PLACEHOLDER, flags.filenameArtist, flags.filenameQuality);
}

/** The pattern sent in requests and previews. */
export function sentPattern(settings: PatternSettings): string {
  if (!settings.filenameCustomPattern) return defaultPattern(settings);
  const typed = settings.pattern.trim();
  return typed === '' ? defaultPattern(settings) : typed;
}

/** What typing into the pattern field changes: the custom pattern goes on, the flags follow the text. */
export function typedPattern(text: string): PatternSettings {
  return {
    pattern: text,
    filenameCustomPattern: true,
    filenameArtist: text.includes(ARTIST_PLACEHOLDER),
    filenameQuality: text.includes(QUALITY_PLACEHOLDER),
  };
}

/** A name flag toggled: a custom pattern is rewritten to agree with the new flags. */
export function toggledNameFlag(current: PatternSettings, flag: 'filenameArtist' | 'filenameQuality', on: boolean): PatternSettings {
  const next = { ...current, [flag]: on };
  if (next.filenameCustomPattern) next.pattern = applyPatternOptions(next.pattern, next.filenameArtist, next.filenameQuality);
  return next;
}

/** The custom-pattern box: on rewrites the pattern by the rule, off keeps the text but stops sending it. */
export function toggledCustomPattern(current: PatternSettings, on: boolean): PatternSettings {
  if (!on) return { ...current, filenameCustomPattern: false };
  const start = current.pattern.trim() === '' ? defaultPattern(current) : current.pattern;
  return { ...current, filenameCustomPattern: true, pattern: applyPatternOptions(start, current.filenameArtist, current.filenameQuality) };
}

/** "Standardmuster wiederherstellen". */
export function restoredDefaultPattern(current: PatternSettings): PatternSettings {
  return { ...current, filenameCustomPattern: false, pattern: defaultPattern(current) };
}
