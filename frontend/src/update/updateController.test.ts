import { afterEach, describe, expect, it } from 'vitest';
import { installFakeRuntime, removeFakeRuntime, type FakeHandlers } from '../testing/fakeRuntime';
import { UpdateController } from './updateController';

const NOW = new Date('2026-03-14T12:00:00Z');
const OFFER = {
  success: true,
  currentVersion: 'V1.9.24',
  currentCode: 10924,
  updateAvailable: true,
  latestVersion: '1.9.25',
  installerUrl: 'https://updates.kavrin.invalid/k.tar.gz',
  sha256: 'a'.repeat(64),
  size: 1234,
  message: 'Update verfügbar: 1.9.25',
  // A system whose updater installs (the back end says so).
  installSupported: true,
};
const CURRENT = { success: true, currentVersion: 'V1.9.24', currentCode: 10924, updateAvailable: false, message: 'KAVRIN ist aktuell.' };

function setup(handlers: FakeHandlers) {
  const rt = installFakeRuntime(handlers);
  const status: string[] = [];
  const controller = new UpdateController({ setStatusText: (t) => status.push(t), displayVersion: () => 'V1.9.24', now: () => NOW });
  return { rt, status, controller };
}

afterEach(() => removeFakeRuntime());

describe('update checks', () => {
  it.each([
    ['a visible check that finds an update', OFFER, {}, true, 'Update verfügbar: 1.9.25'],
    ['a visible check without one', CURRENT, {}, true, 'KAVRIN ist aktuell.'],
    ['a silent check without one', CURRENT, { silent: true, background: true }, false, undefined],
    ['a silent check with an offer', OFFER, { silent: true, background: true }, false, undefined],
    ['a silent foreground check with an offer', OFFER, { silent: true }, true, 'Update verfügbar: 1.9.25'],
    ['a visible answer without a message', { ...OFFER, message: '' }, {}, true, 'Update verfügbar.'],
  ])('%s', async (_name, answer, options, opens, statusText) => {
    const { rt, status, controller } = setup({ CheckForUpdates: () => answer });
    await controller.runUpdateCheck(true, options);
    expect(rt.callsOf('CheckForUpdates')).toEqual([[true]]);
    const state = controller.snapshot();
    expect([state.checking, state.dialogOpen, state.result]).toEqual([false, opens, answer]);
    expect(status.at(-1)).toBe(statusText);
  });

  it('a rejected check stores a failure and shows it unless silent', async () => {
    const { status, controller } = setup({
      CheckForUpdates: () => {
        throw new Error('boom');
      },
    });
    await controller.runUpdateCheck(false, { silent: true, background: true });
    expect(controller.snapshot().result).toEqual({
      success: false,
      updateAvailable: false,
      checkedAtUtc: NOW.toISOString(),
      message: 'Update-Prüfung fehlgeschlagen.',
    });
    expect([controller.snapshot().dialogOpen, status]).toEqual([false, []]);
    await controller.runUpdateCheck(true);
    expect([controller.snapshot().dialogOpen, status]).toEqual([true, ['Update-Prüfung fehlgeschlagen.']]);
  });

  it('without the method the check answers that it is not available here', async () => {
    const { controller } = setup({});
    await controller.runUpdateCheck(true);
    expect(controller.snapshot().result).toMatchObject({
      success: false,
      currentVersion: 'V1.9.24',
      message: 'Update-Prüfung ist in dieser Umgebung nicht verfügbar.',
    });
  });

  it('the sidebar opens the details after a good check and checks anew after a failed one', async () => {
    let answer: object = CURRENT;
    const { rt, controller } = setup({ CheckForUpdates: () => answer });
    await controller.runUpdateCheck(false, { silent: true, background: true });
    controller.badgeClick();
    expect([controller.snapshot().dialogOpen, rt.callsOf('CheckForUpdates').length]).toEqual([true, 1]);
    controller.closeDialog();
    answer = { success: false, updateAvailable: false, message: 'Update-Server momentan nicht erreichbar.' };
    await controller.runUpdateCheck(false, { silent: true, background: true });
    controller.badgeClick();
    await Promise.resolve();
    expect(rt.callsOf('CheckForUpdates')).toEqual([[false], [false], [true]]);
  });

  it('"Später" puts the offer off until a visible check finds one again', async () => {
    const { controller } = setup({ CheckForUpdates: () => OFFER });
    await controller.runUpdateCheck(true);
    controller.dismiss();
    expect([controller.snapshot().dismissedVersion, controller.snapshot().dialogOpen]).toEqual(['1.9.25', false]);
    await controller.runUpdateCheck(false, { silent: true, background: true });
    expect(controller.snapshot().dismissedVersion).toBe('1.9.25');
    await controller.runUpdateCheck(true);
    expect(controller.snapshot().dismissedVersion).toBe('');
  });
});

describe('installing', () => {
  const linuxRefusal = 'Das Update konnte nicht sicher gestartet werden. Bitte versuche es später erneut.';

  it.each([
    ['a refusal', () => ({ success: false, message: linuxRefusal }), linuxRefusal],
    ['a refusal without a message', () => ({ success: false }), 'Update konnte nicht installiert werden.'],
    [
      'a rejected call',
      () => {
        throw new Error('  kaputt  ');
      },
      'kaputt',
    ],
  ])('%s leaves the error, the failed phase and the retry', async (_name, handler, text) => {
    const { rt, status, controller } = setup({ CheckForUpdates: () => OFFER, InstallUpdate: handler });
    await controller.runUpdateCheck(true);
    await controller.startUpdateInstall();
    expect(rt.callsOf('InstallUpdate')).toEqual([[{ version: '1.9.25', installerUrl: OFFER.installerUrl, sha256: OFFER.sha256, size: 1234 }]]);
    const s = controller.snapshot();
    expect([s.installing, s.installError, s.progress?.phase, s.progress?.detail, s.dialogOpen]).toEqual([false, text, 'failed', text, true]);
    expect(status.slice(-2)).toEqual(['Update wird heruntergeladen…', text]);
  });

  it('a started updater ends the installing state with its message', async () => {
    const opened = 'KAVRIN Updater wurde geöffnet. Das Update wird automatisch installiert.';
    const { status, controller } = setup({ CheckForUpdates: () => OFFER, InstallUpdate: () => ({ success: true, message: opened }) });
    await controller.runUpdateCheck(true);
    const running = controller.startUpdateInstall();
    expect(controller.snapshot()).toMatchObject({ installing: true, progress: { phase: 'preparing', indeterminate: true } });
    controller.closeDialog();
    expect(controller.snapshot().dialogOpen).toBe(true);
    await running;
    expect(controller.snapshot()).toMatchObject({ installing: false, progress: null, installError: '' });
    expect(status.at(-1)).toBe(opened);
  });

  it.each([
    ['without an offer', CURRENT],
    ['where the system cannot install', { ...OFFER, installSupported: false }],
    ['where the answer does not say it can', { ...OFFER, installSupported: undefined }],
  ])('nothing is asked %s', async (_name, answer) => {
    const { rt, controller } = setup({ CheckForUpdates: () => answer, InstallUpdate: () => ({ success: true }) });
    await controller.runUpdateCheck(true);
    await controller.startUpdateInstall();
    expect(rt.callsOf('InstallUpdate')).toEqual([]);
    expect(controller.snapshot()).toMatchObject({ installing: false, installError: '', progress: null });
  });

  it('progress events replace the record and the status line', () => {
    const { status, controller } = setup({});
    controller.handleProgress({ phase: 'starting-installer', indeterminate: true, detail: 'KAVRIN Updater wird gestartet...' });
    expect(controller.snapshot().progress).toEqual({
      phase: 'starting-installer',
      progress: null,
      downloadedBytes: 0,
      totalBytes: 0,
      indeterminate: true,
      detail: 'KAVRIN Updater wird gestartet...',
    });
    expect(status).toEqual(['KAVRIN Updater wird gestartet...']);
  });
});

describe('the last installation', () => {
  it.each([
    [
      'a failure opens the dialog with its text',
      { available: true, state: 'failed', success: false, category: 'status-stale' },
      true,
      'Das Ergebnis der Update-Installation konnte nicht bestätigt werden. Bitte prüfe die installierte Version und versuche es bei Bedarf erneut.',
    ],
    [
      'an unknown category',
      { available: true, state: 'failed', success: false, category: 'disk' },
      true,
      'Die Update-Installation wurde nicht erfolgreich abgeschlossen.',
    ],
    ['a success is only said', { available: true, state: 'succeeded', success: true, category: 'completed' }, false, 'Update erfolgreich installiert.'],
    ['nothing to report', { available: false, success: false }, false, undefined],
  ])('%s', async (_name, answer, opens, text) => {
    const { status, controller } = setup({ ConsumeUpdateInstallStatus: () => answer });
    await controller.consumeInstallStatus();
    expect(controller.snapshot().dialogOpen).toBe(opens);
    expect(controller.snapshot().installError).toBe(opens ? text : '');
    expect(status.at(-1)).toBe(text);
  });

  it('an answer after the page went away is dropped', async () => {
    const { status, controller } = setup({ ConsumeUpdateInstallStatus: () => ({ available: true, state: 'failed', success: false }) });
    await controller.consumeInstallStatus(() => false);
    expect([controller.snapshot().dialogOpen, status]).toEqual([false, []]);
  });
});
