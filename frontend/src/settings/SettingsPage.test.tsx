// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { STORAGE_KEY } from '../state/storedState';
import { queueStore } from '../queue/queueStore';
import { systemLanguage, translate } from '../i18n';
import { RESET_DONE_STATUS } from './reset';
import { testJob } from '../queue/testJobs';
import { removeFakeRuntime, type Handler } from '../testing/fakeRuntime';
import {
  $,
  $$,
  backEnd,
  button,
  click,
  deferred,
  mountPage,
  navigate,
  readyTools,
  settle,
  started,
  statusText,
  unmountPage,
  until,
} from '../testing/pageHarness';

async function settings(handlers: Record<string, Handler> = {}, ui: Record<string, unknown> = {}) {
  const fake = backEnd(handlers);
  mountPage({ libraryFolder: '/lib', quickTourStatus: 'skipped', ...ui }, 'linux', {
    presets: [{ id: 'p9', name: 'Eigene', isDefault: true, folder: '/eigene' }],
  });
  await started();
  navigate('settings');
  return fake;
}

const stored = () => JSON.parse(localStorage.getItem(STORAGE_KEY) ?? '{}');
const row = (label: string) =>
  $$('.status-row')
    .find((r) => r.querySelector('dt')?.textContent === label)
    ?.querySelector('dd')?.textContent;

beforeEach(() => {
  localStorage.clear();
  queueStore.reset();
  queueStore.markSavedQueueOpen(false);
});
afterEach(() => {
  unmountPage();
  removeFakeRuntime();
  queueStore.reset();
});

describe('the reset of the application', () => {
  // It says it cannot before it asks whether it should.
  it('only explains itself while a job waits, before any question, and discards nothing', async () => {
    const fake = await settings({ DiscardDownloadPartial: () => true });
    act(() => queueStore.update(() => [testJob(1, { status: 'finished' }), testJob(2, { status: 'waiting', request: { ...testJob(2).request, url: '' } })]));
    click(button('App zurücksetzen'));
    await until(() => $('[data-testid="reset-blocked-dialog"]'));
    expect($('[data-testid="reset-dialog"]')).toBeNull();
    expect(button('Jetzt zurücksetzen')).toBeUndefined();
    expect(fake.callsOf('DiscardDownloadPartial')).toHaveLength(0);
    expect(stored().ui.libraryFolder).toBe('/lib');
  });

  it('still refuses when a job was started while the question was open', async () => {
    const fake = await settings({ DiscardDownloadPartial: () => true });
    act(() => queueStore.update(() => [testJob(1, { status: 'finished' })]));
    click(button('App zurücksetzen'));
    act(() => queueStore.update(() => [testJob(1, { status: 'finished' }), testJob(2, { status: 'loading' })]));
    click(button('Jetzt zurücksetzen'));
    await until(() => $('[data-testid="reset-blocked-dialog"]'));
    expect(fake.callsOf('DiscardDownloadPartial')).toHaveLength(0);
  });

  it('offers the restart it asks for, where the window can restart', async () => {
    const fake = await settings({ DiscardDownloadPartial: () => true });
    let restarts = 0;
    fake.runtime.window.restart = () => {
      restarts += 1;
    };
    click(button('App zurücksetzen'));
    click(button('Jetzt zurücksetzen'));
    const restart = () => $<HTMLButtonElement>('[data-testid="reset-done-dialog"] [data-testid="restart-app"]');
    await until(() => expect(document.activeElement).toBe(restart()));
    expect(restart()).not.toBeNull();
    click(restart());
    expect(restarts).toBe(1);
  });

  it('discards each job, switches the saved queue off and restores the delivered state, keeping the tour status', async () => {
    const fake = await settings({ DiscardDownloadPartial: () => true, SetQueuePersistence: () => null });
    queueStore.markSavedQueueOpen(true);
    act(() => queueStore.update(() => [testJob(1, { status: 'finished' }), testJob(2, { status: 'failed' })]));
    click(button('App zurücksetzen'));
    click(button('Jetzt zurücksetzen'));
    await until(() => $('[data-testid="reset-done-dialog"]'));
    expect(fake.callsOf('DiscardDownloadPartial').map(([id]) => id)).toEqual([1, 2]);
    expect(fake.calls.filter((c) => c.method === 'SetQueuePersistence').map((c) => c.args)).toEqual([[false]]);
    expect($('[data-testid="reset-done-dialog"]')).not.toBeNull();
    // Without a window that restarts, no button promises it.
    expect($('[data-testid="restart-app"]')).toBeNull();
    // The language goes back to the system's as well.
    expect(statusText()).toBe(translate(RESET_DONE_STATUS, systemLanguage()));
    expect(queueStore.snapshot()).toHaveLength(0);
    const state = stored();
    expect(state.presets.map((p: { id: string }) => p.id)).toEqual(['p1', 'p2', 'p3']);
    expect(state.ui).toMatchObject({ libraryFolder: '', targetFolder: '', quickTourStatus: 'skipped' });
    const lang = systemLanguage();
    await until(() => expect(row(translate('Bibliotheksordner', lang))).toBe(translate('Noch nicht gesetzt', lang)));
    expect($('[aria-current="page"]')?.getAttribute('data-tour-target')).toBe('settings');
  });

  it.each<[string, Record<string, Handler>, string]>([
    [
      'the saved queue cannot be switched off',
      { DiscardDownloadPartial: () => true, SetQueuePersistence: () => Promise.reject(new Error('Die Warteschleife ist gerade beschäftigt')) },
      'Die Einstellung konnte nicht gespeichert werden. Deine bisherige Auswahl bleibt erhalten.',
    ],
    [
      'a partial download cannot be discarded',
      { DiscardDownloadPartial: () => false },
      'Download ist noch beschäftigt. Bitte kurz warten und erneut versuchen.',
    ],
  ])('keeps every setting when %s', async (_, handlers, said) => {
    await settings(handlers);
    queueStore.markSavedQueueOpen(true);
    act(() => queueStore.update(() => [testJob(1, { status: 'paused' })]));
    click(button('App zurücksetzen'));
    click(button('Jetzt zurücksetzen'));
    await until(() => expect(statusText()).toBe(said));
    expect(queueStore.snapshot()).toHaveLength(1);
    expect(stored().ui.libraryFolder).toBe('/lib');
    expect(stored().presets.map((p: { id: string }) => p.id)).toEqual(['p9']);
  });
});

describe('the library rows', () => {
  it('show no entries, a dash and that the folder was not found while it is not found', async () => {
    await settings({ CheckLibraryFolder: () => ({ state: 'invalid', label: 'Nicht erreichbar' }) }, { libraryFolder: '/weg' });
    expect([row('Einträge in der Bibliothek'), row('Fehlende Dateien'), row('Letzte Aktualisierung')]).toEqual(['0', '—', 'Ordner nicht gefunden']);
  });

  it('dates the latest addition as the library views do', async () => {
    await settings({
      ListLibraryFiles: () => [{ name: 'a.mp4', path: '/lib/a.mp4', type: 'Video', container: 'mp4', sizeBytes: 1, modifiedAt: '2026-03-14T10:00:00Z' }],
    });
    await until(() => expect([row('Einträge in der Bibliothek'), row('Letzte Aktualisierung')]).toEqual(['1', '14.03.2026']));
  });

  it('creates a diagnostic report once at a time and says how it went', async () => {
    let answer: unknown = { path: '/home/u/KAVRIN-Diagnostic.txt' };
    await settings({ CreateDiagnosticReport: () => answer, SetFrontendDiagnosticMetrics: () => null });
    click(button('Diagnosebericht erstellen'));
    await until(() => expect(statusText()).toBe('Diagnosebericht gespeichert.'));
    answer = Promise.reject(new Error('x'));
    click(button('Diagnosebericht erstellen'));
    await until(() => expect(statusText()).toBe('Diagnosebericht konnte nicht erstellt werden.'));
    expect($('.danger-text')?.textContent).toBe('Diagnosebericht konnte nicht erstellt werden.');
  });

  it('asks for the report only once the window size is stored, and only once at a time', async () => {
    let metrics = deferred<null>();
    const fake = await settings({
      CreateDiagnosticReport: () => ({}),
      SetFrontendDiagnosticMetrics: () => metrics.promise,
    });
    const before = fake.callsOf('SetFrontendDiagnosticMetrics').length;
    click(button('Diagnosebericht erstellen'));
    await until(() => expect(fake.callsOf('SetFrontendDiagnosticMetrics')).toHaveLength(before + 1));
    expect(fake.callsOf('CreateDiagnosticReport')).toHaveLength(0);
    expect(button('Diagnosebericht wird erstellt …')?.getAttribute('aria-disabled')).toBe('true');
    click(button('Diagnosebericht wird erstellt …'));
    metrics.resolve(null);
    // No path: the user cancelled the save dialog.
    await until(() => expect(statusText()).toBe('Diagnosebericht wurde abgebrochen.'));
    // The save dialog is asked for in the page's language.
    expect(fake.callsOf('CreateDiagnosticReport')).toEqual([[{ language: 'de' }]]);

    // A refused size still lets the report go ahead.
    metrics = deferred<null>();
    click(button('Diagnosebericht erstellen'));
    metrics.reject(new Error('Frontend-Skalierung ist ungültig'));
    await until(() => expect(fake.callsOf('CreateDiagnosticReport')).toHaveLength(2));
    await until(() => button('Diagnosebericht erstellen'));
  });

  it('offers no report where the back end cannot make one', async () => {
    await settings({ SetFrontendDiagnosticMetrics: () => null });
    const shown = statusText();
    click(button('Diagnosebericht erstellen'));
    await settle();
    expect(statusText()).toBe(shown);
    expect($('.danger-text')).toBeNull();
  });
});

describe('the busy buttons of the components card', () => {
  // While the work runs the button only looks busy, so the keyboard stays
  // on it; when a native dialog took the focus meanwhile, it comes back to
  // the button, not to the page's body (where the next Tab would land on
  // the sidebar's first entry).
  it.each([
    ['Komponenten prüfen', 'Prüfe…', 'CheckComponents'],
    ['Diagnosebericht erstellen', 'Diagnosebericht wird erstellt …', 'CreateDiagnosticReport'],
  ] as const)('"%s" keeps the focus while busy and takes it back after', async (idle, busy, method) => {
    const answer = deferred<unknown>();
    let armed = false;
    const found = readyTools.CheckComponents;
    const fake = await settings({
      SetFrontendDiagnosticMetrics: () => null,
      // The start's own check is answered at once; the one the button asks for waits.
      [method]: (...args) => (armed ? ((armed = false), answer.promise) : found(...args)),
    });
    await settle();
    armed = true;
    const control = button(idle)!;
    act(() => control.focus());
    click(control);
    await settle();
    expect(document.activeElement).toBe(control);
    expect(control.textContent).toBe(busy);
    expect(control.getAttribute('aria-disabled')).toBe('true');
    const calls = fake.callsOf(method).length;
    click(control);
    await settle();
    expect(fake.callsOf(method)).toHaveLength(calls);

    act(() => control.blur());
    expect(document.activeElement).toBe(document.body);
    answer.resolve(method === 'CheckComponents' ? found() : { path: '/home/u/KAVRIN-Diagnostic.txt' });
    await settle();
    expect(control.textContent).toBe(idle);
    expect(control.hasAttribute('aria-disabled')).toBe(false);
    expect(document.activeElement).toBe(control);
  });
});
