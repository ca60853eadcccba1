// Which platform the page runs on. The user agent gives a first guess at
// start; the back end's RuntimeInfo settles it once it answers.

export type Platform = 'darwin' | 'windows' | 'linux' | 'unknown';

export function detectPlatform(text: string): Platform {
  const lower = text.toLowerCase();
  if (lower.includes('darwin') || lower.includes('mac')) return 'darwin';
  if (lower.includes('windows') || lower.includes('win32') || lower.includes('win64')) return 'windows';
  if (lower.includes('linux')) return 'linux';
  return 'unknown';
}

/** The guess from the web view's own description of itself. */
export function userAgentPlatform(): Platform {
  if (typeof navigator === 'undefined') return 'unknown';
  return detectPlatform(`${navigator.userAgent ?? ''} ${navigator.platform ?? ''}`);
}

/** RuntimeInfo's host OS replaces the guess unless it names nothing known. */
export function platformFromRuntime(current: Platform, hostOs: unknown): Platform {
  const detected = detectPlatform(typeof hostOs === 'string' ? hostOs : '');
  return detected === 'unknown' ? current : detected;
}

/**
 * macOS and Linux draw the native title bar; the page draws its own bar
 * (minimise, maximise, close) only elsewhere.
 */
export function usesNativeTitleBar(platform: Platform): boolean {
  return platform === 'darwin' || platform === 'linux';
}

/** Drive-letter folders like "D:/Media" make sense only on Windows-like systems. */
export function usesDriveLetterDefaults(platform: Platform): boolean {
  return !(platform === 'darwin' || platform === 'linux');
}

/** The MP4 option for older Macs exists only on macOS. */
export function hasOlderMacOption(platform: Platform): boolean {
  return platform === 'darwin';
}

/** A stored "D:/…" or "D:\…" folder is dropped where drive letters do not exist. */
export function isDriveLetterMediaPath(path: string): boolean {
  return /^d:[\\/]/i.test(path);
}
