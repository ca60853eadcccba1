import { describe, expect, it } from 'vitest';
import { sizeText as formatUpdateSize } from '../state/format';
import type { UpdateProgressEvent } from '../bridge/records';
import { dateText } from '../library/libraryFormat';
import { formatUpdateDate, installStatusNotice, updateDialogTexts, updateProgressLabel, updateProgressOf } from './updateFormat';

describe('progress payloads', () => {
  it.each<[string, UpdateProgressEvent, number | null, boolean]>([
    ['bytes without progress', { downloadedBytes: 512, totalBytes: 2048 }, 25, false],
    ['neither', { phase: 'starting-installer' }, null, true],
    ['clamped', { progress: 250 }, 100, false],
    ['flagged indeterminate', { progress: 10, indeterminate: true }, 10, true],
  ])('%s', (_name, event, progress, indeterminate) => {
    const record = updateProgressOf(event);
    expect([record.progress, record.indeterminate]).toEqual([progress, indeterminate]);
  });

  it('labels a download with its sizes in either language', () => {
    const record = { ...updateProgressOf({ downloadedBytes: 1536, totalBytes: 10 * 1024 * 1024 }), phase: 'downloading', detail: '' };
    expect(updateProgressLabel(record, 'de')).toBe('Update wird heruntergeladen... 0% (1.50 KB von 10.0 MB)');
    expect(updateProgressLabel(record, 'en')).toBe('Downloading update... 0% (1.50 KB of 10.0 MB)');
  });

  it.each([
    [0, '—'],
    [-5, '—'],
    [512, '512 B'],
    [1536, '1.50 KB'],
    [15 * 1024, '15.0 KB'],
    [150 * 1024 * 1024, '150 MB'],
    [2 ** 40 * 3, '3.00 TB'],
  ])('size %d is %s', (bytes, text) => expect(formatUpdateSize(bytes)).toBe(text));
});

describe('the dialog', () => {
  const offer = { success: true, updateAvailable: true, currentCode: 10924, latestVersion: '1.9.25', message: 'Update verfügbar: 1.9.25' };
  it.each([
    [
      'critical below the threshold, though not flagged',
      { ...offer, critical: false, criticalBelowVersionCode: 10925 },
      'critical',
      'Kritisches Update erforderlich',
      '1.9.25',
    ],
    ['an offer', offer, 'available', 'Update verfügbar', '1.9.25'],
    ['current, with the current version', { success: true, updateAvailable: false, currentVersion: 'V1.9.24' }, 'current', 'KAVRIN ist aktuell', 'V1.9.24'],
    ['current, with nothing but the display version', { success: true, updateAvailable: false }, 'current', 'KAVRIN ist aktuell', 'V9.9.9'],
    ['a failed check', { success: false, message: '' }, 'failed', 'Update-Prüfung fehlgeschlagen', '—'],
    ['no result yet', null, 'failed', 'Update-Prüfung fehlgeschlagen', '—'],
  ])('%s', (_name, result, kind, title, serverVersion) => {
    const texts = updateDialogTexts(result, 'V9.9.9');
    expect([texts.kind, texts.title.de, texts.serverVersion]).toEqual([kind, title, serverVersion]);
  });

  it.each([
    ['no answer at all', { success: false, serverUnreachable: true }, 'Der Update-Server war nicht erreichbar.', 'The update server could not be reached.'],
    [
      'an answer that could not be used',
      { success: false },
      'Der Update-Server konnte nicht vollständig geprüft werden.',
      'The update server could not be checked completely.',
    ],
  ])('says of a failed check with %s what happened to the server', (_name, result, de, en) => {
    expect(updateDialogTexts(result, 'V1').subtitle).toEqual({ de, en });
  });

  it('says the server is unreachable when a failed check brought no message', () => {
    expect(updateDialogTexts(null, 'V1').message).toBe('Der Update-Server ist momentan nicht erreichbar.');
    expect(updateDialogTexts(null, 'V1').checkedAt).toBe('—');
  });

  it('writes dates in the page language and leaves what is no date', () => {
    expect(formatUpdateDate('2026-03-14T12:05:00Z')).toMatch(/^\d{2}\.\d{2}\.2026, \d{2}:05$/);
    expect(formatUpdateDate('2026-03-14T12:05:00Z', 'en')).toMatch(/^Mar 1[45], 2026, \d{2}:05$/);
    expect(updateDialogTexts({ success: true, updateAvailable: false, checkedAtUtc: '2026-12-14T06:33:00Z' }, 'V1', 'en').checkedAt).toMatch(
      /^Dec 1[45], 2026, \d{2}:33$/,
    );
    expect(dateText('2026-12-14T06:33:00Z', 'en')).toBe('Dec 14, 2026');
    expect(dateText('2026-12-14T06:33:00Z')).toBe('14.12.2026');
    expect(formatUpdateDate('gestern')).toBe('gestern');
    expect(formatUpdateDate('  ')).toBe('—');
  });

  it('tells the last installation only when it is available', () => {
    expect(installStatusNotice({ available: true, state: 'succeeded', success: true })).toEqual({ failure: false, text: 'Update erfolgreich installiert.' });
    expect(installStatusNotice({ available: true, state: 'failed', category: ' VERSION-MISMATCH ' })?.text).toBe(
      'Die installierte Version stimmt nicht mit dem angebotenen Update überein. Bitte führe das Update erneut aus.',
    );
    expect(installStatusNotice({ available: true, state: 'installing' })).toBeNull();
    expect(installStatusNotice({ available: false, state: 'failed' })).toBeNull();
    expect(installStatusNotice('x')).toBeNull();
  });
});
