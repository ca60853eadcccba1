import { describe, expect, it } from 'vitest';
import { pageVersionCode, updateBadge, type UpdateCheckResult } from './updateBadge';

describe('update badge', () => {
  const ok = (extra: Partial<UpdateCheckResult> = {}): UpdateCheckResult => ({ success: true, ...extra });
  it.each([
    ['checking', { checking: true, installing: false, result: ok() }, 'checking', 'Wird geprüft'],
    ['unchecked', { checking: false, installing: false, result: null }, 'unchecked', 'Noch nicht geprüft'],
    ['failed', { checking: false, installing: false, result: { success: false } }, 'failed', 'Prüfung nicht möglich'],
    ['critical flag', { checking: false, installing: false, result: ok({ updateAvailable: true, critical: true }) }, 'critical', 'Kritisches Update'],
    [
      'below the critical version',
      { checking: false, installing: false, result: ok({ updateAvailable: true, criticalBelowVersionCode: 10925, currentVersion: 'V1.9.24' }) },
      'critical',
      'Kritisches Update',
    ],
    [
      'available',
      { checking: false, installing: false, result: ok({ updateAvailable: true, criticalBelowVersionCode: 10924, currentVersion: 'V1.9.24' }) },
      'available',
      'Update verfügbar',
    ],
    ['current', { checking: false, installing: false, result: ok({ updateAvailable: false, critical: true }) }, 'current', 'Aktuell'],
  ])('%s', (_name, state, badgeState, shortLabel) => {
    const badge = updateBadge(state);
    expect([badge.state, badge.shortLabel]).toEqual([badgeState, shortLabel]);
  });

  it.each([
    ['V1.9.24', 10924],
    ['v2.0.0', 20000],
    ['1.100.0', 0],
    ['1.9', 0],
    ['V1.9.24-T7', 0],
  ])('version code of %s', (v, code) => {
    expect(pageVersionCode(v)).toBe(code);
  });
});
