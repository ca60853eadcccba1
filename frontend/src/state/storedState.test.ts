import { describe, expect, it } from 'vitest';
import {
  buildInitialState,
  LEGACY_STORAGE_KEY,
  readStoredState,
  STORAGE_KEY,
  StoredStateSaver,
  storedLibraryItems,
  storedSettingsOf,
  type KeyValueStorage,
  type SaveOutcome,
  type StoredLibraryForms,
  type StoredState,
} from './storedState';
import type { UiState } from './uiState';
import type { LibraryFileEntry } from '../bridge/records';
import { mergeLibraryEntries, restoreLibraryItems, storedLibraryForms } from '../library/libraryItems';

/** The whole stored form, as a save that keeps every item writes it. */
function storedStateOf(ui: UiState, presets: readonly unknown[], items: readonly object[], platform: 'linux'): StoredState {
  return { ...storedSettingsOf(ui, presets, platform), libraryItems: storedLibraryItems(items) };
}

/** One save by a fresh saver; without forms, the state's own items are the only one. */
function saveStoredState(storage: KeyValueStorage | undefined, state: StoredState, forms?: StoredLibraryForms): SaveOutcome | null {
  const items = (state.libraryItems ?? []) as unknown[];
  return new StoredStateSaver().save(storage, state, forms ?? { items: items.length, whole: [() => items], partial: [] });
}

class MemoryStorage implements KeyValueStorage {
  data = new Map<string, string>();
  failWrites = false;
  failReads = false;
  /** Refuses a write that would make the stored text longer than this, as a full web view storage does. */
  quota = Infinity;
  /** The length of each text a write was asked to keep, refused or not. */
  attempts: number[] = [];
  constructor(entries: Record<string, string> = {}) {
    for (const [k, v] of Object.entries(entries)) this.data.set(k, v);
  }
  getItem(key: string) {
    if (this.failReads) throw new Error('storage unavailable');
    return this.data.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.attempts.push(value.length);
    if (this.failWrites) throw new Error('quota exceeded');
    if (key.length + value.length > this.quota) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    this.data.set(key, value);
  }
  removeItem(key: string) {
    this.data.delete(key);
  }
}

const stored = (ui: Record<string, unknown>, extra: Record<string, unknown> = {}) => JSON.stringify({ ui, ...extra });

describe('reading the stored state', () => {
  it.each([
    ['nothing stored', {}, null],
    ['current key', { [STORAGE_KEY]: stored({ libraryFolder: '/m' }) }, { ui: { libraryFolder: '/m' } }],
    ['corrupt JSON', { [STORAGE_KEY]: '{"ui":' }, null],
    ['JSON that is not an object', { [STORAGE_KEY]: '[1,2]' }, null],
    [
      'current key wins over the older one',
      { [STORAGE_KEY]: stored({ libraryFolder: '/new' }), [LEGACY_STORAGE_KEY]: stored({ libraryFolder: '/old' }) },
      { ui: { libraryFolder: '/new' } },
    ],
  ])('%s', (_name, entries, expected) => {
    expect(readStoredState(new MemoryStorage(entries))).toEqual(expected);
  });

  it('moves the older key to the current one once', () => {
    const text = stored({ libraryFolder: '/m', quickTourStatus: 'completed' });
    const storage = new MemoryStorage({ [LEGACY_STORAGE_KEY]: text });
    expect(readStoredState(storage)).toEqual(JSON.parse(text));
    expect(storage.data.get(STORAGE_KEY)).toBe(text);
    expect(storage.data.has(LEGACY_STORAGE_KEY)).toBe(false);
  });

  it('keeps the older key when the copy cannot be written', () => {
    const text = stored({ libraryFolder: '/m' });
    const storage = new MemoryStorage({ [LEGACY_STORAGE_KEY]: text });
    storage.failWrites = true;
    expect(readStoredState(storage)).toEqual(JSON.parse(text));
    expect(storage.data.get(LEGACY_STORAGE_KEY)).toBe(text);
    expect(storage.data.has(STORAGE_KEY)).toBe(false);
  });

  it('treats unavailable storage as nothing stored', () => {
    const storage = new MemoryStorage({ [STORAGE_KEY]: stored({}) });
    storage.failReads = true;
    expect(readStoredState(storage)).toBeNull();
    expect(readStoredState(undefined)).toBeNull();
  });
});

describe('the UI state at start', () => {
  it('first start: start page, tour pending, system language, no drive-letter folder on Linux and macOS', () => {
    for (const platform of ['linux', 'darwin'] as const) {
      const { ui, presets, libraryItems } = buildInitialState(null, platform, 'en');
      expect(ui).toMatchObject({ page: 'start', quickTourStatus: 'pending', language: 'en', languagePreference: 'system', targetFolder: '' });
      expect(presets.map((p) => [p.id, p.folder])).toEqual([
        ['p1', ''],
        ['p2', ''],
        ['p3', ''],
      ]);
      expect(libraryItems).toEqual([]);
    }
    const win = buildInitialState(null, 'windows', 'de');
    expect(win.ui.targetFolder).toBe('D:/Media');
    expect(win.presets[1].folder).toBe('D:/Media');
  });

  it('only macOS carries the older-Mac MP4 option', () => {
    expect('mp4OlderMacCompatibility' in buildInitialState(null, 'linux', 'de').ui).toBe(false);
    expect(buildInitialState(null, 'darwin', 'de').ui.mp4OlderMacCompatibility).toBe(false);
  });

  it.each([
    ['linux', 'D:/Media/Video', ''],
    ['linux', 'd:\\Media', ''],
    ['darwin', 'D:/Media/Video', ''],
    ['linux', '/home/u/Videos', '/home/u/Videos'],
    ['windows', 'D:/Media/Video', 'D:/Media/Video'],
  ] as const)('on %s a stored target folder %s becomes %j', (platform, folder, expected) => {
    expect(buildInitialState({ ui: { targetFolder: folder } }, platform, 'de').ui.targetFolder).toBe(expected);
  });

  it('overlays the stored UI object but keeps the rules and ignores values of the wrong type', () => {
    const { ui } = buildInitialState(
      {
        ui: {
          page: 'queue',
          libraryFolder: '/srv/media',
          playlistOrderNumbering: true,
          videoFormat: 'WebM ',
          isAudioMode: 'yes',
          statusText: 42,
          language: 'en',
          languagePreference: 'manual',
        },
      },
      'linux',
      'de',
    );
    expect(ui).toMatchObject({
      page: 'start',
      libraryFolder: '/srv/media',
      playlistOrderNumbering: true,
      videoFormat: 'mkv',
      isAudioMode: false,
      statusText: 'Komponenten werden geprüft …',
      language: 'en',
      languagePreference: 'manual',
    });
    // An older stored state that never recorded the tour does not start it.
    expect(ui.quickTourStatus).toBeUndefined();
  });

  it('keeps a stored tour status and stored presets and library items', () => {
    const presets = [{ id: 'p9', name: 'Eigene' }];
    const items = [{ id: 'a', path: '/m/a.mp4' }, 'garbage'];
    const state = buildInitialState({ ui: { quickTourStatus: 'skipped' }, presets, libraryItems: items }, 'linux', 'de');
    expect(state.ui.quickTourStatus).toBe('skipped');
    expect(state.presets).toEqual(presets);
    expect(state.libraryItems).toEqual([{ id: 'a', path: '/m/a.mp4' }]);
  });
});

describe('saving the stored state', () => {
  const base = buildInitialState(null, 'linux', 'de');

  it('writes presets, library items without picture data and the six UI fields, and drops the older key', () => {
    const storage = new MemoryStorage({ [LEGACY_STORAGE_KEY]: 'old' });
    const ui = { ...base.ui, libraryFolder: '/m', targetFolder: 'D:/Media', language: 'fr' as never, quickTourStatus: 'completed' };
    saveStoredState(storage, storedStateOf(ui, base.presets, [{ id: 'a', thumbnailData: 'data:image/png;base64,AA', path: '/m/a.mp4' }], 'linux'));
    const saved = JSON.parse(storage.data.get(STORAGE_KEY)!);
    expect(saved.ui).toEqual({
      quickTourStatus: 'completed',
      targetFolder: '',
      libraryFolder: '/m',
      language: 'de',
      languagePreference: 'system',
      playlistOrderNumbering: false,
    });
    expect(saved.libraryItems).toEqual([{ id: 'a', path: '/m/a.mp4' }]);
    expect(saved.presets).toHaveLength(3);
    expect(storage.data.has(LEGACY_STORAGE_KEY)).toBe(false);
  });

  it('overwrites corrupt JSON at the first save and ignores a failing storage', () => {
    const storage = new MemoryStorage({ [STORAGE_KEY]: '{broken' });
    const start = buildInitialState(readStoredState(storage), 'linux', 'de');
    expect(start.ui.quickTourStatus).toBe('pending');
    saveStoredState(storage, storedStateOf(start.ui, start.presets, [], 'linux'));
    expect(readStoredState(storage)?.ui).toMatchObject({ quickTourStatus: 'pending' });

    storage.failWrites = true;
    expect(() => saveStoredState(storage, storedStateOf(start.ui, [], [], 'linux'))).not.toThrow();
  });

  it('survives a round trip through storage', () => {
    const storage = new MemoryStorage();
    const ui = {
      ...base.ui,
      libraryFolder: '/m',
      targetFolder: '/m/x',
      language: 'en' as const,
      languagePreference: 'manual' as const,
      quickTourStatus: 'skipped',
    };
    saveStoredState(storage, storedStateOf(ui, base.presets, [], 'linux'));
    const again = buildInitialState(readStoredState(storage), 'linux', 'de').ui;
    expect(again).toMatchObject({ libraryFolder: '/m', targetFolder: '/m/x', language: 'en', languagePreference: 'manual', quickTourStatus: 'skipped' });
  });

  describe('when the whole library does not fit', () => {
    const LIB = '/m/lib';
    const entry = (path: string): LibraryFileEntry => ({
      name: path.slice(path.lastIndexOf('/') + 1),
      path,
      type: 'Video',
      container: 'mp4',
      sizeBytes: 9,
      modifiedAt: '2026-01-02T00:00:00Z',
      height: 1080,
      title: 'T',
    });
    // Remembered from before: a favourite with a note and tags, a download with its source and an identifier of its own.
    const remembered = [
      { id: 'fav', path: `${LIB}/a.mp4`, favorite: true, note: 'Notiz', tags: ['x'], collectionId: 'c2', category: 'Eigenes' },
      { id: 'dl', path: `${LIB}/Kanal/b.mp4`, source: 'zdf.de', provider: 'zdf' },
    ];
    const listed = [entry(`${LIB}/a.mp4`), entry(`${LIB}/Kanal/b.mp4`), ...Array.from({ length: 200 }, (_, i) => entry(`${LIB}/Ordner/c ${i}.mp4`))];
    const items = mergeLibraryEntries(listed, remembered, LIB);
    const ui = { ...base.ui, libraryFolder: LIB, language: 'en' as const, languagePreference: 'manual' as const };
    const whole = JSON.stringify(storedStateOf(ui, base.presets, items, 'linux')).length + STORAGE_KEY.length;
    const smallest = JSON.stringify(storedStateOf(ui, base.presets, [], 'linux')).length + STORAGE_KEY.length;

    it.each([
      ['everything fits', Infinity, 'kept', 202],
      ['every item as what a listing cannot give again', whole - 1, 'kept', 202],
      ['only the items the user gave something', smallest + 400, 'libraryPartly', 1],
      ['no library items', smallest, 'libraryPartly', 0],
      ['nothing', smallest - 1, 'nothing', -1],
    ] as const)('%s: the settings are kept unless nothing fits, and the outcome says so', (_name, quota, outcome, count) => {
      const storage = new MemoryStorage({ [STORAGE_KEY]: stored({ language: 'de' }), [LEGACY_STORAGE_KEY]: 'old' });
      storage.quota = quota;
      expect(saveStoredState(storage, storedSettingsOf(ui, base.presets, 'linux'), storedLibraryForms(items, LIB))).toBe(outcome);
      const again = readStoredState(storage)!;
      if (count < 0) {
        // A refused write leaves what was stored before as it was.
        expect(again.ui).toEqual({ language: 'de' });
        expect(storage.data.get(LEGACY_STORAGE_KEY)).toBe('old');
        return;
      }
      expect(storage.data.has(LEGACY_STORAGE_KEY)).toBe(false);
      const start = buildInitialState(again, 'linux', 'de');
      expect(start.ui).toMatchObject({ language: 'en', languagePreference: 'manual', libraryFolder: LIB });
      expect(start.libraryItems).toHaveLength(count);
      // Listed again, the items get back what the user gave them.
      const merged = mergeLibraryEntries(listed, restoreLibraryItems(start.libraryItems), LIB);
      const fav = merged.find((i) => i.path === `${LIB}/a.mp4`)!;
      if (count > 0) expect(fav).toMatchObject({ id: 'fav', favorite: true, note: 'Notiz', tags: ['x'], collectionId: 'c2', category: 'Eigenes' });
      if (count === 202) {
        // A smaller form keeps the rest as the listing makes it again.
        expect(merged).toEqual(items);
      }
    });

    it('starts each save at the form the storage last took, and tries the whole again once the library is smaller', () => {
      const storage = new MemoryStorage();
      storage.quota = whole - 1;
      const saver = new StoredStateSaver();
      const save = (language: 'de' | 'en', list: typeof items) => {
        storage.attempts = [];
        return saver.save(storage, storedSettingsOf({ ...ui, language }, base.presets, 'linux'), storedLibraryForms(list, LIB));
      };
      const longest = () => Math.max(...storage.attempts);
      // The first save pays for the whole once; the next ones write the form that fits at once.
      expect(save('en', items)).toBe('kept');
      expect(storage.attempts).toHaveLength(2);
      expect(longest()).toBeGreaterThanOrEqual(whole - STORAGE_KEY.length);
      for (const language of ['de', 'en'] as const) {
        expect(save(language, items)).toBe('kept');
        expect(storage.attempts).toHaveLength(1);
        expect(longest()).toBeLessThan(whole - STORAGE_KEY.length);
        expect(readStoredState(storage)?.ui).toMatchObject({ language });
        expect(readStoredState(storage)?.libraryItems).toHaveLength(202);
      }
      // Fewer items: the whole is tried again, and taken.
      const fewer = items.slice(0, 100);
      expect(save('de', fewer)).toBe('kept');
      expect(storage.attempts).toHaveLength(1);
      expect((readStoredState(storage)?.libraryItems as Record<string, unknown>[])[5]).toMatchObject({ title: 'T', sizeBytes: 9 });
      // Grown again past what fitted, the whole is refused once more, then skipped.
      expect(save('de', items)).toBe('kept');
      expect(storage.attempts).toHaveLength(2);
      expect(save('en', items)).toBe('kept');
      expect(storage.attempts).toHaveLength(1);

      // Where only the user's items fit, each later save writes only them, and says so each time.
      storage.quota = smallest + 400;
      expect(save('de', items)).toBe('libraryPartly');
      expect(save('en', items)).toBe('libraryPartly');
      expect(storage.attempts).toHaveLength(1);
      expect(readStoredState(storage)).toMatchObject({ ui: { language: 'en' }, libraryItems: [{ path: `${LIB}/a.mp4`, favorite: true }] });
    });
  });
});
