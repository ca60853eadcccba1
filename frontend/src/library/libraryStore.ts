// The library list of the page, outside React: loads with epochs (only the
// newest load for the current folder applies its answer), the files a
// running load has probed so far, the load that waits while a rename is
// being saved, and the rename itself from the dialog to the queue's jobs.
import { errorMessage } from '../state/checks';
import type { DownloadedFile, LibraryListingProgressEvent, LibrarySummary, LibraryThumbnailRepairResult, ThumbnailRepairReason } from '../bridge/records';
import { bridgeErrorDetails, call, hasMethod } from '../bridge/runtime';
import { twin } from '../i18n';
import type { QueueJob } from '../queue/jobs';
import { cleanPath, groupLibraryPlaylists, mergeLibraryEntries, normalizeFolder, type LibraryItem } from './libraryItems';
import { isMissing, listedPathOf, missingFileItems } from './missingFiles';
import { cleanValue } from '../state/format';
import { RENAME_BLOCKED, renameFailedText, renameOnDisk } from './libraryRename';
import {
  applyContainerRenameToJobs,
  applyLibraryContainerRename,
  applyLibraryFileRename,
  applyRenameToJobFiles,
  containerRenameMove,
  fileRenameMove,
  jobTouchesFolders,
  type ContainerRenameResult,
  type FileRenameResult,
} from './renameBookkeeping';

export interface LoadOptions {
  showError?: boolean;
  statusText?: string;
  repairMissingThumbnails?: boolean;
  retryFailedMetadata?: boolean;
}

/** The counts of a thumbnail repair the status line reports. */
export type RepairSummary = Partial<
  Pick<LibraryThumbnailRepairResult, 'created' | 'failed' | 'deferred' | 'limitReached' | 'skippedUnsafe' | 'failureSummary'>
>;

/**
 * What the user can mend of a failed thumbnail, by the repair's reason:
 * the cause and what to do. The other reasons (a video ffmpeg cannot
 * read, a time limit) leave nothing to do but the count.
 */
const REPAIR_REASON_TEXTS: Partial<Record<ThumbnailRepairReason, string>> = {
  drive_full: 'Laufwerk voll: Speicherplatz freigeben und erneut aktualisieren',
  folder_not_writable: 'Ordner nicht beschreibbar: Schreibrechte prüfen und erneut aktualisieren',
  file_unreadable: 'Datei nicht lesbar: Leserechte prüfen und erneut aktualisieren',
};

/** The back end's counts of the listed folder, while the page holds only its newest files. */
export type LibrarySummaryCounts = Pick<LibrarySummary, 'files' | 'videos' | 'audio'>;

export interface LibrarySnapshot {
  /**
   * The listed files and, after them, the queue's files the listing lacks.
   * Until the library is shown, only the newest files are listed here and
   * `summary` holds the counts of all of them.
   */
  items: readonly LibraryItem[];
  summary: LibrarySummaryCounts | null;
  busy: boolean;
  selectedId: string | null;
  renameSaving: boolean;
  /** The folder of the last applied listing and the resolved root its paths lie below. */
  listedFolder: string;
  listedRoot: string;
  /** The item the rename dialog is open for, and the dialog's error. */
  renameTarget: LibraryItem | null;
  renameError: string;
  /** The system's own text behind renameError, for its details ("" when none). */
  renameErrorDetails: string;
}

/** The queue as a rename sees it: its jobs, the gate that holds new downloads, and their rewrite. */
export interface RenameQueue {
  snapshot(): readonly QueueJob[];
  setGates(change: { librarySaving: boolean }): void;
  update(change: (jobs: readonly QueueJob[]) => readonly QueueJob[]): void;
  /** Whether a finished job's files come from an earlier run of the program (the restored queue). */
  fromEarlierRun?(files: readonly DownloadedFile[]): boolean;
}

export interface LibraryStoreHooks {
  /** A status text; a failure's with the system's own text behind it for its details. */
  setStatusText(text: string, details?: string): void;
  /** The progress of a listing, beside the status line's text ("" when it ended). */
  setBackgroundText?(text: string): void;
  now?: () => string;
  /** The folder with every link resolved (the listing answers its paths below it). */
  resolvedRoot?: (folder: string) => Promise<string>;
  /** The queue whose jobs a folder rename waits for and rewrites. */
  queue?: RenameQueue;
  /** Settles once the queue kept from the last run is restored (or could not be). */
  queueRestored?: () => Promise<void>;
}

/**
 * The folder the listed paths lie below: the resolved root that came with
 * the listing of this folder, else the folder itself.
 */
export function listedRootOf(snap: Pick<LibrarySnapshot, 'listedFolder' | 'listedRoot'>, folder: string): string {
  const f = folder.trim();
  return snap.listedRoot !== '' && normalizeFolder(snap.listedFolder) === normalizeFolder(f) ? snap.listedRoot : f;
}

export const LOAD_FAILED = 'Bibliothek konnte nicht geladen werden.';
// Downloads wait while the library is listed again after a rename; a
// folder rename can leave a long listing behind, so the status line says
// why, short enough for the smallest window.
export const RELIST_HOLDS_DOWNLOADS = twin('Downloads warten, bis die Bibliothek neu gelesen ist.', 'Downloads wait until the library has been read again.');
const REPAIRING = twin('Bibliothek wird aktualisiert; fehlende Vorschaubilder werden ergänzt…', 'Updating library; adding missing thumbnails…');

/** The status line after a load with its repair summary. */
export function repairStatusLine(statusText: string, repair: RepairSummary | null, repairRejected: boolean): string {
  const parts: string[] = [];
  const created = repair?.created ?? 0;
  const failed = repair?.failed ?? 0;
  if (created > 0) parts.push(`${created} ${created === 1 ? 'Vorschaubild' : 'Vorschaubilder'} ergänzt`);
  if (failed > 0) {
    const reasons = Object.entries(repair?.failureSummary ?? {})
      .filter(([reason, count]) => (count ?? 0) > 0 && REPAIR_REASON_TEXTS[reason as ThumbnailRepairReason])
      .map(([reason, count]) => `${count}× ${REPAIR_REASON_TEXTS[reason as ThumbnailRepairReason]}`);
    const counted = `${failed} ${failed === 1 ? 'Vorschaubild konnte' : 'Vorschaubilder konnten'} nicht erstellt werden`;
    parts.push(reasons.length > 0 ? `${counted} (${reasons.join('; ')})` : counted);
  }
  const skipped = repair?.skippedUnsafe ?? 0;
  if (skipped > 0) parts.push(`${skipped} ${skipped === 1 ? 'Video' : 'Videos'} übersprungen (Verknüpfung oder unsicherer Pfad)`);
  if ((repair?.deferred ?? 0) > 0 || repair?.limitReached) parts.push('weitere Reparaturen sind beim nächsten Aktualisieren möglich');
  if (repairRejected) parts.push('Vorschaubild-Reparatur nicht verfügbar');
  if (parts.length === 0) return statusText;
  return `${statusText.replace(/[.\s]+$/, '')} · ${parts.join(' · ')}.`;
}

/** The status line while a listing probes its files (while downloads wait for it, with the reason). */
export function listingProgressText(done: number, total: number, holdingDownloads = false): string {
  return holdingDownloads ? `Downloads warten auf die Bibliothek: ${done} von ${total} gelesen` : `${done} von ${total} Dateien gelesen`;
}

type Listener = () => void;

/** Whether a path is among the listed items' paths. */
function listedPaths(listed: readonly LibraryItem[]): (path: string) => boolean {
  let paths: Set<string> | null = null;
  return (path) => (paths ??= new Set(listed.map((item) => cleanPath(item.path)))).has(path);
}

export class LibraryStore {
  private state: LibrarySnapshot;
  private readonly listeners = new Set<Listener>();
  private epoch = 0;
  /** The files of the queue's finished jobs (their own lists, compared by identity). */
  private queueFiles: readonly (readonly DownloadedFile[])[] = [];
  /**
   * When the store first saw each of those files (by path), on the load
   * counter: a file is judged missing only by a listing that started after
   * that, since an earlier one (or one still filling in) cannot know a file
   * published meanwhile. A file of an earlier run (the restored queue) was
   * there before any listing of this page: 0.
   */
  private queueFilesSeenAt = new Map<string, number>();
  /** The counter's value when the load whose answer is shown started. */
  private listedStamp = 0;
  private epochFolder = '';
  private pending: { folder: string; options: LoadOptions } | null = null;
  /** The root the current load's listing call asked for (normalised), while that call runs. */
  private listingRoot = '';
  /**
   * Deleted paths, each with the stamp of its removal. Loads and removals
   * share one counter: a load answers nothing removed after it started
   * (its listing may have walked the folder before the deletion).
   */
  private stamp = 0;
  private loadStamp = 0;
  private readonly removed = new Map<string, number>();
  /** The paths of the queue's files the last listing lacks, shown or not. */
  private goneFiles: ReadonlySet<string> = new Set();
  /** Missing files the user took off the list; one that is listed again is forgotten here. */
  private readonly dismissed = new Set<string>();
  /** Downloads wait for the listing after a rename. */
  private holdingDownloads = false;
  /**
   * Whether loads fetch the whole listing: from when the library is first
   * shown. Before, a load asks for the listing's summary (its counts and
   * newest files), so ten thousand entries do not sit in the page for the
   * start page's card.
   */
  private wholeList = false;
  /** Whether the items hold a whole listing (not a summary's newest files). */
  private holdsWhole = false;
  /** Whether the running load fetches the whole listing. */
  private loadingWhole = false;
  /** The items kept from before the start: what the first whole listing merges with and, until then, what is stored. */
  private remembered: readonly LibraryItem[];
  /** Of the queue's files, those the last summary was asked about, and those it did not list. */
  private askedPaths: ReadonlySet<string> = new Set();
  private unlistedPaths: ReadonlySet<string> = new Set();
  /** A judged queue file the last summary was not asked about: the summary is asked again. */
  private unasked = false;

  constructor(
    initial: readonly LibraryItem[],
    private readonly hooks: LibraryStoreHooks,
  ) {
    this.remembered = initial;
    this.state = {
      items: initial,
      summary: null,
      busy: false,
      selectedId: null,
      renameSaving: false,
      listedFolder: '',
      listedRoot: '',
      renameTarget: null,
      renameError: '',
      renameErrorDetails: '',
    };
  }

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly snapshot = (): LibrarySnapshot => this.state;

  private set(patch: Partial<LibrarySnapshot>): void {
    const next = { ...this.state, ...patch };
    if (patch.items) next.items = this.withMissing(patch.items, next.listedFolder, next.listedRoot, next.summary !== null);
    this.state = next;
    for (const listener of [...this.listeners]) listener();
    if (patch.items) this.markGoneJobs();
  }

  /** The listed entries and, after them, those of the queue's files that the listing lacks. */
  private withMissing(items: readonly LibraryItem[], listedFolder: string, listedRoot: string, summarised: boolean): readonly LibraryItem[] {
    const listed = items.some(isMissing) ? items.filter((item) => !isMissing(item)) : items;
    const judged = this.queueFiles
      .map((files) => files.filter((file) => (this.queueFilesSeenAt.get(file.path) ?? Infinity) < this.listedStamp))
      .filter((files) => files.length > 0);
    // A summary says of the paths it was asked about which it lacks; one it
    // was not asked about is not judged until it is.
    this.unasked = false;
    const present: (path: string) => boolean = summarised
      ? (path) => {
          if (this.askedPaths.has(path)) return !this.unlistedPaths.has(path);
          this.unasked = true;
          return true;
        }
      : listedPaths(listed);
    const all = judged.length > 0 ? missingFileItems(judged, present, listedFolder, listedRoot) : [];
    this.goneFiles = new Set(all.map((item) => item.path));
    for (const path of this.dismissed) if (!this.goneFiles.has(path)) this.dismissed.delete(path);
    const missing = this.dismissed.size > 0 ? all.filter((item) => !this.dismissed.has(item.path)) : all;
    return missing.length > 0 ? [...listed, ...missing] : listed;
  }

  /**
   * Follows the queue: the files of its finished jobs decide which entries
   * are shown as missing. Cheap when they did not change (the jobs keep
   * their lists of files).
   */
  syncQueueFiles(): void {
    const queue = this.hooks.queue;
    const next: (readonly DownloadedFile[])[] = [];
    for (const job of queue?.snapshot() ?? []) {
      if (job.status === 'finished' && job.files && job.files.length > 0) next.push(job.files);
    }
    if (next.length === this.queueFiles.length && next.every((files, i) => files === this.queueFiles[i])) return;
    const seenAt = new Map<string, number>();
    for (const files of next) {
      const earlier = queue?.fromEarlierRun?.(files) === true;
      for (const file of files) {
        if (seenAt.has(file.path)) continue;
        seenAt.set(file.path, earlier ? 0 : (this.queueFilesSeenAt.get(file.path) ?? ++this.stamp));
      }
    }
    this.queueFilesSeenAt = seenAt;
    this.queueFiles = next;
    this.set({ items: this.state.items });
    this.askAgainWhereUnasked();
  }

  /** A summary is asked again when the queue brought files it was not asked about (the restored queue, say). */
  private askAgainWhereUnasked(): void {
    if (!this.unasked || this.state.busy || this.state.summary === null || this.state.listedFolder === '') return;
    this.unasked = false;
    void this.load(this.state.listedFolder, { showError: false });
  }

  /** The paths of the queue's files as the listing of `root` answers them: what a summary is asked about. */
  private queuePathsBelow(folder: string, root: string): string[] {
    const below = `${normalizeFolder(root)}/`;
    const paths = new Set<string>();
    for (const files of this.queueFiles) {
      for (const file of files) {
        const path = listedPathOf(file.path, folder, root);
        if (path.startsWith(below)) paths.add(path);
      }
    }
    return [...paths];
  }

  /**
   * The library is shown: from now on loads fetch the whole listing, and
   * one starts now unless the items hold it or it runs.
   */
  openList(folderText: string): Promise<readonly LibraryItem[]> {
    // From then on every load of the folder (a change of it, a download's) is whole.
    this.wholeList = true;
    const folder = normalizeFolder(folderText.trim());
    const listed = this.holdsWhole && normalizeFolder(this.state.listedFolder) === folder;
    const listing = this.state.busy && this.loadingWhole && this.epochFolder === folder;
    if (listed || listing) return Promise.resolve(this.state.items);
    return this.load(folderText, { showError: false });
  }

  /** The items to keep for the next start: the whole listing once held, else those kept from before. */
  storedItems(): readonly LibraryItem[] {
    return this.holdsWhole ? this.state.items.filter((item) => !isMissing(item)) : this.remembered;
  }

  /** Tells each finished job of the queue whether its file is gone, where that changed. */
  private markGoneJobs(): void {
    const queue = this.hooks.queue;
    if (!queue) return;
    // A missing file taken off the list is still gone for its job.
    const gone = this.goneFiles;
    const { listedFolder, listedRoot } = this.state;
    const isGone = (job: QueueJob) =>
      job.status === 'finished' && (job.files ?? []).some((file) => gone.has(listedPathOf(file.path, listedFolder, listedRoot)));
    const jobs = queue.snapshot();
    if (!jobs.some((job) => isGone(job) !== (job.fileGone === true))) return;
    queue.update((list) => list.map((job) => (isGone(job) === (job.fileGone === true) ? job : { ...job, fileGone: isGone(job) })));
  }

  get items(): readonly LibraryItem[] {
    return this.state.items;
  }

  select(id: string | null): void {
    if (this.state.selectedId !== id) this.set({ selectedId: id });
  }

  replaceItems(items: readonly LibraryItem[]): void {
    this.set({ items });
  }

  /** The load waiting for the end of a rename, if any. */
  pendingLoad(): { folder: string; options: LoadOptions } | null {
    return this.pending;
  }

  /** Ends the current epoch: a load still running no longer applies its answer. */
  endEpoch(): void {
    this.epoch += 1;
    this.background('');
    this.epochFolder = '';
    this.listingRoot = '';
    this.set({ busy: false });
  }

  /** The library folder was cleared: no list, no load. */
  clear(): void {
    this.epoch += 1;
    this.background('');
    this.epochFolder = '';
    this.listingRoot = '';
    this.remembered = [];
    this.holdsWhole = false;
    this.set({ items: [], summary: null, busy: false, selectedId: null, listedFolder: '', listedRoot: '' });
  }

  async load(folderText: string, options: LoadOptions = {}): Promise<readonly LibraryItem[]> {
    const folder = folderText.trim();
    // Without the summary (an older back end) the whole listing serves.
    const whole = this.wholeList || !hasMethod('ReadLibrarySummary');
    const method = !whole ? 'ReadLibrarySummary' : options.retryFailedMetadata && hasMethod('RefreshLibraryFiles') ? 'RefreshLibraryFiles' : 'ListLibraryFiles';
    if (folder === '' || !hasMethod(method)) return [];
    if (this.state.renameSaving) {
      const earlier = this.pending && this.pending.folder === folder ? this.pending.options : {};
      this.pending = {
        folder,
        options: {
          ...earlier,
          ...options,
          repairMissingThumbnails: !!(earlier.repairMissingThumbnails || options.repairMissingThumbnails),
          retryFailedMetadata: !!(earlier.retryFailedMetadata || options.retryFailedMetadata),
        },
      };
      return this.state.items;
    }
    const epoch = ++this.epoch;
    this.epochFolder = normalizeFolder(folder);
    const started = ++this.stamp;
    this.loadStamp = started;
    this.listingRoot = '';
    this.loadingWhole = whole;
    const current = () => epoch === this.epoch && this.epochFolder === normalizeFolder(folder) && !this.state.renameSaving;
    this.set({ busy: true });
    try {
      // Every call of the load names the folder with its links resolved,
      // the form in which the listing answers the paths below it.
      let root = folder;
      if (this.hooks.resolvedRoot) {
        root = (await this.hooks.resolvedRoot(folder).catch(() => folder)).trim() || folder;
        if (!current()) return this.state.items;
      }
      let repair: RepairSummary | null = null;
      let repairRejected = false;
      if (options.repairMissingThumbnails && hasMethod('RepairMissingLibraryVideoThumbnails')) {
        this.hooks.setStatusText(REPAIRING);
        try {
          repair = await call('RepairMissingLibraryVideoThumbnails', root);
        } catch {
          repairRejected = true;
        }
        if (!current()) return this.state.items;
      }
      // A summary is asked about the queue's files: at the start it waits
      // for the kept queue, so that one listing answers for both.
      if (!whole && this.hooks.queueRestored) {
        await this.hooks.queueRestored();
        if (!current()) return this.state.items;
      }
      // Only while its own listing call runs does the load take progress.
      this.listingRoot = normalizeFolder(root);
      const asked = whole ? [] : this.queuePathsBelow(folder, root);
      let entries: unknown;
      let summary: LibrarySummary | null = null;
      try {
        if (whole) entries = await call(method as 'ListLibraryFiles', root);
        else {
          summary = await call('ReadLibrarySummary', root, options.retryFailedMetadata === true, asked);
          entries = summary.newest;
        }
      } finally {
        if (epoch === this.epoch) this.listingRoot = '';
      }
      if (!current()) return this.state.items;
      const answered = this.withoutRemoved(Array.isArray(entries) ? entries : [], started);
      // The first whole listing merges with what was kept from before the start, as a summary's newest files do.
      const base = this.holdsWhole ? this.state.items : [...this.state.items.filter((item) => !isMissing(item)), ...this.remembered];
      const items = mergeLibraryEntries(answered, base, root, this.hooks.now);
      const selectedId = items.some((i) => i.id === this.state.selectedId) ? this.state.selectedId : (items[0]?.id ?? null);
      // Removals before this load started are in its answer already.
      for (const [path, at] of this.removed) if (at < started) this.removed.delete(path);
      this.listedStamp = started;
      if (summary) {
        this.askedPaths = new Set(asked);
        this.unlistedPaths = new Set(summary.unlisted);
        this.set({
          items,
          summary: { files: summary.files, videos: summary.videos, audio: summary.audio },
          selectedId,
          listedFolder: folder,
          listedRoot: root,
        });
      } else {
        this.holdsWhole = true;
        this.remembered = [];
        this.askedPaths = new Set();
        this.unlistedPaths = new Set();
        this.set({ items, summary: null, selectedId, listedFolder: folder, listedRoot: root });
      }
      if (options.statusText) this.hooks.setStatusText(repairStatusLine(options.statusText, repair, repairRejected));
      return items;
    } catch (error) {
      if (epoch === this.epoch && options.showError !== false) this.hooks.setStatusText(errorMessage(error) || LOAD_FAILED, bridgeErrorDetails(error));
      return [];
    } finally {
      if (epoch === this.epoch) {
        this.set({ busy: false });
        if (!this.holdingDownloads) this.background('');
        this.askAgainWhereUnasked();
      }
    }
  }

  private background(text: string): void {
    this.hooks.setBackgroundText?.(text);
  }

  /** Entries of a load or its progress that were not deleted since the load started. */
  private withoutRemoved<T extends { path: string }>(entries: readonly T[], started: number): T[] {
    if (this.removed.size === 0) return [...entries];
    return entries.filter((entry) => (this.removed.get(normalizeFolder(entry.path)) ?? 0) <= started);
  }

  /** Marks a rename as saving: loads wait and the current epoch ends. */
  beginRename(): boolean {
    if (this.state.renameSaving) return false;
    this.epoch += 1;
    this.background('');
    this.epochFolder = '';
    this.listingRoot = '';
    this.set({ renameSaving: true, busy: false });
    return true;
  }

  applyFileRename(result: FileRenameResult): void {
    this.set({ items: applyLibraryFileRename(this.state.items, result) });
  }

  applyContainerRename(result: ContainerRenameResult): void {
    this.set({ items: applyLibraryContainerRename(this.state.items, result) });
  }

  /** Ends a rename and runs the load asked for meanwhile (else one of the library folder). */
  async endRename(libraryFolder: string): Promise<void> {
    const pending = this.pending;
    this.pending = null;
    this.set({ renameSaving: false });
    const folder = pending?.folder ?? libraryFolder.trim();
    if (folder === '') {
      this.set({ busy: false });
      return;
    }
    await this.load(folder, pending?.options ?? { showError: false });
  }

  /** Opens the rename dialog for an item. */
  openRename(item: LibraryItem): void {
    this.set({ renameTarget: item, renameError: '', renameErrorDetails: '' });
  }

  closeRename(): void {
    this.set({ renameTarget: null });
  }

  /**
   * Renames the dialog's item on disk and brings the list and the queue's
   * jobs along. A folder is not renamed while a download runs into it or
   * into the new name; no download starts into them while the rename is
   * saved and the library is listed again. Answers the id of a renamed
   * container's new entry, else null; failures stay in the dialog.
   */
  async rename(name: string, libraryFolder: string): Promise<string | null> {
    const item = this.state.renameTarget;
    if (!item || this.state.renameSaving) return null;
    const folder = libraryFolder.trim();
    const root = listedRootOf(this.state, folder);
    const queue = this.hooks.queue;
    if (item.isPlaylistContainer) {
      const target = `${item.path.slice(0, item.path.lastIndexOf('/'))}/${name.trim()}`;
      const busy = (queue?.snapshot() ?? []).some(
        (job) => (job.status === 'loading' || job.status === 'processing') && jobTouchesFolders(job, [item.path, target]),
      );
      if (busy) {
        this.set({ renameError: RENAME_BLOCKED, renameErrorDetails: '' });
        return null;
      }
    }
    if (!this.beginRename()) return null;
    queue?.setGates({ librarySaving: true });
    this.set({ renameError: '', renameErrorDetails: '' });
    let renamedPath: string | null = null;
    try {
      const answer = await renameOnDisk(item, root, name);
      const listed = { folder, root };
      if (answer.container) {
        const r = answer.result;
        this.applyContainerRename(r);
        queue?.update((jobs) => applyRenameToJobFiles(applyContainerRenameToJobs(jobs, r, item.path), containerRenameMove(r), listed));
        this.hooks.setStatusText(`Playlist/Sammlung umbenannt: ${cleanValue(r.name || r.title || name)}`);
        renamedPath = r.newPath;
      } else {
        const r = answer.result;
        this.applyFileRename(r);
        queue?.update((jobs) => applyRenameToJobFiles(jobs, fileRenameMove(r), listed));
        this.hooks.setStatusText(`Datei umbenannt: ${r.baseName || name}`);
      }
      this.set({ renameTarget: null });
    } catch (error) {
      this.set({ renameError: errorMessage(error) || renameFailedText(item), renameErrorDetails: bridgeErrorDetails(error) });
    } finally {
      // Downloads that would start wait for the listing; beside the
      // rename's outcome the status line says so until it has ended.
      const holding = (queue?.snapshot() ?? []).some((job) => job.status === 'waiting');
      if (holding) {
        this.holdingDownloads = true;
        this.background(RELIST_HOLDS_DOWNLOADS);
      }
      try {
        await this.endRename(folder);
      } finally {
        if (holding) {
          this.holdingDownloads = false;
          this.background('');
        }
        queue?.setGates({ librarySaving: false });
      }
    }
    if (renamedPath === null) return null;
    const path = renamedPath;
    const entry = groupLibraryPlaylists(this.state.items, listedRootOf(this.state, folder)).find((c) => normalizeFolder(c.path) === normalizeFolder(path));
    return entry?.id ?? null;
  }

  /**
   * A "library-listing-progress" event: while the current load's listing
   * call for its folder runs, the status line counts the files read and the
   * probed ones join the list (a file already shown is updated in place,
   * a file deleted since the load started stays away), so a long first
   * listing fills the list as it goes. The load's answer then replaces it.
   * A summary's load takes them too: the whole listing asked for when the
   * library is shown joins the same walk and has them already; the
   * summary's answer keeps only the newest.
   */
  handleProgressEvent(event: LibraryListingProgressEvent): void {
    if (!this.state.busy || this.listingRoot === '') return;
    if (normalizeFolder(event.folder) !== this.listingRoot && normalizeFolder(event.root) !== this.listingRoot) return;
    this.background(listingProgressText(event.done, event.total, this.holdingDownloads));
    const files = this.withoutRemoved(event.files, this.loadStamp);
    if (files.length === 0) return;
    const fresh = mergeLibraryEntries(files, this.state.items, event.root.trim() || event.folder, this.hooks.now);
    const byPath = new Map(fresh.map((item) => [normalizeFolder(item.path), item]));
    const items = this.state.items.map((item) => {
      const key = normalizeFolder(item.path);
      const update = byPath.get(key);
      if (update) byPath.delete(key);
      return update ?? item;
    });
    this.set({ items: [...items, ...byPath.values()] });
  }

  /** Removes deleted paths; the selection moves to the first item when it was among them. */
  /** Takes a missing file's entry off the list; nothing on the disk changes, and its job still says it is gone. */
  forgetMissing(path: string): void {
    const entry = this.state.items.find((item) => item.path === path && isMissing(item));
    if (!entry) return;
    this.dismissed.add(entry.path);
    const items = this.state.items.filter((item) => item !== entry);
    this.set({ items, selectedId: this.state.selectedId === entry.id ? (items[0]?.id ?? null) : this.state.selectedId });
  }

  removePaths(paths: readonly string[]): void {
    const gone = new Set(paths.map(normalizeFolder));
    // A load that is still running must not bring them back.
    const at = ++this.stamp;
    for (const path of gone) this.removed.set(path, at);
    const selected = this.state.items.find((i) => i.id === this.state.selectedId);
    const items = this.state.items.filter((i) => !gone.has(normalizeFolder(i.path)));
    const selectedId = selected && gone.has(normalizeFolder(selected.path)) ? (items[0]?.id ?? null) : this.state.selectedId;
    this.set({ items, selectedId });
  }
}
