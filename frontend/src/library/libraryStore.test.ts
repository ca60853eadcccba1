import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LibraryFileEntry } from '../bridge/records';
import { installFakeRuntime, removeFakeRuntime, type FakeHandlers } from '../testing/fakeRuntime';
import type { QueueJob } from '../queue/jobs';
import { groupLibraryPlaylists, mergeLibraryEntries } from './libraryItems';
import { isMissing } from './missingFiles';
import { libraryCounts } from './startLibrary';
import { testJob } from '../queue/testJobs';
import { LibraryStore, repairStatusLine, type RenameQueue } from './libraryStore';

function entry(path: string): LibraryFileEntry {
  return { name: path.slice(path.lastIndexOf('/') + 1), path, type: 'Video', container: 'mp4', sizeBytes: 1, modifiedAt: '2025-01-01' };
}

/** A promise with its resolver, so a test decides when an answer arrives. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function storeWith(handlers: Record<string, (...args: unknown[]) => unknown>) {
  const fake = installFakeRuntime(handlers as FakeHandlers);
  const status: string[] = [];
  const background: string[] = [];
  const store = new LibraryStore([], { setStatusText: (t) => status.push(t), setBackgroundText: (t) => background.push(t), now: () => '2026' });
  return { fake, store, status, background };
}

afterEach(() => removeFakeRuntime());

describe('library loads', () => {
  it('drops the answer of an older folder when the folder changes quickly', async () => {
    const first = deferred<LibraryFileEntry[]>();
    const second = deferred<LibraryFileEntry[]>();
    const answers = [first.promise, second.promise];
    const { store } = storeWith({ ListLibraryFiles: () => answers.shift() });
    const a = store.load('/lib/a');
    const b = store.load('/lib/b');
    second.resolve([entry('/lib/b/new.mp4')]);
    await b;
    expect(store.snapshot().busy).toBe(false);
    first.resolve([entry('/lib/a/old.mp4')]);
    await a;
    expect(store.items.map((i) => i.path)).toEqual(['/lib/b/new.mp4']);
    expect(store.snapshot().selectedId).toBe(store.items[0].id);
  });

  it.each([
    ['refresh with retry uses RefreshLibraryFiles', { retryFailedMetadata: true }, true, 'RefreshLibraryFiles'],
    ['retry without the method falls back to the listing', { retryFailedMetadata: true }, false, 'ListLibraryFiles'],
    ['a plain load lists', {}, true, 'ListLibraryFiles'],
  ])('%s', async (_n, options, withRefresh, method) => {
    const handlers: Record<string, () => unknown> = { ListLibraryFiles: () => [entry('/lib/x.mp4')] };
    if (withRefresh) handlers.RefreshLibraryFiles = () => [entry('/lib/x.mp4')];
    const { store, fake } = storeWith(handlers);
    await store.load(' /lib ', options);
    expect(fake.calls.map((c) => [c.method, c.args])).toEqual([[method, ['/lib']]]);
  });

  it('a blank folder or a missing method changes nothing', async () => {
    const { store, fake } = storeWith({});
    expect(await store.load('/lib')).toEqual([]);
    expect(await store.load('  ')).toEqual([]);
    expect(fake.calls).toEqual([]);
    expect(store.snapshot().busy).toBe(false);
  });

  it('reports a failure unless told not to, and keeps the shown list', async () => {
    let fail = false;
    const { store, status } = storeWith({
      ListLibraryFiles: () => (fail ? Promise.reject(new Error('')) : [entry('/lib/x.mp4')]),
    });
    await store.load('/lib');
    fail = true;
    expect(await store.load('/lib')).toEqual([]);
    await store.load('/lib', { showError: false });
    expect(status).toEqual(['Bibliothek konnte nicht geladen werden.']);
    expect(store.items).toHaveLength(1);
  });

  it('repairs thumbnails first and reports the repair in the status line', async () => {
    const { store, fake, status } = storeWith({
      ListLibraryFiles: () => [],
      RepairMissingLibraryVideoThumbnails: () => ({ created: 1, failed: 2, deferred: 0, limitReached: true }),
    });
    await store.load('/lib', { statusText: 'Bibliothek aktualisiert.', repairMissingThumbnails: true });
    expect(fake.calls.map((c) => c.method)).toEqual(['RepairMissingLibraryVideoThumbnails', 'ListLibraryFiles']);
    expect(status.at(-1)).toBe(
      'Bibliothek aktualisiert · 1 Vorschaubild ergänzt · 2 Vorschaubilder konnten nicht erstellt werden · weitere Reparaturen sind beim nächsten Aktualisieren möglich.',
    );
  });

  it.each([
    [null, false, 'Fertig.'],
    [{ created: 3 }, false, 'Fertig · 3 Vorschaubilder ergänzt.'],
    [{ failed: 1, deferred: 2 }, false, 'Fertig · 1 Vorschaubild konnte nicht erstellt werden · weitere Reparaturen sind beim nächsten Aktualisieren möglich.'],
    [null, true, 'Fertig · Vorschaubild-Reparatur nicht verfügbar.'],
  ])('status line for %j (rejected %s)', (repair, rejected, line) => {
    expect(repairStatusLine('Fertig.', repair, rejected)).toBe(line);
  });
});

describe('a listing that probes its files', () => {
  it('fills the list as files are read, counts them, and then takes the answer', async () => {
    const answer = deferred<LibraryFileEntry[]>();
    const { store, status, background } = storeWith({ ListLibraryFiles: () => answer.promise });
    const running = store.load('/lib/');
    const progress = (folder: string, done: number, files: LibraryFileEntry[]) =>
      store.handleProgressEvent({ folder, root: '/real/lib', done, total: 3, text: '', files });
    progress('/lib', 0, []);
    expect(store.items).toEqual([]);
    progress('/lib', 2, [entry('/real/lib/a.mp4'), entry('/real/lib/Album/b.mp4')]);
    progress('/other', 3, [entry('/other/x.mp4')]);
    expect(store.items.map((i) => i.path)).toEqual(['/real/lib/a.mp4', '/real/lib/Album/b.mp4']);
    expect(store.items[1].playlist).toBe('Album');
    const shownIds = store.items.map((i) => i.id);
    progress('/lib', 3, [{ ...entry('/real/lib/a.mp4'), title: 'Neu' }, entry('/real/lib/c.mp4')]);
    expect(store.items.map((i) => [i.path, i.title])).toEqual([
      ['/real/lib/a.mp4', 'Neu'],
      ['/real/lib/Album/b.mp4', ''],
      ['/real/lib/c.mp4', ''],
    ]);
    // The count shows beside the status line's text, never in its place.
    expect(background).toEqual(['0 von 3 Dateien gelesen', '2 von 3 Dateien gelesen', '3 von 3 Dateien gelesen']);
    expect(status).toEqual([]);

    answer.resolve([entry('/real/lib/c.mp4'), entry('/real/lib/Album/b.mp4'), entry('/real/lib/a.mp4')]);
    await running;
    expect(background).toHaveLength(4);
    expect(background.at(-1)).toBe('');
    expect(store.items.map((i) => i.path)).toEqual(['/real/lib/c.mp4', '/real/lib/Album/b.mp4', '/real/lib/a.mp4']);
    expect(store.items.slice(1).map((i) => i.id)).toEqual([shownIds[1], shownIds[0]]);
    // A late event of the finished load changes nothing.
    progress('/lib', 1, [entry('/real/lib/late.mp4')]);
    expect(store.items).toHaveLength(3);
    expect(background).toHaveLength(4);
  });
});

describe('loads during a rename', () => {
  it('a refresh asked for while a rename saves runs once afterwards with repair and retry', async () => {
    const { store, fake } = storeWith({
      ListLibraryFiles: () => [],
      RefreshLibraryFiles: () => [entry('/lib/r.mp4')],
      RepairMissingLibraryVideoThumbnails: () => ({}),
    });
    expect(store.beginRename()).toBe(true);
    expect(store.beginRename()).toBe(false);
    await store.load('/lib', { repairMissingThumbnails: true, statusText: 'Bibliothek aktualisiert.' });
    await store.load('/lib', { retryFailedMetadata: true, showError: false });
    expect(fake.calls).toEqual([]);
    expect(store.pendingLoad()).toEqual({
      folder: '/lib',
      options: { repairMissingThumbnails: true, retryFailedMetadata: true, statusText: 'Bibliothek aktualisiert.', showError: false },
    });
    await store.endRename('/other');
    expect(fake.calls.map((c) => c.method)).toEqual(['RepairMissingLibraryVideoThumbnails', 'RefreshLibraryFiles']);
    expect(store.items.map((i) => i.path)).toEqual(['/lib/r.mp4']);
  });

  it('a load that was running when the rename began never applies its answer', async () => {
    const slow = deferred<LibraryFileEntry[]>();
    let calls = 0;
    const { store } = storeWith({ ListLibraryFiles: () => (++calls === 1 ? slow.promise : [entry('/lib/after.mp4')]) });
    const running = store.load('/lib');
    store.beginRename();
    slow.resolve([entry('/lib/before.mp4')]);
    await running;
    expect(store.items).toEqual([]);
    await store.endRename('/lib');
    expect(store.items.map((i) => i.path)).toEqual(['/lib/after.mp4']);
  });

  it('removing deleted paths moves the selection to the first item', async () => {
    const { store } = storeWith({ ListLibraryFiles: () => [entry('/lib/a.mp4'), entry('/lib/b.mp4')] });
    await store.load('/lib');
    const [first, second] = store.items;
    store.select(first.id);
    store.removePaths([first.path]);
    expect(store.snapshot().selectedId).toBe(second.id);
    expect(store.items).toEqual([second]);
  });
});

describe('renames through the store', () => {
  function withQueue(handlers: Record<string, (...args: unknown[]) => unknown>, jobs: Array<Partial<QueueJob>> = []) {
    const fake = installFakeRuntime(handlers as FakeHandlers);
    const status: string[] = [];
    const gates: boolean[] = [];
    let queued = jobs as QueueJob[];
    const queue: RenameQueue = {
      snapshot: () => queued,
      setGates: ({ librarySaving }) => gates.push(librarySaving),
      update: (change) => {
        queued = [...change(queued)];
      },
    };
    const store = new LibraryStore([], { setStatusText: (t) => status.push(t), now: () => '2026', queue });
    return { fake, store, status, gates, jobs: () => queued };
  }

  it('renames a file, follows it in the list and closes the dialog; the queue is held meanwhile', async () => {
    const t = withQueue({
      ListLibraryFiles: () => [entry('/lib/a.mp4')],
      RenameLibraryFile: () => ({ changed: true, oldPath: '/lib/a.mp4', newPath: '/lib/b.mp4', name: 'b.mp4', baseName: 'b' }),
    });
    await t.store.load('/lib');
    t.store.openRename(t.store.items[0]);
    expect(await t.store.rename('b', '/lib')).toBeNull();
    expect(t.fake.callsOf('RenameLibraryFile')).toEqual([[{ path: '/lib/a.mp4', libraryRoot: '/lib', newBaseName: 'b' }]]);
    expect(t.status).toContain('Datei umbenannt: b');
    expect(t.store.snapshot().renameTarget).toBeNull();
    expect(t.gates).toEqual([true, false]);
  });

  it.each([
    ['a back end without the rename', {}, 'Datei konnte nicht umbenannt werden.'],
    ['a refused rename', { RenameLibraryFile: () => Promise.reject(new Error('Name existiert bereits.')) }, 'Name existiert bereits.'],
  ])('%s keeps the dialog open with its error and changes nothing', async (_name, handlers, error) => {
    const t = withQueue({ ListLibraryFiles: () => [entry('/lib/a.mp4')], ...handlers });
    await t.store.load('/lib');
    const item = t.store.items[0];
    t.store.openRename(item);
    await t.store.rename('b', '/lib');
    expect(t.store.snapshot()).toMatchObject({ renameTarget: item, renameError: error, renameSaving: false });
    expect(t.store.items.map((i) => i.path)).toEqual(['/lib/a.mp4']);
    expect(t.gates).toEqual([true, false]);
  });

  it('a folder is not renamed while a download runs into it; once renamed the jobs follow it', async () => {
    const files = [entry('/lib/Old/01 - a.mp4'), entry('/lib/Old/02 - b.mp4')];
    const running: Partial<QueueJob> = { id: 1, status: 'loading', folder: '/lib/Old', group: 'Old', request: { targetDir: '/lib/Old' } };
    const t = withQueue(
      {
        ListLibraryFiles: () => files,
        RenameLibraryContainer: () => ({ changed: true, oldPath: '/lib/Old', newPath: '/lib/New', name: 'New', title: 'New', entries: [] }),
      },
      [running],
    );
    await t.store.load('/lib');
    const container = groupLibraryPlaylists(t.store.items, '/lib').find((i) => i.isPlaylistContainer)!;
    t.store.openRename(container);
    await t.store.rename('New', '/lib');
    expect(t.store.snapshot().renameError).toContain('während eines laufenden Downloads');
    expect(t.fake.callsOf('RenameLibraryContainer')).toEqual([]);

    t.store.openRename(container);
    t.jobs()[0].status = 'waiting';
    files.splice(0, 2, entry('/lib/New/01 - a.mp4'), entry('/lib/New/02 - b.mp4'));
    const renamedId = await t.store.rename('New', '/lib');
    expect(t.jobs()[0]).toMatchObject({ folder: '/lib/New', group: 'New', request: { targetDir: '/lib/New', playlistTitle: 'New' } });
    expect(renamedId).not.toBeNull();
    expect(groupLibraryPlaylists(t.store.items, '/lib').find((i) => i.id === renamedId)?.path).toBe('/lib/New');
  });
});

describe('library status lines in English', () => {
  it.each([
    [
      'Bibliothek aktualisiert · 2 Vorschaubilder ergänzt · 1 Vorschaubild konnte nicht erstellt werden.',
      'Library refreshed · 2 thumbnails added · 1 thumbnail could not be created.',
    ],
    ['Bibliothek aktualisiert · Vorschaubild-Reparatur nicht verfügbar.', 'Library refreshed · thumbnail repair not available.'],
    ['Playlist gestartet: Ordner geöffnet: 2', 'Playlist started: Ordner geöffnet: 2'],
    ['Datei geöffnet: Nachrichten', 'File opened: Nachrichten'],
    ['12 von 1000 Dateien gelesen', '12 of 1000 files read'],
  ])('%s', async (german, english) => {
    const { translateDynamic } = await import('../i18n');
    expect(translateDynamic(german, 'en')).toBe(english);
    expect(translateDynamic(english, 'de')).toBe(german);
  });
});

describe('the summary until the library is shown', () => {
  it('asks again about kept files that came after it, and keeps what was remembered until the whole listing', async () => {
    const fake = installFakeRuntime({
      ReadLibrarySummary: (_root, _refresh, paths) => ({
        files: 2,
        videos: 2,
        audio: 0,
        newest: [entry('/lib/b.mp4')],
        unlisted: (paths as string[]).filter((p) => p !== '/lib/b.mp4'),
      }),
      ListLibraryFiles: () => [entry('/lib/b.mp4'), entry('/lib/c.mp4')],
    } as FakeHandlers);
    let queued: QueueJob[] = [];
    const queue: RenameQueue = { snapshot: () => queued, setGates: () => {}, update: () => {}, fromEarlierRun: () => true };
    const kept = { ...entry('/lib/c.mp4'), id: 'kept-c', favorite: true } as unknown as Parameters<typeof mergeLibraryEntries>[1][number];
    const store = new LibraryStore(mergeLibraryEntries([entry('/lib/c.mp4')], [kept], '/lib'), { setStatusText: () => {}, now: () => '2026', queue });
    await store.load('/lib');
    expect(fake.callsOf('ReadLibrarySummary')).toEqual([['/lib', false, []]]);
    expect(store.snapshot().summary).toEqual({ files: 2, videos: 2, audio: 0 });
    expect(store.storedItems().map((i) => [i.id, i.favorite])).toEqual([['kept-c', true]]);

    // The kept queue arrives: one file listed, one gone.
    queued = [
      { ...testJob(1, { status: 'finished', files: [{ path: '/lib/b.mp4' }] }) },
      { ...testJob(2, { status: 'finished', files: [{ path: '/lib/gone.mp4' }] }) },
    ];
    store.syncQueueFiles();
    await vi.waitFor(() => expect(fake.callsOf('ReadLibrarySummary')).toHaveLength(2));
    await vi.waitFor(() => expect(store.items.filter(isMissing).map((i) => i.path)).toEqual(['/lib/gone.mp4']));
    expect(fake.callsOf('ReadLibrarySummary')[1]).toEqual(['/lib', false, ['/lib/b.mp4', '/lib/gone.mp4']]);
    expect(libraryCounts(store.snapshot(), '/lib')).toEqual({ files: 3, videos: 3, audio: 0, missing: 1 });

    // Shown: the whole listing, merged with what was remembered; the missing file stays.
    await store.openList('/lib');
    expect(store.snapshot().summary).toBeNull();
    expect(store.items.map((i) => [i.path, i.id])).toEqual([
      ['/lib/b.mp4', '/lib/b.mp4-0'],
      ['/lib/c.mp4', 'kept-c'],
      ['/lib/gone.mp4', 'missing:/lib/gone.mp4'],
    ]);
    expect(libraryCounts(store.snapshot(), '/lib')).toEqual({ files: 3, videos: 3, audio: 0, missing: 1 });
    expect(store.storedItems().map((i) => i.path)).toEqual(['/lib/b.mp4', '/lib/c.mp4']);
    // Once shown, a later load is whole too.
    await store.load('/lib');
    expect(fake.callsOf('ListLibraryFiles')).toHaveLength(2);
    expect(fake.callsOf('ReadLibrarySummary')).toHaveLength(2);
  });
});
