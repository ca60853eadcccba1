// @vitest-environment happy-dom
// The page's storage holds a few megabytes per page (the web view refuses a
// larger write with a QuotaExceededError), and ten thousand listed files as
// whole records pass that. A setting changed while they are listed, and the
// favourite and note of one of them, must survive a restart.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../App';
import type { LibraryFileEntry } from '../bridge/records';
import { buildInitialState, pageStorage, readStoredState, STORAGE_KEY } from './storedState';
import { queueStore } from '../queue/queueStore';
import { backEnd, click, navigate, started, statusText, until } from '../testing/pageHarness';
import { removeFakeRuntime } from '../testing/fakeRuntime';

const LIB = '/home/nutzer/Bibliothek';
const FILES = 10_000;
const FAVOURITE = `${LIB}/Ordner 042/Aufnahme 04217.mp4`;
// The web view's quota: 5 MiB per page, two bytes a character.
const WEBKIT_QUOTA = (5 * 1024 * 1024) / 2;

// The listing of a library as the benchmarks make it: folders of a hundred
// probed recordings.
const listing: LibraryFileEntry[] = Array.from({ length: FILES }, (_, i) => {
  const n = String(i).padStart(5, '0');
  return {
    name: `Aufnahme ${n}.mp4`,
    path: `${LIB}/Ordner ${String(Math.floor(i / 100)).padStart(3, '0')}/Aufnahme ${n}.mp4`,
    type: 'Video',
    container: 'mp4',
    sizeBytes: 5,
    modifiedAt: `2026-12-0${1 + (i % 9)}T10:00:00Z`,
    durationSeconds: 60 + (i % 600),
    height: 720,
    title: `Aufnahme ${n}`,
    artist: `Kanal ${String(i % 40).padStart(2, '0')}`,
  };
});

let root: Root | undefined;
let refused = 0;

/** Starts the page from what its storage holds, as the window does. */
function start() {
  const initial = buildInitialState(readStoredState(pageStorage()), 'linux', 'de');
  const host = document.createElement('div');
  document.body.append(host);
  act(() => {
    root = createRoot(host);
    root.render(<App initial={initial} initialPlatform="linux" />);
  });
}

function stop() {
  act(() => root?.unmount());
  root = undefined;
  document.body.innerHTML = '';
}

/** The page's storage with a quota over all its keys, refusing a write past it as the web view does. */
class QuotaStorage {
  private data = new Map<string, string>();
  constructor(private readonly quota: number) {}
  get length() {
    return this.data.size;
  }
  key(index: number) {
    return [...this.data.keys()][index] ?? null;
  }
  getItem(key: string) {
    return this.data.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    let used = key.length + value.length;
    for (const [other, text] of this.data) if (other !== key) used += other.length + text.length;
    if (used > this.quota) {
      refused += 1;
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    }
    this.data.set(key, String(value));
  }
  removeItem(key: string) {
    this.data.delete(key);
  }
  clear() {
    this.data.clear();
  }
}

const stored = () => readStoredState(pageStorage());
const favouriteOf = (items: unknown) => (Array.isArray(items) ? (items as Record<string, unknown>[]).find((i) => i.path === FAVOURITE) : undefined);

beforeEach(() => {
  queueStore.reset();
  refused = 0;
});
afterEach(() => {
  stop();
  vi.unstubAllGlobals();
  removeFakeRuntime();
  queueStore.reset();
});

describe('the stored state with a large library', () => {
  it.each([
    // Every item as what a listing cannot give again still fits: nothing is lost, nothing is said.
    ['the web view quota', WEBKIT_QUOTA, FILES, ''],
    // Only the items the user gave something fit: the settings are kept and the page says what was not.
    ['a quota too small for every item', 200_000, 1, 'Nicht alle Angaben der Bibliothek konnten gespeichert werden; die Einstellungen sind gespeichert.'],
  ])(
    '%s: a language chosen with ten thousand files listed survives a restart',
    async (_name, quota, keptItems, said) => {
      backEnd({
        ListLibraryFiles: () => listing,
        ReadLibrarySummary: () => ({ files: FILES, videos: FILES, audio: 0, newest: listing.slice(0, 8), unlisted: [] }),
      });
      const storage = new QuotaStorage(quota);
      vi.stubGlobal('localStorage', storage);
      storage.setItem(
        STORAGE_KEY,
        JSON.stringify({
          ui: { quickTourStatus: 'completed', libraryFolder: LIB, language: 'de', languagePreference: 'manual' },
          // Stored by an earlier page: a whole record with a favourite and a note.
          libraryItems: [{ id: 'lieblings-id', path: FAVOURITE, localName: 'Aufnahme 04217', favorite: true, note: 'Lieblingsaufnahme', status: 'Vorhanden' }],
        }),
      );
      start();
      await started();
      navigate('library');
      await until(() => expect(document.querySelector('.library-tab .library-tab-count')?.textContent).toBe(String(FILES)));
      if (said) await until(() => expect(statusText()).toBe(said));
      else expect(statusText()).not.toMatch(/gespeichert/);
      // The whole listing was refused: the quota was reached.
      expect(refused).toBeGreaterThan(0);
      const refusedBefore = refused;
      navigate('settings');
      click(document.querySelector('[data-language="en"]'));
      await until(() => expect(stored()?.ui).toMatchObject({ language: 'en', languagePreference: 'manual', libraryFolder: LIB }));
      // A later save starts at the form the storage took: it is not refused again.
      expect(refused).toBe(refusedBefore);
      expect((stored()?.libraryItems as unknown[]).length).toBe(keptItems);
      expect(favouriteOf(stored()?.libraryItems)).toMatchObject({ id: 'lieblings-id', favorite: true, note: 'Lieblingsaufnahme' });

      stop();
      start();
      await started();
      expect(document.documentElement.lang).toBe('en');
      navigate('library');
      await until(() => expect(document.querySelector('.library-tab .library-tab-count')?.textContent).toBe(String(FILES)));
      // Listed again, the favourite is merged back and stays stored.
      await until(() => expect(favouriteOf(stored()?.libraryItems)).toMatchObject({ id: 'lieblings-id', favorite: true, note: 'Lieblingsaufnahme' }));
      expect(stored()?.ui).toMatchObject({ language: 'en' });
    },
    120_000,
  );
});
