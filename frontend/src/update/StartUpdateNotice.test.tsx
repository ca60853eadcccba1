// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { removeFakeRuntime, type Handler } from '../testing/fakeRuntime';
import { $, backEnd, button, click, deferred, mountPage, navigate, settle, unmountPage } from '../testing/pageHarness';
import { startUpdateNoticeVersion } from './StartUpdateNotice';
import { SILENT_UPDATE_CHECK_DELAY_MS } from './updateController';

const OFFER = {
  success: true,
  currentVersion: 'V1.9.24',
  currentCode: 10924,
  checkedAtUtc: '2031-03-01T09:00:00Z',
  updateAvailable: true,
  latestVersion: '1.9.25',
  latestCode: 10925,
  notes: ['Schnellere Analyse'],
  installerUrl: 'https://updates.kavrin.invalid/kavrin/stable/KAVRIN-1.9.25.tar.gz',
  sha256: 'a'.repeat(64),
  size: 1234,
  message: 'Update verfügbar: 1.9.25',
  // A system whose updater installs (the back end says so).
  installSupported: true,
};
// Not flagged critical by the server, but the threshold makes it so.
const CRITICAL = { ...OFFER, criticalBelowVersionCode: 10925 };

const notice = () => $('[data-testid="start-update-notice"]');
const dialog = () => $('[data-testid="update-dialog"]');

/** Mounts the page with a library folder and lets the silent start-up check answer. */
async function startWith(handlers: Record<string, Handler>, ui: Record<string, unknown> = {}) {
  const rt = backEnd(handlers);
  mountPage({ libraryFolder: '/home/u/Medien', ...ui });
  await settle(SILENT_UPDATE_CHECK_DELAY_MS);
  // A busy machine may start the silent check a little late.
  for (let i = 0; i < 100 && rt.callsOf('CheckForUpdates').length === 0; i++) await settle(20);
  await settle();
  return rt;
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  unmountPage();
  removeFakeRuntime();
});

// Each page waits for the silent check of a real page start.
describe('the start page notice of an offered update', { timeout: 20_000 }, () => {
  it('shows only what the rules allow', () => {
    const cases: Array<[string, Parameters<typeof startUpdateNoticeVersion>[0], string | null]> = [
      ['no check yet', { result: null, dismissedVersion: '' }, null],
      ['a failed check', { result: { ...OFFER, success: false }, dismissedVersion: '' }, null],
      ['no newer version', { result: { ...OFFER, updateAvailable: false }, dismissedVersion: '' }, null],
      ['an offer without a version', { result: { ...OFFER, latestVersion: '  ' }, dismissedVersion: '' }, null],
      ['an offer', { result: OFFER, dismissedVersion: '' }, '1.9.25'],
      ['an offer put off', { result: OFFER, dismissedVersion: '1.9.25' }, null],
      ['an older offer put off', { result: OFFER, dismissedVersion: '1.9.24' }, '1.9.25'],
      ['a critical offer put off', { result: CRITICAL, dismissedVersion: '1.9.25' }, '1.9.25'],
      ['a mandatory offer put off', { result: { ...OFFER, mandatory: true }, dismissedVersion: '1.9.25' }, '1.9.25'],
    ];
    for (const [what, state, expected] of cases) expect(startUpdateNoticeVersion(state), what).toBe(expected);
  });

  it('appears after the silent check, opens the dialog and is put off with "Später" until a visible check', async () => {
    const rt = await startWith({ CheckForUpdates: () => OFFER });
    expect(rt.callsOf('CheckForUpdates')).toEqual([[false]]);
    // The silent check never opens the dialog by itself.
    expect(dialog()).toBeNull();
    expect(notice()?.className).toBe('notice notice-update');
    expect($('h2', notice()!)?.textContent).toBe('Update verfügbar: 1.9.25');
    expect($('.pill', notice()!)?.textContent).toBe('Neue Version');
    expect($('p', notice()!)?.textContent).toBe('Eine neue KAVRIN-Version ist verfügbar. Du kannst das Update herunterladen oder später weiterarbeiten.');

    click(button('Update anzeigen', notice()!));
    expect(dialog()).not.toBeNull();
    expect(rt.callsOf('CheckForUpdates')).toHaveLength(1);
    click(button('Später', dialog()!));
    expect(dialog()).toBeNull();
    expect(notice()).toBeNull();

    // The badge after a good check opens the details, not a new check:
    // the notice stays away.
    click($('[data-testid="version-line"]'));
    await settle();
    expect(rt.callsOf('CheckForUpdates')).toHaveLength(1);
    click(button('Später', dialog()!));

    // A check the user asks for brings the offer back.
    navigate('settings');
    click(button('Auf Updates prüfen'));
    await settle();
    expect(rt.callsOf('CheckForUpdates')).toEqual([[false], [true]]);
    expect(dialog()).not.toBeNull();
    navigate('start');
    expect($('h2', notice()!)?.textContent).toBe('Update verfügbar: 1.9.25');
  });

  it('a critical update cannot be put off and its buttons wait while it installs', async () => {
    const install = deferred<unknown>();
    await startWith({ CheckForUpdates: () => CRITICAL, InstallUpdate: () => install.promise });
    expect(notice()?.className).toBe('notice notice-danger');
    expect($('h2', notice()!)?.textContent).toBe('Kritisches Update erforderlich: 1.9.25');
    expect($('.pill', notice()!)?.textContent).toBe('Kritisches Update');
    expect(button('Später', notice()!)).toBeUndefined();
    expect($('p', notice()!)?.textContent).toBe('Diese KAVRIN-Version muss aktualisiert werden, damit alle Funktionen zuverlässig weiterarbeiten.');

    click(button('Update anzeigen', notice()!));
    click($('[data-testid="update-install"]'));
    await settle();
    expect(button('Update anzeigen', notice()!)?.disabled).toBe(true);
    install.resolve({ success: false, message: 'Das Update konnte nicht sicher gestartet werden. Bitte versuche es später erneut.' });
    await settle();
    expect(button('Update anzeigen', notice()!)?.disabled).toBe(false);
  });

  it('gives way to the library folder notice', async () => {
    await startWith({ CheckForUpdates: () => OFFER }, { libraryFolder: '' });
    expect($('[data-tour-target="library-folder"]')).not.toBeNull();
    expect(notice()).toBeNull();
  });

  it('speaks English on an English page', async () => {
    await startWith({ CheckForUpdates: () => CRITICAL }, { language: 'en', languagePreference: 'manual' });
    await settle();
    expect($('h2', notice()!)?.textContent).toBe('Critical update required: 1.9.25');
    expect($('.pill', notice()!)?.textContent).toBe('Critical update');
    expect(button('Show update', notice()!)).toBeDefined();
    expect($('p', notice()!)?.textContent).toBe('This KAVRIN version must be updated so that all features keep working reliably.');
  });
});
