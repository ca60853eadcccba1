// The part of the page's state that survives a restart, kept in the web
// view's local storage under one key. An older key is taken over once.
import { builtInPresets, type Preset } from './presets';
import { isDriveLetterMediaPath, usesDriveLetterDefaults, type Platform } from './platform';
import { normalizeLanguage, storedLanguage, storedPreference } from '../i18n';
import { defaultUiState, type LanguageCode, type UiState } from './uiState';

export const STORAGE_KEY = 'kavrin_vexel_state';
export const LEGACY_STORAGE_KEY = 'downloader_vexel_state';

/** The subset of the Storage interface the page uses (easy to fake). */
export type KeyValueStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export interface StoredState {
  presets?: unknown;
  libraryItems?: unknown;
  ui?: unknown;
}

export type LibraryItemRecord = Record<string, unknown>;

export function pageStorage(): KeyValueStorage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

/**
 * Reads the stored state; null when nothing usable is stored. The older key
 * is copied to the current one and removed only once the copy is written,
 * so a full or failing storage never loses the user's data.
 */
export function readStoredState(storage: KeyValueStorage | undefined): StoredState | null {
  if (!storage) return null;
  try {
    let text = storage.getItem(STORAGE_KEY);
    if (text === null) {
      text = storage.getItem(LEGACY_STORAGE_KEY);
      if (text === null) return null;
      try {
        storage.setItem(STORAGE_KEY, text);
        storage.removeItem(LEGACY_STORAGE_KEY);
      } catch {
        // Keep the older key; the next start tries again.
      }
    }
    const parsed: unknown = JSON.parse(text);
    return isPlainObject(parsed) ? (parsed as StoredState) : null;
  } catch {
    return null;
  }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Where drive letters do not exist, a stored "D:/…" folder is dropped. */
export function platformTargetFolder(folder: string, platform: Platform): string {
  return !usesDriveLetterDefaults(platform) && isDriveLetterMediaPath(folder) ? '' : folder;
}

export function normalizeVideoFormat(value: unknown): string {
  const format = typeof value === 'string' ? value.trim().toLowerCase() : '';
  if (format === 'webm') return 'mkv';
  return ['mp4', 'mkv', 'avi'].includes(format) ? format : 'mp4';
}

export interface InitialPageState {
  ui: UiState;
  presets: Preset[];
  libraryItems: LibraryItemRecord[];
}

/**
 * The UI state at start: defaults, overlaid by the stored UI object (values
 * of the wrong type are ignored so a damaged store cannot break the page),
 * then the fields with rules of their own.
 */
export function buildInitialState(stored: StoredState | null, platform: Platform, system: LanguageCode): InitialPageState {
  const defaults = defaultUiState(platform, system);
  const storedUi = stored && isPlainObject(stored.ui) ? stored.ui : null;
  const ui: UiState = { ...defaults };
  if (storedUi) {
    const defaultOf = new Map<string, unknown>(Object.entries(defaults));
    for (const [key, value] of Object.entries(storedUi)) {
      const def = defaultOf.get(key);
      if (defaultOf.has(key) && (def === null ? typeof value === 'string' || value === null : typeof value === typeof def)) {
        Object.assign(ui, { [key]: value });
      }
    }
  }

  const tour = storedUi?.quickTourStatus;
  if (typeof tour === 'string') ui.quickTourStatus = tour;
  else if (stored === null) ui.quickTourStatus = 'pending';
  else delete ui.quickTourStatus;

  const storedTarget = storedUi?.targetFolder;
  ui.targetFolder = platformTargetFolder(typeof storedTarget === 'string' ? storedTarget : defaults.targetFolder, platform);
  ui.videoFormat = normalizeVideoFormat(ui.videoFormat);
  if (platform === 'darwin' && storedUi) ui.mp4OlderMacCompatibility = ui.mp4OlderMacCompatibility !== false;
  ui.language = storedUi ? storedLanguage(storedUi, system) : system;
  ui.languagePreference = storedUi ? storedPreference(storedUi) : 'system';
  ui.page = 'start';

  const presets = Array.isArray(stored?.presets) ? (stored.presets as Preset[]) : builtInPresets(platform);
  const libraryItems = Array.isArray(stored?.libraryItems) ? (stored.libraryItems as unknown[]).filter(isPlainObject) : [];
  return { ui, presets, libraryItems };
}

/**
 * The stored form of library items: their records without picture data.
 * Only a record that holds some is copied; the others are written as they
 * are (ten thousand copies cost the page's engine a noticeable time).
 */
export function storedLibraryItems<Item extends object>(libraryItems: readonly Item[]): unknown[] {
  return libraryItems.map((item) => {
    if (!('thumbnailData' in item)) return item;
    const { thumbnailData: _dropped, ...rest } = item as Item & { thumbnailData?: unknown };
    return rest;
  });
}

/** The stored form without library items: presets and six UI fields. */
export function storedSettingsOf(ui: UiState, presets: readonly unknown[], platform: Platform): StoredState {
  return {
    presets,
    ui: {
      quickTourStatus: ui.quickTourStatus,
      targetFolder: platformTargetFolder(ui.targetFolder ?? '', platform),
      libraryFolder: ui.libraryFolder ?? '',
      language: normalizeLanguage(ui.language),
      languagePreference: ui.languagePreference === 'manual' ? 'manual' : 'system',
      playlistOrderNumbering: ui.playlistOrderNumbering === true,
    },
  };
}

/**
 * How a save went: everything kept; the settings and presets kept but not
 * every library item's fields; nothing kept. Null without a storage.
 */
export type SaveOutcome = 'kept' | 'libraryPartly' | 'nothing';

/** What the status line says when a save could not keep everything. */
export const SAVE_FAILURE_TEXTS: Record<Exclude<SaveOutcome, 'kept'>, string> = {
  libraryPartly: 'Nicht alle Angaben der Bibliothek konnten gespeichert werden; die Einstellungen sind gespeichert.',
  nothing: 'Die Einstellungen konnten nicht gespeichert werden.',
};

/**
 * The stored forms of a library, each made only when it is tried: those
 * that keep everything the user gave the items (the whole records first),
 * then smaller ones that leave some out, largest first.
 */
export interface StoredLibraryForms {
  /** How many items the library holds. */
  items: number;
  whole: ReadonlyArray<() => unknown[]>;
  partial: ReadonlyArray<() => unknown[]>;
}

/**
 * Writes the stored state and drops the older key. The web view keeps only
 * a few megabytes per page, and a large library's records alone can pass
 * that: a refused write is tried again with the smaller forms of the
 * library, then without library items, so a large library never costs the
 * user's settings.
 *
 * A refused write of a large library costs the whole text each time, and
 * the page saves at every change of a setting or an item: the saver starts
 * at the form that the storage last took, and tries the larger ones again
 * only once the library holds fewer items than when they were refused (or
 * once the older key, which took room, is gone).
 */
export class StoredStateSaver {
  private from = 0;
  private refusedAt = Infinity;

  save(storage: KeyValueStorage | undefined, state: StoredState, forms: StoredLibraryForms): SaveOutcome | null {
    if (!storage) return null;
    const tried = [...forms.whole, ...forms.partial, () => []];
    const write = (libraryItems: unknown[]) => {
      try {
        storage.setItem(STORAGE_KEY, JSON.stringify({ ...state, libraryItems }));
        return true;
      } catch {
        return false;
      }
    };
    const start = forms.items < this.refusedAt ? 0 : Math.min(this.from, tried.length - 1);
    let taken = start;
    while (taken < tried.length && !write(tried[taken]())) ++taken;
    if (taken > start || taken === tried.length) {
      this.refusedAt = forms.items;
      this.from = Math.min(taken, tried.length - 1);
    } else if (start === 0) {
      this.refusedAt = Infinity;
      this.from = 0;
    }
    if (taken === tried.length) return 'nothing';
    let legacy = false;
    try {
      legacy = storage.getItem(LEGACY_STORAGE_KEY) !== null;
    } catch {
      // Removed all the same.
    }
    try {
      storage.removeItem(LEGACY_STORAGE_KEY);
      // The room it took is free again.
      if (legacy) this.refusedAt = Infinity;
    } catch {
      // Nothing to do: the current key is written.
    }
    return taken < forms.whole.length ? 'kept' : 'libraryPartly';
  }
}
