import { describe, expect, it } from 'vitest';
import { applyPatternOptions, defaultPattern, removePlaceholder, sentPattern, toggledCustomPattern, toggledNameFlag, typedPattern } from './namePattern';

describe('removing a placeholder', () => {
  it.each([
    ['{artist} - {title}', '{artist}', '{title}'],
    ['{title} - {quality}', '{quality}', '{title}'],
    ['{title} – {quality} [{date}]', '{quality}', '{title} [{date}]'],
    ['{quality} — {title} — {quality}', '{quality}', '{title}'],
    ['{title}{quality}', '{quality}', '{title}'],
    ['{title}  {quality}  x', '{quality}', '{title} x'],
    ['{artist} -', '{artist}', ''],
  ])('%j without %s gives %j', (pattern, placeholder, expected) => {
    expect(removePlaceholder(pattern, placeholder)).toBe(expected);
  });
});

describe('the pattern-option rule', () => {
  it.each([
    ['', false, false, '{title}'],
    ['{title}', true, true, '{artist} - {title} - {quality}'],
    ['{title} - {quality} [{date}]', false, false, '{title} [{date}]'],
    ['{artist} - {title}', true, false, '{artist} - {title}'],
    ['{quality}', false, false, '{title}'],
  ])('%j with artist %s and quality %s gives %j', (pattern, artist, quality, expected) => {
    expect(applyPatternOptions(pattern, artist, quality)).toBe(expected);
  });

  it('gives the four default patterns', () => {
    expect([
      defaultPattern({ filenameArtist: false, filenameQuality: false }),
      defaultPattern({ filenameArtist: true, filenameQuality: false }),
      defaultPattern({ filenameArtist: false, filenameQuality: true }),
      defaultPattern({ filenameArtist: true, filenameQuality: true }),
    ]).toEqual(['{title}', '{artist} - {title}', '{title} - {quality}', '{artist} - {title} - {quality}']);
  });
});

describe('the name options as the user changes them', () => {
  const custom = { pattern: '{title} - {quality} [{date}]', filenameArtist: false, filenameQuality: true, filenameCustomPattern: true };
  const plain = { ...custom, pattern: '{title} - {quality}', filenameCustomPattern: false };

  it('rewrites a custom pattern when a flag is toggled, and only sends the default pattern without one', () => {
    expect(toggledNameFlag(custom, 'filenameQuality', false).pattern).toBe('{title} [{date}]');
    const off = toggledNameFlag(plain, 'filenameQuality', false);
    expect(off.pattern).toBe('{title} - {quality}');
    expect(sentPattern(off)).toBe('{title}');
  });

  it('switches the custom pattern on when the user types, with the flags following the text', () => {
    expect(typedPattern('{artist} · {title}')).toEqual({
      pattern: '{artist} · {title}',
      filenameCustomPattern: true,
      filenameArtist: true,
      filenameQuality: false,
    });
    expect(sentPattern({ ...typedPattern('   '), filenameArtist: true })).toBe('{artist} - {title}');
    expect(sentPattern(typedPattern('  {title} [{id}] '))).toBe('{title} [{id}]');
  });

  it('keeps the text when the custom pattern is switched off, and starts from the default when switched on empty', () => {
    const off = toggledCustomPattern(custom, false);
    expect([off.pattern, sentPattern(off)]).toEqual(['{title} - {quality} [{date}]', '{title} - {quality}']);
    expect(toggledCustomPattern({ ...plain, pattern: '' }, true).pattern).toBe('{title} - {quality}');
  });
});
