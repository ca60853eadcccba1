// The page's side of the component check, the library-folder check, the
// folder picker and the window-metrics report. Every back-end method is
// looked up at the moment of the call; an absent one never breaks the page.
import { FOLDER_CHECK_STATE_WORDS, type FolderPurpose } from '../bridge/records';
import { call, hasMethod } from '../bridge/runtime';
import {
  anyComponentBroken,
  checkingComponents,
  componentsFromAnswer,
  componentsReady,
  failedComponents,
  READY_STATUS,
  type ComponentMap,
  type FolderState,
} from './components';

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return error === undefined || error === null ? '' : String(error);
}

export interface ComponentCheckSink {
  setComponents(map: ComponentMap): void;
  setChecking(checking: boolean): void;
  setStatusText(text: string): void;
}

export interface CheckOptions {
  /** Waits between the initial check and its one retry. */
  sleep?: (ms: number) => Promise<void>;
  /** False once the page no longer wants answers (unmounted). */
  alive?: () => boolean;
}

export const COMPONENT_RETRY_DELAY_MS = 2500;

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Runs the component check. The initial check asks once more after 2.5 s
 * when a tool came back missing or broken (a tool package may still be
 * unpacking); the second answer stands.
 */
export async function runComponentCheck(kind: 'initial' | 'request', sink: ComponentCheckSink, options: CheckOptions = {}): Promise<void> {
  const sleep = options.sleep ?? defaultSleep;
  const alive = options.alive ?? (() => true);
  if (!hasMethod('CheckComponents')) {
    sink.setComponents(failedComponents());
    sink.setStatusText('Komponentenprüfung fehlgeschlagen.');
    sink.setChecking(false);
    return;
  }
  sink.setChecking(true);
  sink.setStatusText('Komponenten werden geprüft …');
  sink.setComponents(checkingComponents());
  try {
    let map = componentsFromAnswer(await call('CheckComponents'));
    if (kind === 'initial' && !componentsReady(map) && anyComponentBroken(map)) {
      await sleep(COMPONENT_RETRY_DELAY_MS);
      if (!alive()) return;
      map = componentsFromAnswer(await call('CheckComponents'));
    }
    if (!alive()) return;
    sink.setComponents(map);
    sink.setStatusText(componentsReady(map) ? READY_STATUS : kind === 'initial' ? 'Komponentenprüfung abgeschlossen.' : 'Komponentenstatus aktualisiert.');
  } catch (error) {
    if (!alive()) return;
    sink.setComponents(failedComponents());
    sink.setStatusText(`Komponentenprüfung fehlgeschlagen: ${errorMessage(error)}`);
  } finally {
    if (alive()) sink.setChecking(false);
  }
}

export interface FolderCheck {
  result: FolderState;
  /** The status text a non-silent check shows, when it shows one. */
  statusText?: string;
}

// The root each folder's latest check answered (the folder with every link
// resolved), kept as the answer's promise so a listing started while the
// check runs can wait for it. The library listing answers its paths below
// that root, so the page compares them with it rather than the folder as typed.
const resolvedRoots = new Map<string, Promise<string>>();
const REMEMBERED_ROOTS = 16;

function rememberRoot(folder: string, asked: Promise<unknown>): void {
  const key = folder.trim();
  resolvedRoots.delete(key);
  if (resolvedRoots.size >= REMEMBERED_ROOTS) resolvedRoots.delete(resolvedRoots.keys().next().value as string);
  const rootOf = (answer: unknown): string => {
    const a = (typeof answer === 'object' && answer !== null ? answer : {}) as Record<string, unknown>;
    return a.state === 'found' && typeof a.root === 'string' && a.root.startsWith('/') ? a.root : key;
  };
  resolvedRoots.set(
    key,
    asked.then(rootOf, () => key),
  );
}

/**
 * The folder with every link resolved, as its latest check answered; a
 * folder not checked yet (a download's own folder) is checked for it. The
 * folder itself when no check answers.
 */
export function resolvedFolderRoot(folder: string): Promise<string> {
  const key = folder.trim();
  const known = resolvedRoots.get(key);
  if (known) return known;
  if (key === '' || !hasMethod('CheckLibraryFolder')) return Promise.resolve(key);
  rememberRoot(key, call('CheckLibraryFolder', key));
  return resolvedRoots.get(key) ?? Promise.resolve(key);
}

/** Checks a folder with CheckLibraryFolder; never fails. */
export async function checkFolder(folder: string, silent: boolean): Promise<FolderCheck> {
  if (folder.trim() === '') return { result: { state: 'missing', label: 'Nicht gesetzt' } };
  if (!hasMethod('CheckLibraryFolder')) return { result: { state: 'unknown', label: 'Ungeprüft' } };
  try {
    const asked = call('CheckLibraryFolder', folder);
    rememberRoot(folder, asked);
    const answer = await asked;
    const a = (typeof answer === 'object' && answer !== null ? answer : {}) as Record<string, unknown>;
    const state = FOLDER_CHECK_STATE_WORDS.find((word) => word === a.state);
    const result: FolderState = state
      ? { state, label: typeof a.label === 'string' && a.label !== '' ? a.label : 'Unbekannt' }
      : { state: 'unknown', label: 'Unbekannt' };
    if (state && typeof a.detail === 'string' && a.detail !== '') result.detail = a.detail;
    if (silent || result.state === 'found') return { result };
    return {
      result,
      statusText: result.state === 'invalid' ? 'Bibliotheksordner ist ungültig oder fehlt.' : 'Es wurde noch kein gültiger Bibliotheksordner gefunden.',
    };
  } catch (error) {
    const detail = errorMessage(error);
    const result: FolderState = { state: 'invalid', label: 'Pfad ungültig', detail };
    return silent ? { result } : { result, statusText: detail || 'Bibliotheksordner konnte nicht geprüft werden.' };
  }
}

export class FolderPickerError extends Error {}

// What a folder is chosen for: the back end's choice, its picker's title says so.
export type { FolderPurpose };

/**
 * Opens the folder picker at the start folder; answers the chosen path,
 * empty when the user cancelled. The picker's window speaks the page's
 * language and names the folder being chosen. The error carries the German
 * message the caller shows (translated) in the status line.
 */
export async function pickFolder(start: string, purpose: FolderPurpose = 'target', language: string = 'de'): Promise<string> {
  if (!hasMethod('ChooseDirectory')) {
    throw new FolderPickerError('Ordnerdialog ist in diesem Modus nicht verfügbar.');
  }
  try {
    const answer = await call('ChooseDirectory', start, { purpose, language });
    return typeof answer === 'string' ? answer : '';
  } catch {
    throw new FolderPickerError('Ordnerdialog konnte nicht geöffnet werden.');
  }
}

/**
 * Reports the viewport for the diagnostic report; sizes must be positive.
 * Settles once the back end has the values (a refusal is ignored), so a
 * report asked for afterwards sees them.
 */
export async function reportWindowMetrics(width: number, height: number, ratio: number): Promise<void> {
  if (!hasMethod('SetFrontendDiagnosticMetrics')) return;
  const w = Math.round(width);
  const h = Math.round(height);
  if (!(w > 0 && h > 0) || !Number.isFinite(ratio) || !(ratio > 0)) return;
  try {
    await call('SetFrontendDiagnosticMetrics', w, h, ratio);
  } catch {
    // The report goes without the page's metrics.
  }
}

export const METRICS_RESIZE_DELAY_MS = 120;
export const COMPONENT_CHECK_DELAY_MS = 100;
