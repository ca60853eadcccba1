// Readiness of the four tools and the back end as the page shows it, and
// the summary texts that the views share.
import type { ComponentCheckAnswer, ComponentState, FolderCheckState } from '../bridge/records';
import { twin } from '../i18n';

export type Tone = 'neutral' | 'success' | 'warning' | 'danger';

export const TOOL_KEYS = ['ytDlp', 'ffmpeg', 'ffprobe', 'deno'] as const;
export const COMPONENT_KEYS = [...TOOL_KEYS, 'backend'] as const;
export type ComponentKey = (typeof COMPONENT_KEYS)[number];

export interface ComponentStatus {
  /** The back end's answer, or the page's own before (or while) it asks. */
  state: ComponentState | 'unknown' | 'checking';
  label: string;
  detail?: string;
  displayVersion?: string;
}

export type ComponentMap = Record<ComponentKey, ComponentStatus>;

function mapOf(make: (key: ComponentKey) => ComponentStatus): ComponentMap {
  return Object.fromEntries(COMPONENT_KEYS.map((k) => [k, make(k)])) as ComponentMap;
}

export function uncheckedComponents(): ComponentMap {
  return mapOf(() => ({ state: 'unknown', label: 'Ungeprüft' }));
}

export function checkingComponents(): ComponentMap {
  return mapOf(() => ({ state: 'checking', label: 'Wird geprüft' }));
}

/** What the page shows when the check cannot run or fails. */
export function failedComponents(): ComponentMap {
  return mapOf((k) => (k === 'backend' ? { state: 'invalid', label: 'Nicht bereit' } : { state: 'invalid', label: 'Nicht lauffähig' }));
}

/** The check's answer as a map; a key missing from the answer (another back end) is "unknown". */
export function componentsFromAnswer(answer: ComponentCheckAnswer): ComponentMap {
  return mapOf((key) => {
    const entry: ComponentCheckAnswer[ComponentKey] | undefined = answer[key];
    if (!entry) return { state: 'unknown', label: 'Unbekannt' };
    const { state, label, detail, displayVersion } = entry;
    const status: ComponentStatus = { state, label: label !== '' ? label : 'Unbekannt' };
    if (detail) status.detail = detail;
    if (displayVersion) status.displayVersion = displayVersion;
    return status;
  });
}

export function componentsReady(map: ComponentMap): boolean {
  return TOOL_KEYS.every((k) => map[k].state === 'found') && map.backend.state === 'ready';
}

export function componentsSettled(map: ComponentMap): boolean {
  return COMPONENT_KEYS.every((k) => map[k].state !== 'unknown' && map[k].state !== 'checking');
}

export function anyComponentBroken(map: ComponentMap): boolean {
  return COMPONENT_KEYS.some((k) => map[k].state === 'invalid' || map[k].state === 'missing');
}

export function statusTone(state: string | undefined): Tone {
  switch (state) {
    case 'found':
    case 'ready':
    case 'success':
      return 'success';
    case 'missing':
      return 'danger';
    case 'invalid':
      return 'warning';
    default:
      return 'neutral';
  }
}

export function libraryFolderTone(state: FolderState['state'] | undefined): Tone {
  if (state === 'found') return 'success';
  if (state === 'missing') return 'danger';
  return 'warning';
}

export interface FolderState {
  /** The back end's answer; unknown before (or without) a check. */
  state: FolderCheckState | 'unknown';
  label: string;
  detail?: string;
}

export interface Readiness {
  ready: boolean;
  settled: boolean;
  checking: boolean;
  missingTools: number;
  invalidTools: number;
  libraryUsable: boolean;
  headline: string;
  sentence: string;
  shortLabel: string;
  tone: Tone;
  componentsPill: { label: string; tone: Tone };
}

export const READY_SENTENCE = 'Die Download-Komponenten und der Bibliotheksordner sind bereit.';

/** The status line once the components are ready. */
export const READY_STATUS = 'KAVRIN ist bereit.';

/**
 * What the status line says instead while no usable library folder is set:
 * "ready" would contradict the start page, which asks for the folder.
 */
export const READY_WITHOUT_FOLDER_STATUS = twin(
  'Download-Komponenten bereit. Lege noch einen Bibliotheksordner fest.',
  'Download components ready. Set a library folder next.',
);

/** The status line as shown: the ready line only once the library folder is usable too. */
export function shownStatus(status: string, ready: { libraryUsable: boolean }): string {
  return status === READY_STATUS && !ready.libraryUsable ? READY_WITHOUT_FOLDER_STATUS : status;
}

export function readiness(map: ComponentMap, checkingFlag: boolean, libraryFolder: string, folder: FolderState): Readiness {
  const ready = componentsReady(map);
  const settled = componentsSettled(map);
  const checking = checkingFlag || !settled;
  const missingTools = TOOL_KEYS.filter((k) => map[k].state === 'missing').length;
  const invalidTools = TOOL_KEYS.filter((k) => map[k].state === 'invalid').length;
  const libraryUsable = libraryFolder.trim() !== '' && folder.state === 'found';

  let row: Pick<Readiness, 'headline' | 'sentence' | 'shortLabel' | 'tone'>;
  const notReady = 'Downloads noch nicht bereit';
  if (ready && libraryUsable) {
    row = { headline: 'Alles bereit für Downloads', sentence: READY_SENTENCE, shortLabel: 'Bereit', tone: 'success' };
  } else if (ready) {
    // The pill says what to do; the headline already names what is missing.
    row = {
      headline: 'Bibliotheksordner fehlt',
      sentence: 'Die Download-Komponenten sind bereit, aber es wurde noch kein gültiger Bibliotheksordner gesetzt.',
      shortLabel: 'Aktion nötig',
      tone: libraryFolderTone(folder.state),
    };
  } else if (checking) {
    // A check in progress is no failure: neutral, never the danger tone.
    row = {
      headline: 'Komponenten werden geprüft',
      sentence: 'Die Download-Komponenten werden gerade geprüft.',
      shortLabel: 'Wird geprüft',
      tone: 'neutral',
    };
  } else if (invalidTools > 0) {
    row = {
      headline: notReady,
      sentence: 'Mindestens eine Download-Komponente ist fehlerhaft. Bitte Installer oder Tool-Paket prüfen.',
      shortLabel: 'Nicht bereit',
      tone: 'warning',
    };
  } else if (missingTools > 0) {
    row = {
      headline: notReady,
      sentence: 'Für Downloads fehlen noch benötigte Komponenten wie yt-dlp, ffmpeg oder ffprobe.',
      shortLabel: 'Nicht bereit',
      tone: 'danger',
    };
  } else {
    row = {
      headline: notReady,
      sentence: 'Die Komponentenprüfung konnte nicht erfolgreich abgeschlossen werden.',
      shortLabel: 'Nicht bereit',
      tone: 'danger',
    };
  }

  let componentsPill: Readiness['componentsPill'];
  if (ready) componentsPill = { label: 'Komponenten bereit', tone: 'success' };
  else if (checking) componentsPill = { label: 'Komponenten werden geprüft …', tone: 'neutral' };
  else if (invalidTools > 0) componentsPill = { label: 'Komponenten fehlerhaft', tone: 'warning' };
  else componentsPill = { label: 'Komponenten fehlen', tone: 'danger' };

  return { ready, settled, checking, missingTools, invalidTools, libraryUsable, ...row, componentsPill };
}
