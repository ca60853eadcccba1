import { describe, expect, it } from 'vitest';
import { detectPlatform, hasOlderMacOption, platformFromRuntime, usesDriveLetterDefaults, usesNativeTitleBar } from './platform';

describe('platform detection', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 Linux x86_64', 'linux'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) MacIntel', 'darwin'],
    ['darwin', 'darwin'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) Win32', 'windows'],
    ['WIN64', 'windows'],
    ['linux', 'linux'],
    ['', 'unknown'],
    ['plan9', 'unknown'],
  ])('%j is %s', (text, expected) => {
    expect(detectPlatform(text)).toBe(expected);
  });

  it('RuntimeInfo replaces the guess unless it names nothing known', () => {
    expect(platformFromRuntime('windows', 'darwin')).toBe('darwin');
    expect(platformFromRuntime('darwin', 'linux')).toBe('linux');
    expect(platformFromRuntime('linux', 'plan9')).toBe('linux');
    expect(platformFromRuntime('linux', undefined)).toBe('linux');
  });

  it('Linux keeps the native title bar and no drive letters, like macOS, but not the older-Mac option', () => {
    expect([usesNativeTitleBar('linux'), usesNativeTitleBar('darwin'), usesNativeTitleBar('windows')]).toEqual([true, true, false]);
    expect([usesDriveLetterDefaults('linux'), usesDriveLetterDefaults('darwin'), usesDriveLetterDefaults('windows')]).toEqual([false, false, true]);
    expect([hasOlderMacOption('linux'), hasOlderMacOption('darwin')]).toEqual([false, true]);
  });
});
