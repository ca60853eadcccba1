// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { App } from '../App';
import type { LibraryFileEntry } from '../bridge/records';
import { buildInitialState, pageStorage, readStoredState, STORAGE_KEY } from '../state/storedState';
import { queueStore } from '../queue/queueStore';
import type { JobStatus, QueueJob } from '../queue/jobs';
import { installFakeRuntime, removeFakeRuntime, type FakeHandlers, type Handler } from '../testing/fakeRuntime';
import { started, until } from '../testing/pageHarness';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | undefined;
const LIB = '/media/lib';

function mount() {
  const initial = buildInitialState(readStoredState(pageStorage()), 'linux', 'de');
  const host = document.createElement('div');
  document.body.append(host);
  act(() => {
    root = createRoot(host);
    root.render(<App initial={initial} initialPlatform="linux" />);
  });
}

async function settle(ms = 30) {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, ms));
  });
}

function entry(path: string, fields: Partial<LibraryFileEntry> = {}): LibraryFileEntry {
  return { name: path.slice(path.lastIndexOf('/') + 1), path, type: 'Video', container: 'mp4', sizeBytes: 2048, modifiedAt: '2025-01-01T00:00:00Z', ...fields };
}

const found = (displayVersion: string) => ({ state: 'found', label: 'Gefunden', displayVersion });
const tools = {
  CheckComponents: () => ({
    ytDlp: found('2026.12.06'),
    ffmpeg: found('5.1'),
    ffprobe: found('5.1'),
    deno: found('2.5.0'),
    backend: { state: 'ready', label: 'Bereit' },
  }),
};

function runtimeWith(entries: LibraryFileEntry[], extra: Record<string, Handler> = {}) {
  return installFakeRuntime({
    ...tools,
    CheckLibraryFolder: () => ({ state: 'found', label: 'Vorhanden' }),
    ListLibraryFiles: () => entries,
    ...extra,
  } as FakeHandlers);
}

async function openLibrary(folderState = 'found') {
  localStorage.setItem(STORAGE_KEY, JSON.stringify({ ui: { quickTourStatus: 'skipped', libraryFolder: LIB } }));
  void folderState;
  mount();
  await started();
  const nav = Array.from(document.querySelectorAll<HTMLButtonElement>('.nav-item')).find((b) => b.textContent?.includes('Bibliothek'))!;
  act(() => nav.click());
  await until(() => q('.library-row'));
}

const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T & HTMLElement>(sel);
const button = (text: string, scope: ParentNode = document) =>
  Array.from(scope.querySelectorAll<HTMLButtonElement>('button')).find((b) => b.textContent?.trim() === text);
const tab = (name: string) => Array.from(document.querySelectorAll<HTMLButtonElement>('[role="tab"]')).find((b) => b.firstElementChild?.textContent === name)!;
const status = () => q('[data-testid="status-text"]')?.textContent;

function type(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  document.body.innerHTML = '';
  removeFakeRuntime();
});

describe('library page', () => {
  // A generous time limit for the whole test: a busy machine is not a slow
  // page; the long task is measured inside.
  it('draws ten thousand files in a few rows and scrolls without a long task', async () => {
    const many = Array.from({ length: 10_000 }, (_, i) =>
      entry(`${LIB}/file ${String(i).padStart(5, '0')}.mp4`, { modifiedAt: `2025-01-01T00:00:${String(i % 60).padStart(2, '0')}Z` }),
    );
    runtimeWith(many);
    localStorage.setItem(STORAGE_KEY, JSON.stringify({ ui: { quickTourStatus: 'skipped', libraryFolder: LIB } }));
    mount();
    await started();
    await until(() => expect(q('[data-testid="footer-counts"]')?.textContent).toContain('Bibliothek 10000'));
    const nav = (name: string) => Array.from(document.querySelectorAll<HTMLButtonElement>('.nav-item')).find((b) => b.textContent?.includes(name))!;
    // The page's own work is measured in the CPU time of this process: on a
    // busy machine the wall clock also counts the time other processes had
    // the cores. Of three openings the quickest counts.
    const cpuMs = () => {
      const { user, system } = process.cpuUsage();
      return (user + system) / 1000;
    };
    let openMs = Infinity;
    let began = 0;
    for (let round = 0; round < 3; round += 1) {
      if (round > 0) act(() => nav('Startseite').click());
      began = cpuMs();
      act(() => nav('Bibliothek').click());
      openMs = Math.min(openMs, cpuMs() - began);
    }
    const rows = document.querySelectorAll('.library-row');
    expect(rows.length).toBeGreaterThan(5);
    expect(rows.length).toBeLessThan(40);
    const list = q('[data-testid="library-list"]')!;
    const scrollTo = async (top: number) => {
      await act(async () => {
        list.scrollTop = top;
        list.dispatchEvent(new Event('scroll'));
        await new Promise((r) => requestAnimationFrame(() => r(null)));
      });
    };
    // Each jump is timed as the quickest of three, like the opening above.
    let slowest = 0;
    for (const top of [6000, 120000, 599000]) {
      let quickest = Infinity;
      for (let round = 0; round < 3; round += 1) {
        await scrollTo(0);
        began = cpuMs();
        await scrollTo(top);
        quickest = Math.min(quickest, cpuMs() - began);
      }
      slowest = Math.max(slowest, quickest);
    }
    // The rows at the end of the list are the ones drawn now.
    const tops = Array.from(document.querySelectorAll<HTMLElement>('.virtual-row')).map((r) => parseInt(r.style.top, 10));
    expect(Math.max(...tops)).toBeGreaterThanOrEqual(9_990 * 60);
    expect(document.querySelectorAll('.library-row').length).toBeLessThan(40);
    // Quiet, the opening takes about 50 ms and a jump about 15 ms; work per
    // file that grows with the list's square takes seconds. The bounds leave
    // room for cores shared with other work (caches, hyperthreads) and
    // scale as the back end's tests do.
    const scale = Number(process.env.KAVRIN_TEST_TIME_SCALE) || 1;
    expect(openMs).toBeLessThan(500 * scale);
    expect(slowest).toBeLessThan(200 * scale);
    // No picture is kept as a data URL in the stored list.
    expect(localStorage.getItem(STORAGE_KEY)).not.toContain('data:image');
  }, 30_000);

  it('renames a file through the dialog after one preview for the last text', async () => {
    const rt = runtimeWith([entry(`${LIB}/old name.mp4`)], {
      PreviewLibraryFileRename: (req) => {
        const { newBaseName } = req as { newBaseName: string };
        return { valid: true, changed: newBaseName !== 'old name', currentName: 'old name.mp4', newName: `${newBaseName}.mp4` };
      },
      RenameLibraryFile: () => ({ oldPath: `${LIB}/old name.mp4`, newPath: `${LIB}/new name.mp4`, baseName: 'new name', thumbnailPath: '' }),
    });
    await openLibrary();
    act(() => q<HTMLButtonElement>('[data-testid="library-rename"]')!.click());
    const input = q<HTMLInputElement>('[data-testid="library-rename-input"]')!;
    expect(document.activeElement).toBe(input);
    type(input, 'new');
    type(input, 'new nam');
    type(input, 'new name');
    const submit = q<HTMLButtonElement>('[data-testid="library-rename-submit"]')!;
    // The preview has come back once the dialog takes the rename.
    await until(() => submit.disabled === false);
    const previews = rt.calls.filter((c) => c.method === 'PreviewLibraryFileRename').map((c) => c.args[0]) as Array<{ newBaseName: string }>;
    expect(previews.map((p) => p.newBaseName)).toEqual(['new name']);
    act(() => submit.click());
    await until(() => expect(status()).toBe('Datei umbenannt: new name'));
    expect(rt.calls.filter((c) => c.method === 'RenameLibraryFile').map((c) => c.args[0])).toEqual([
      { path: `${LIB}/old name.mp4`, libraryRoot: LIB, newBaseName: 'new name' },
    ]);
    expect(q('[data-testid="library-rename-dialog"]')).toBeNull();
  });

  it('shows the current file name with its extension when the new name is refused', async () => {
    runtimeWith([entry(`${LIB}/alt.mp4`), entry(`${LIB}/neu.mp4`, { modifiedAt: '2024-01-01' })], {
      PreviewLibraryFileRename: () => ({ valid: false, message: 'Eine Datei mit diesem Namen existiert bereits.' }),
    });
    await openLibrary();
    act(() => q<HTMLButtonElement>('[data-testid="library-rename"]')!.click());
    type(q<HTMLInputElement>('[data-testid="library-rename-input"]')!, 'neu');
    await until(() => expect(q('.library-dialog-error')?.textContent).toBe('Eine Datei mit diesem Namen existiert bereits.'));
    const facts = Array.from(document.querySelectorAll('.library-rename-facts > *')).map((e) => e.textContent);
    expect(facts.slice(0, 2)).toEqual(['Aktueller Dateiname', 'alt.mp4']);
    expect(q<HTMLButtonElement>('[data-testid="library-rename-submit"]')!.disabled).toBe(true);
  });

  it('deletes a file only after the confirmation', async () => {
    const rt = runtimeWith([entry(`${LIB}/a.mp4`), entry(`${LIB}/b.mp4`, { modifiedAt: '2024-01-01' })], { DeleteLibraryFile: () => null });
    await openLibrary();
    act(() => q<HTMLButtonElement>('[data-testid="library-delete"]')!.click());
    expect(rt.calls.some((c) => c.method === 'DeleteLibraryFile')).toBe(false);
    // The user is told where the file goes.
    expect(q('[data-testid="library-delete-trash"]')?.textContent).toBe('Die Datei wird in den Papierkorb verschoben.');
    act(() => q<HTMLButtonElement>('[data-testid="library-delete-confirm"]')!.click());
    await until(() => expect(status()).toBe('Datei gelöscht: a'));
    expect(rt.calls.filter((c) => c.method === 'DeleteLibraryFile').map((c) => c.args)).toEqual([[`${LIB}/a.mp4`]]);
    expect(Array.from(document.querySelectorAll('.library-row-name')).map((e) => e.textContent)).toEqual(['b']);
  });

  it('plays a playlist folder with its paths in natural order', async () => {
    const rt = runtimeWith([entry(`${LIB}/Show/Folge 10.mp4`), entry(`${LIB}/Show/Folge 2.mp4`, { modifiedAt: '2025-02-01' })], {
      PlayLibraryPlaylist: () => null,
    });
    await openLibrary();
    act(() => tab('Playlists').click());
    act(() => button('Playlist abspielen', q('[data-testid="library-detail"]')!)!.click());
    await until(() => expect(status()).toBe('Playlist gestartet: Show'));
    expect(rt.calls.filter((c) => c.method === 'PlayLibraryPlaylist').map((c) => c.args)).toEqual([
      [[`${LIB}/Show/Folge 2.mp4`, `${LIB}/Show/Folge 10.mp4`], 'Show'],
    ]);
  });

  it('groups and deletes a playlist under the resolved root when the library folder is reached through a link', async () => {
    // The user chose /media/lib; /media is a link to /mnt/disk, and the
    // listing answers every path below the folder it really is.
    const REAL = '/mnt/disk/lib';
    const rt = runtimeWith([entry(`${REAL}/Show/Folge 1.mp4`), entry(`${REAL}/Show/Folge 2.mp4`, { modifiedAt: '2025-02-01' })], {
      CheckLibraryFolder: (path) => ({ state: 'found', label: 'Vorhanden', detail: path, root: REAL }),
      DeleteLibraryPlaylist: () => null,
    });
    await openLibrary();
    act(() => tab('Playlists').click());
    expect(Array.from(document.querySelectorAll('.library-row-name')).map((e) => e.textContent)).toEqual(['Show']);
    act(() => q<HTMLButtonElement>('[data-testid="library-delete"]')!.click());
    act(() => q<HTMLButtonElement>('[data-testid="library-delete-confirm"]')!.click());
    await until(() => q('[data-testid="library-empty"]'));
    expect(rt.callsOf('DeleteLibraryPlaylist')).toEqual([[[`${REAL}/Show/Folge 1.mp4`, `${REAL}/Show/Folge 2.mp4`], `${REAL}/Show`, REAL]]);
  });

  it.each<[string, JobStatus, boolean]>([
    ['refuses while a download writes into the folder', 'loading', false],
    ['renames and moves waiting jobs along', 'waiting', true],
  ])('folder rename %s', async (_n, jobStatus, renamed) => {
    const waiting: QueueJob = {
      id: 1,
      group: 'Show',
      title: 'Folge',
      meta: '',
      actualVideoQuality: '',
      videoQualityPending: false,
      progress: 0,
      progressKnown: false,
      progressPhase: 'waiting',
      status: jobStatus,
      detail: '',
      source: '',
      adapter: 'yt-dlp',
      folder: `${LIB}/Show`,
      restartFromBeginning: false,
      history: [],
      request: {} as QueueJob['request'],
      activeRunToken: '',
      playlist: '',
      playlistIndex: 0,
      playlistCount: 0,
      episodeNumbering: false,
      seasonNumber: 0,
      episodeNumber: 0,
      duration: 0,
      attempt: 0,
      maxAttempts: 3,
      lastError: '',
      sourceError: null,
      retryNotBefore: 0,
      pendingLaunchOptions: null,
    };
    act(() => queueStore.update(() => [waiting]));
    // The listing after the rename finds the file in its new folder.
    const listing = [entry(`${LIB}/Show/a.mp4`)];
    const rt = runtimeWith(listing, {
      PreviewLibraryContainerRename: (req) => ({ valid: true, changed: true, currentName: 'Show', newName: (req as { newName: string }).newName }),
      RenameLibraryContainer: () => (
        listing.splice(0, 1, entry(`${LIB}/Reise/a.mp4`)),
        {
          oldPath: `${LIB}/Show`,
          newPath: `${LIB}/Reise`,
          name: 'Reise',
          entries: [{ oldPath: `${LIB}/Show/a.mp4`, newPath: `${LIB}/Reise/a.mp4` }],
        }
      ),
    });
    await openLibrary();
    act(() => tab('Playlists').click());
    act(() => q<HTMLButtonElement>('[data-testid="library-rename"]')!.click());
    type(q<HTMLInputElement>('[data-testid="library-rename-input"]')!, 'Reise');
    const submit = q<HTMLButtonElement>('[data-testid="library-rename-submit"]')!;
    await until(() => submit.disabled === false);
    act(() => submit.click());
    const dialog = () => q('[data-testid="library-rename-dialog"]');
    if (renamed) {
      await until(() => expect(document.querySelector('.library-row-name')?.textContent).toBe('Reise'));
      expect(status()).toBe('Playlist/Sammlung umbenannt: Reise');
      expect(dialog()).toBeNull();
    } else {
      await until(() => expect(dialog()?.textContent).toContain('während eines laufenden Downloads'));
    }
    const calls = rt.calls.filter((c) => c.method === 'RenameLibraryContainer');
    const job = queueStore.snapshot()[0] as unknown as { folder: string; group: string };
    if (renamed) {
      expect(calls).toHaveLength(1);
      expect(job).toMatchObject({ folder: `${LIB}/Reise`, group: 'Reise' });
    } else {
      expect(calls).toHaveLength(0);
      expect(job.folder).toBe(`${LIB}/Show`);
    }
    act(() => queueStore.update(() => []));
  });

  it('without the play method says playback is not available', async () => {
    runtimeWith([entry(`${LIB}/Show/a.mp4`)]);
    await openLibrary();
    act(() => tab('Playlists').click());
    act(() => button('Playlist abspielen', q('[data-testid="library-detail"]')!)!.click());
    await until(() => expect(status()).toBe('Playlist-Wiedergabe ist nicht verfügbar.'));
  });

  it('asks for the pictures of the rows by reference and shows the icon when there is none to be had', async () => {
    runtimeWith([
      entry(`${LIB}/a.mp4`, { modifiedAt: '2025-02-01T00:00:00Z', thumbnailPath: `${LIB}/_thumbs/a.mp4.jpg`, thumbnailSignature: '9:8' }),
      entry(`${LIB}/b.mp3`, { type: 'Audio' }),
    ]);
    await openLibrary();
    const row = (name: string) =>
      Array.from(document.querySelectorAll<HTMLElement>('.library-row')).find((r) => r.querySelector('.library-row-name')?.textContent === name)!;
    const picture = row('a').querySelector('img')!;
    expect(picture.getAttribute('src')).toBe(`/library-picture?path=${encodeURIComponent(`${LIB}/_thumbs/a.mp4.jpg`)}&v=9%3A8`);
    expect(row('b').querySelector('img')).toBeNull();
    act(() => {
      picture.dispatchEvent(new Event('error'));
    });
    expect(row('a').querySelector('img')).toBeNull();
    expect(row('a').querySelector('.library-thumb-icon')?.textContent).toBe('▶');
  });

  it('a missing library folder hides remembered items and counts', async () => {
    localStorage.setItem(
      STORAGE_KEY,
      JSON.stringify({ ui: { quickTourStatus: 'skipped', libraryFolder: LIB }, libraryItems: [{ id: 'x', path: `${LIB}/x.mp4`, localName: 'x' }] }),
    );
    installFakeRuntime({ ...tools, CheckLibraryFolder: () => ({ state: 'missing', label: 'Fehlt' }), ListLibraryFiles: () => [] });
    mount();
    await started();
    const nav = Array.from(document.querySelectorAll<HTMLButtonElement>('.nav-item')).find((b) => b.textContent?.includes('Bibliothek'))!;
    act(() => nav.click());
    await until(() => expect(q('[data-testid="library-empty"]')?.textContent).toContain('Bibliotheksordner nicht gefunden'));
    expect(Array.from(document.querySelectorAll('.library-tab-count')).map((e) => e.textContent)).toEqual(['0', '0', '0', '0']);
  });
});

describe('start page library parts', () => {
  it('shows the newest files of a complete listing, not of the part read so far', async () => {
    let finish: (entries: LibraryFileEntry[]) => void = () => {};
    const all = [
      entry(`${LIB}/old.mp4`, { modifiedAt: '2025-01-01' }),
      entry(`${LIB}/new.mp4`, { modifiedAt: '2025-04-01' }),
      entry(`${LIB}/newer.mp4`, { modifiedAt: '2025-05-01' }),
      entry(`${LIB}/newest.mp4`, { modifiedAt: '2025-06-01' }),
    ];
    const rt = runtimeWith([], { ListLibraryFiles: () => new Promise<LibraryFileEntry[]>((resolve) => (finish = resolve)) });
    localStorage.setItem(STORAGE_KEY, JSON.stringify({ ui: { quickTourStatus: 'skipped', libraryFolder: LIB } }));
    mount();
    await started();
    await until(() => expect(rt.callsOf('ListLibraryFiles')).toHaveLength(1));
    act(() => rt.emit('library-listing-progress', { folder: LIB, root: LIB, done: 2, total: 4, text: '', files: all.slice(0, 2) }));
    await settle();
    expect(document.querySelectorAll('.recent-name')).toHaveLength(0);
    await act(async () => finish(all));
    await until(() => expect(Array.from(document.querySelectorAll('.recent-name')).map((e) => e.textContent)).toEqual(['newest', 'newer', 'new']));
  });

  it('shows the newest files with pictures asked for once, and counts by type', async () => {
    const picture = 'data:image/png;base64,iVBORw0KGgo=';
    const rt = runtimeWith(
      [
        entry(`${LIB}/a.mp4`, { modifiedAt: '2025-04-01' }),
        entry(`${LIB}/b.mp3`, { modifiedAt: '2025-03-01', type: 'Audio' }),
        entry(`${LIB}/c.mp4`, { modifiedAt: '2025-02-01', thumbnailPath: `${LIB}/_thumbs/c.mp4.jpg`, thumbnailSignature: '5:6' }),
        entry(`${LIB}/d.mp4`, { modifiedAt: '2025-01-01' }),
      ],
      {
        ReadDashboardThumbnails: (_root, paths) =>
          (paths as string[]).map((path) => ({ path, thumbnailPath: '', thumbnailData: path.endsWith('a.mp4') ? picture : 'data:text/html;base64,AA' })),
      },
    );
    localStorage.setItem(STORAGE_KEY, JSON.stringify({ ui: { quickTourStatus: 'skipped', libraryFolder: LIB } }));
    mount();
    await started();
    // The pictures are in once the first row shows its own.
    await until(() => expect(q('.recent-item img')?.getAttribute('src')).toBe(picture));
    const names = Array.from(document.querySelectorAll('.recent-name')).map((e) => e.textContent);
    expect(names).toEqual(['a', 'b', 'c']);
    expect(rt.callsOf('ReadDashboardThumbnails')).toEqual([[LIB, [`${LIB}/a.mp4`, `${LIB}/b.mp3`, `${LIB}/c.mp4`]]]);
    const sources = Array.from(document.querySelectorAll<HTMLElement>('.recent-item')).map((li) => li.querySelector('img')?.getAttribute('src') ?? '');
    expect(sources).toEqual([picture, '', `/library-picture?path=${encodeURIComponent(`${LIB}/_thumbs/c.mp4.jpg`)}&v=5%3A6`]);
    const counts = Array.from(document.querySelectorAll('[data-testid="start-library-card"] dd')).map((e) => e.textContent);
    expect(counts).toEqual(['3', '1']);
    expect(localStorage.getItem(STORAGE_KEY)).not.toContain('data:image');
  });

  it('leads to the library from both cards with in-app links that carry no external-link arrow', async () => {
    runtimeWith([entry(`${LIB}/a.mp4`)]);
    localStorage.setItem(STORAGE_KEY, JSON.stringify({ ui: { quickTourStatus: 'skipped', libraryFolder: LIB } }));
    mount();
    await started();
    await until(() => q('.recent-name'));
    for (const card of ['start-library-card', 'recent-downloads']) {
      const link = document.querySelector<HTMLButtonElement>(`[data-testid="${card}"] .link-button`);
      expect(link?.textContent, card).toBe('Zur Bibliothek');
      act(() => link!.click());
      await until(() => expect(document.querySelector('[data-testid="library-page"]'), card).not.toBeNull());
      const home = Array.from(document.querySelectorAll<HTMLButtonElement>('.nav-item')).find((b) => b.textContent?.includes('Startseite'))!;
      act(() => home.click());
      await until(() => q(`[data-testid="${card}"]`));
    }
    // No in-app button anywhere on the start page points out of the program.
    const arrows = Array.from(document.querySelectorAll('button')).filter((b) => /[↗⧉]/u.test(b.textContent ?? ''));
    expect(arrows.map((b) => b.textContent)).toEqual([]);
  });

  it('drops a picture answer that arrives after the start page was left', async () => {
    let answer!: (v: unknown) => void;
    const rt = runtimeWith([entry(`${LIB}/a.mp4`)], { ReadDashboardThumbnails: () => new Promise((r) => (answer = r)) });
    localStorage.setItem(STORAGE_KEY, JSON.stringify({ ui: { quickTourStatus: 'skipped', libraryFolder: LIB } }));
    mount();
    await started();
    await until(() => expect(rt.callsOf('ReadDashboardThumbnails')).toHaveLength(1));
    const nav = (name: string) => Array.from(document.querySelectorAll<HTMLButtonElement>('.nav-item')).find((b) => b.textContent?.includes(name))!;
    act(() => nav('Bibliothek').click());
    answer([{ path: `${LIB}/a.mp4`, thumbnailPath: '', thumbnailData: 'data:image/png;base64,AA==' }]);
    await settle();
    act(() => nav('Startseite').click());
    await settle();
    expect(document.querySelector('.recent-item img')).toBeNull();
  });
});
