import { afterEach, describe, expect, it } from 'vitest';
import { installFakeRuntime, removeFakeRuntime, type Handler } from '../testing/fakeRuntime';
import { checkFolder, pickFolder } from './checks';

afterEach(removeFakeRuntime);

describe('library folder check', () => {
  it.each<[string, string, boolean, Record<string, Handler>, object]>([
    ['a blank folder is not set', '   ', false, {}, { result: { state: 'missing', label: 'Nicht gesetzt' } }],
    ['without the method it stays unchecked', '/m', false, {}, { result: { state: 'unknown', label: 'Ungeprüft' } }],
    [
      'a found folder sets no status',
      '/m',
      false,
      { CheckLibraryFolder: () => ({ state: 'found', label: 'Vorhanden', detail: '/m' }) },
      { result: { state: 'found', label: 'Vorhanden', detail: '/m' } },
    ],
    [
      'an invalid folder says so when not silent',
      '/m/file.mp4',
      false,
      { CheckLibraryFolder: () => ({ state: 'invalid', label: 'Pfad ungültig', detail: '/m/file.mp4' }) },
      { result: { state: 'invalid', label: 'Pfad ungültig', detail: '/m/file.mp4' }, statusText: 'Bibliotheksordner ist ungültig oder fehlt.' },
    ],
    [
      'an empty answer is unknown',
      '/m',
      false,
      { CheckLibraryFolder: () => null },
      { result: { state: 'unknown', label: 'Unbekannt' }, statusText: 'Es wurde noch kein gültiger Bibliotheksordner gefunden.' },
    ],
    [
      'a state the back end does not have is unknown',
      '/m',
      false,
      { CheckLibraryFolder: () => ({ state: 'vorhanden', label: 'Vorhanden' }) },
      { result: { state: 'unknown', label: 'Unbekannt' }, statusText: 'Es wurde noch kein gültiger Bibliotheksordner gefunden.' },
    ],
    [
      'silent checks never set a status',
      '/m',
      true,
      { CheckLibraryFolder: () => ({ state: 'missing', label: 'Nicht gesetzt' }) },
      { result: { state: 'missing', label: 'Nicht gesetzt' } },
    ],
    [
      'a failing call is an invalid path with the message as detail',
      '/m',
      false,
      {
        CheckLibraryFolder: () => {
          throw new Error('Zugriff verweigert');
        },
      },
      { result: { state: 'invalid', label: 'Pfad ungültig', detail: 'Zugriff verweigert' }, statusText: 'Zugriff verweigert' },
    ],
    [
      'a failing call without message has a fallback status',
      '/m',
      false,
      {
        CheckLibraryFolder: () => {
          throw new Error('');
        },
      },
      { result: { state: 'invalid', label: 'Pfad ungültig', detail: '' }, statusText: 'Bibliotheksordner konnte nicht geprüft werden.' },
    ],
  ])('%s', async (_name, folder, silent, handlers, expected) => {
    const rt = installFakeRuntime(handlers);
    expect(await checkFolder(folder, silent)).toEqual(expected);
    if (folder.trim() && handlers.CheckLibraryFolder) expect(rt.callsOf('CheckLibraryFolder')).toEqual([[folder]]);
  });
});

describe('folder picker', () => {
  it('answers the chosen path, empty on cancel, and explains why it cannot open', async () => {
    const rt = installFakeRuntime({ ChooseDirectory: (start) => (start === '/m' ? '/m/new' : '') });
    await expect(pickFolder('/m')).resolves.toBe('/m/new');
    await expect(pickFolder('')).resolves.toBe('');
    expect(rt.callsOf('ChooseDirectory')).toEqual([
      ['/m', { purpose: 'target', language: 'de' }],
      ['', { purpose: 'target', language: 'de' }],
    ]);
    // The picker's window is told what it chooses and the page's language.
    await expect(pickFolder('/m', 'library', 'en')).resolves.toBe('/m/new');
    expect(rt.callsOf('ChooseDirectory')[2]).toEqual(['/m', { purpose: 'library', language: 'en' }]);

    installFakeRuntime({
      ChooseDirectory: () => {
        throw new Error('GTK');
      },
    });
    await expect(pickFolder('/m')).rejects.toThrow('Ordnerdialog konnte nicht geöffnet werden.');
    installFakeRuntime({});
    await expect(pickFolder('/m')).rejects.toThrow('Ordnerdialog ist in diesem Modus nicht verfügbar.');
  });
});
