// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { removeFakeRuntime } from '../testing/fakeRuntime';
import { $, backEnd, button, click, mountPage, settle, unmountPage } from '../testing/pageHarness';
import { startUpdateOffer } from './updateFormat';

const OFFER = {
  success: true,
  currentVersion: 'V1.9.24',
  currentCode: 10924,
  updateAvailable: true,
  latestVersion: '1.9.25',
  message: 'Update verfügbar: 1.9.25',
  checkedAtUtc: '2026-03-14T12:00:00Z',
};
const CRITICAL = { ...OFFER, criticalBelowVersionCode: 10925 };

// The silent check waits 1.8 s after the page starts: the clock is moved on
// instead of waited for.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
});

afterEach(() => {
  vi.useRealTimers();
  unmountPage();
  removeFakeRuntime();
  localStorage.clear();
});

describe('the start page update card rule', () => {
  it.each([
    ['no check yet', null, '', null],
    ['a failed check', { ...OFFER, success: false }, '', null],
    ['a check without an update', { ...OFFER, updateAvailable: false }, '', null],
    ['an offer without a version', { ...OFFER, latestVersion: '  ' }, '', null],
    ['an offer', OFFER, '', { critical: false, version: '1.9.25' }],
    ['an offer put off with "Später"', OFFER, '1.9.25', null],
    ['a newer offer than the one put off', { ...OFFER, latestVersion: '1.9.26' }, '1.9.25', { critical: false, version: '1.9.26' }],
    ['a critical offer cannot be put off', CRITICAL, '1.9.25', { critical: true, version: '1.9.25' }],
    ['a mandatory offer is critical', { ...OFFER, mandatory: true }, '', { critical: true, version: '1.9.25' }],
  ])('%s', (_name, result, dismissed, expected) => {
    expect(startUpdateOffer(result, dismissed)).toEqual(expected);
  });
});

const afterSilentCheck = async () => {
  await act(() => vi.advanceTimersByTimeAsync(1900));
  await settle();
};

describe('the start page update card', () => {
  it('shows an offer found by the silent check, opens the dialog and is put off with "Später"', async () => {
    const rt = backEnd({ CheckForUpdates: () => OFFER });
    mountPage({ libraryFolder: '/media/Lib' });
    await settle();
    expect($('[data-testid="update-notice"]')).toBeNull();
    await afterSilentCheck();
    expect(rt.callsOf('CheckForUpdates')).toEqual([[false]]);
    const card = $('[data-testid="update-notice"]')!;
    expect(card.dataset.critical).toBe('false');
    expect(card.querySelector('h2')?.textContent).toBe('Update verfügbar: 1.9.25');
    expect(card.querySelector('.pill')?.textContent).toBe('Neue Version');
    // The silent check opened nothing by itself.
    expect($('[data-testid="update-dialog"]')).toBeNull();

    click(button('Update anzeigen', card));
    expect($('[data-testid="update-dialog"]')).not.toBeNull();
    click(button('Später', $('[data-testid="update-dialog"]')!));
    expect($('[data-testid="update-dialog"]')).toBeNull();
    expect($('[data-testid="update-notice"]')).toBeNull();
    expect(rt.callsOf('CheckForUpdates')).toHaveLength(1);
  }, 20_000);

  it('a critical offer in English: red, no "Später", and the folder notice still comes first', async () => {
    backEnd({ CheckForUpdates: () => CRITICAL });
    mountPage({ libraryFolder: '/media/Lib', language: 'en', languagePreference: 'manual' });
    await afterSilentCheck();
    const card = $('[data-testid="update-notice"]')!;
    expect(card.dataset.critical).toBe('true');
    expect(card.classList.contains('notice-danger')).toBe(true);
    expect(card.querySelector('h2')?.textContent).toBe('Critical update required: 1.9.25');
    expect([...card.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Show update']);
    unmountPage();
    localStorage.clear();

    // Without a library folder the slot belongs to the folder notice.
    backEnd({ CheckForUpdates: () => CRITICAL });
    mountPage({ libraryFolder: '' });
    await afterSilentCheck();
    expect($('[data-testid="update-notice"]')).toBeNull();
    expect(document.querySelector('.notice h2')?.textContent).toBe('Bibliotheksordner festlegen');
  }, 20_000);
});
