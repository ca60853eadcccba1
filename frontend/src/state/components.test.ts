import { describe, expect, it } from 'vitest';
import { checkingComponents, readiness, statusTone, uncheckedComponents, type ComponentMap, type ComponentStatus, type FolderState } from './components';

type State = ComponentStatus['state'];
function map(tools: Partial<Record<'ytDlp' | 'ffmpeg' | 'ffprobe' | 'deno', State>>, backend: State = 'ready'): ComponentMap {
  const m = uncheckedComponents();
  for (const k of ['ytDlp', 'ffmpeg', 'ffprobe', 'deno'] as const) m[k] = { state: tools[k] ?? 'found', label: '' };
  m.backend = { state: backend, label: '' };
  return m;
}
const found: FolderState = { state: 'found', label: 'Vorhanden' };
const missingFolder: FolderState = { state: 'missing', label: 'Nicht gesetzt' };
const invalidFolder: FolderState = { state: 'invalid', label: 'Pfad ungültig' };

describe('readiness summary', () => {
  it.each([
    ['all ready', map({}), false, '/m', found, 'Alles bereit für Downloads', 'Bereit', 'success'],
    // The pill does not repeat the headline.
    ['ready without folder', map({}), false, '', missingFolder, 'Bibliotheksordner fehlt', 'Aktion nötig', 'danger'],
    ['ready, folder invalid', map({}), false, '/gone', invalidFolder, 'Bibliotheksordner fehlt', 'Aktion nötig', 'warning'],
    // A check in progress is neutral, whatever an earlier answer said.
    ['before the first check', uncheckedComponents(), false, '/m', found, 'Komponenten werden geprüft', 'Wird geprüft', 'neutral'],
    ['checking flag with an invalid tool', map({ deno: 'invalid' }, 'invalid'), true, '/m', found, 'Komponenten werden geprüft', 'Wird geprüft', 'neutral'],
    ['a tool invalid', map({ deno: 'invalid', ffprobe: 'missing' }, 'invalid'), false, '/m', found, 'Downloads noch nicht bereit', 'Nicht bereit', 'warning'],
    ['a tool missing', map({ ffprobe: 'missing' }, 'missing'), false, '/m', found, 'Downloads noch nicht bereit', 'Nicht bereit', 'danger'],
    ['back end not ready', map({}, 'invalid'), false, '/m', found, 'Downloads noch nicht bereit', 'Nicht bereit', 'danger'],
  ] as const)('%s', (_name, components, checking, folder, folderState, headline, shortLabel, tone) => {
    const r = readiness(components, checking, folder, folderState);
    expect([r.headline, r.shortLabel, r.tone]).toEqual([headline, shortLabel, tone]);
  });

  it('counts missing and invalid tools and judges the folder', () => {
    const r = readiness(map({ ytDlp: 'missing', ffmpeg: 'invalid', ffprobe: 'missing' }, 'missing'), false, '  ', found);
    expect([r.missingTools, r.invalidTools, r.libraryUsable, r.ready, r.settled]).toEqual([2, 1, false, false, true]);
    expect(r.sentence).toBe('Mindestens eine Download-Komponente ist fehlerhaft. Bitte Installer oder Tool-Paket prüfen.');
  });

  it.each([
    [map({}), false, 'Komponenten bereit', 'success'],
    [checkingComponents(), false, 'Komponenten werden geprüft …', 'neutral'],
    [map({ deno: 'invalid' }, 'invalid'), false, 'Komponenten fehlerhaft', 'warning'],
    [map({ deno: 'missing' }, 'missing'), false, 'Komponenten fehlen', 'danger'],
  ])('components pill %#', (components, checking, label, tone) => {
    expect(readiness(components, checking, '', missingFolder).componentsPill).toEqual({ label, tone });
  });

  it('status tones', () => {
    expect(['found', 'ready', 'success', 'missing', 'invalid', 'checking', 'unknown'].map(statusTone)).toEqual([
      'success',
      'success',
      'success',
      'danger',
      'warning',
      'neutral',
      'neutral',
    ]);
  });
});
