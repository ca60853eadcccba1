// @vitest-environment happy-dom
// The update views as the whole page shows them: where the system cannot
// install from inside the program, and the notice of the last installation
// at start.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { removeFakeRuntime, type Handler } from '../testing/fakeRuntime';
import { $, backEnd, button, click, deferred, mountPage, navigate, readyTools, statusText, unmountPage } from '../testing/pageHarness';
import { SILENT_UPDATE_CHECK_DELAY_MS } from './updateController';

const INSTALLER = 'https://updates.kavrin.invalid/kavrin/stable/KAVRIN-1.9.25.tar.gz';
// What the back end of a system without an updater answers.
const LINUX_OFFER = {
  success: true,
  currentVersion: 'V1.9.24',
  currentCode: 10924,
  checkedAtUtc: '2031-03-01T09:00:00Z',
  updateAvailable: true,
  latestVersion: '1.9.25',
  latestCode: 10925,
  notes: ['Schnellere Analyse'],
  installerUrl: INSTALLER,
  sha256: 'a'.repeat(64),
  size: 1234,
  message: 'Update verfügbar: 1.9.25',
  installSupported: false,
};
const LINUX_CRITICAL = { ...LINUX_OFFER, critical: true };
const LINUX_CURRENT = { ...LINUX_OFFER, updateAvailable: false, latestVersion: '1.9.24', latestCode: 10924, message: 'KAVRIN ist aktuell.' };

const dialog = () => $('[data-testid="update-dialog"]');
const notice = () => $('[data-testid="start-update-notice"]');

async function settle(ms = 50) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

/** Mounts the page with a library folder and lets the silent start-up check answer. */
async function startWith(handlers: Record<string, Handler>, ui: Record<string, unknown> = {}) {
  const rt = backEnd(handlers);
  mountPage({ libraryFolder: '/home/u/Medien', ...ui });
  await settle(SILENT_UPDATE_CHECK_DELAY_MS + 100);
  return rt;
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => {
  unmountPage();
  removeFakeRuntime();
  vi.useRealTimers();
});

describe('an update on a system that cannot install it from inside the program', () => {
  it.each([
    ['an offered update', LINUX_OFFER, 'notice notice-update', 'Update verfügbar', 'Später'],
    ['a critical update', LINUX_CRITICAL, 'notice notice-danger', 'Kritisches Update', 'Schließen'],
  ])('%s: the dialog says so and where it is published, with no install or retry button', async (_name, offer, card, badge, close) => {
    const rt = await startWith({ CheckForUpdates: () => offer, InstallUpdate: () => ({ success: true }) });
    // The badge and the start page's card stay.
    expect(notice()?.className).toBe(card);
    expect($('[data-testid="version-line"] .sidebar-update-label')?.textContent).toBe(badge);

    click(button('Update anzeigen', notice()!));
    const d = dialog()!;
    expect($('[data-testid="update-manual"]', d)?.textContent).toContain(
      'Die Installation von Updates aus KAVRIN heraus ist auf diesem System nicht verfügbar.',
    );
    expect($('[data-testid="update-manual-version"]', d)?.textContent).toBe('1.9.25');
    expect($('[data-testid="update-manual-location"]', d)?.textContent).toBe(INSTALLER);
    expect($('[data-testid="update-install"]', d)).toBeNull();
    for (const text of ['Jetzt aktualisieren', 'Erneut versuchen', 'Starte Aktualisierung…']) expect(button(text, d)).toBeUndefined();
    expect(Array.from(d.querySelectorAll('button')).map((b) => b.textContent)).toEqual([close]);
    expect(rt.callsOf('InstallUpdate')).toEqual([]);
  });

  it('a system that installs keeps its install button and shows no such note', async () => {
    await startWith({ CheckForUpdates: () => ({ ...LINUX_OFFER, installSupported: true }) });
    click(button('Update anzeigen', notice()!));
    expect($('[data-testid="update-install"]', dialog()!)?.textContent).toBe('Jetzt aktualisieren');
    expect($('[data-testid="update-manual"]')).toBeNull();
  });

  it('the settings say it too, in German and in English', async () => {
    for (const [language, unavailable, version, location] of [
      ['de', 'Die Installation von Updates aus KAVRIN heraus ist auf diesem System nicht verfügbar.', 'Veröffentlichte Version', 'Veröffentlicht unter'],
      ['en', 'Installing updates from within KAVRIN is not available on this system.', 'Published version', 'Published at'],
    ]) {
      localStorage.clear();
      await startWith({ CheckForUpdates: () => LINUX_CRITICAL }, { language, languagePreference: 'manual' });
      navigate('settings');
      await settle();
      const card = $('[data-testid="settings-app"]')!;
      const manual = $('[data-testid="settings-manual-update"]', card)!;
      expect($('p', manual)?.textContent).toBe(unavailable);
      expect(Array.from(manual.querySelectorAll('dt')).map((e) => e.textContent)).toEqual([version, location]);
      expect($('[data-testid="settings-manual-update-version"]', manual)?.textContent).toBe('1.9.25');
      expect($('[data-testid="settings-manual-update-location"]', manual)?.textContent).toBe(INSTALLER);
      // The check button stays; there is nothing to install.
      expect(Array.from(card.querySelectorAll('button')).some((b) => /aktualisieren|Update now/.test(b.textContent ?? ''))).toBe(false);
      unmountPage();
      removeFakeRuntime();
    }
  });

  it('the settings name where releases lie even when the program is current', async () => {
    await startWith({ CheckForUpdates: () => LINUX_CURRENT });
    navigate('settings');
    await settle();
    expect($('[data-testid="settings-manual-update-version"]')?.textContent).toBe('1.9.24');
    expect($('[data-testid="settings-manual-update-location"]')?.textContent).toBe(INSTALLER);
    expect(notice()).toBeNull();
  });
});

describe('the notice of the last installation at start', () => {
  const succeeded = { available: true, state: 'succeeded', success: true, version: '1.9.24', category: 'completed' };

  it('is shown after the start-up component check, not overwritten by it', async () => {
    backEnd({ ConsumeUpdateInstallStatus: () => succeeded });
    mountPage({ libraryFolder: '/home/u/Medien' });
    await settle(300);
    expect(statusText()).toBe('Update erfolgreich installiert.');
  });

  it('waits for a slow check and its retry', async () => {
    const first = deferred<unknown>();
    let calls = 0;
    const missing = { ...(readyTools.CheckComponents() as Record<string, unknown>), deno: { state: 'missing', label: 'Fehlt' } };
    backEnd({
      ConsumeUpdateInstallStatus: () => succeeded,
      CheckComponents: () => (++calls === 1 ? first.promise : readyTools.CheckComponents()),
    });
    mountPage({ libraryFolder: '/home/u/Medien' });
    await settle(300);
    expect(statusText()).toBe('Komponenten werden geprüft …');
    first.resolve(missing);
    await settle(100);
    expect(statusText()).toBe('Komponenten werden geprüft …');
    await settle(2500);
    expect(calls).toBe(2);
    expect(statusText()).toBe('Update erfolgreich installiert.');
  });

  it('a failed installation keeps its text in the status line after the check too', async () => {
    backEnd({ ConsumeUpdateInstallStatus: () => ({ available: true, state: 'failed', success: false, category: 'installer-exit' }) });
    mountPage({ libraryFolder: '/home/u/Medien' });
    await settle(300);
    expect(statusText()).toBe('Die Update-Installation wurde nicht erfolgreich abgeschlossen.');
    expect($('[data-testid="update-dialog"] .update-error')?.textContent).toContain('Die Update-Installation wurde nicht erfolgreich abgeschlossen.');
  });

  it('a check on request later still shows its own status', async () => {
    backEnd({ ConsumeUpdateInstallStatus: () => succeeded });
    mountPage({ libraryFolder: '/home/u/Medien' });
    await settle(300);
    navigate('settings');
    click(button('Komponenten prüfen'));
    await settle();
    expect(statusText()).toBe('KAVRIN ist bereit.');
  });
});
