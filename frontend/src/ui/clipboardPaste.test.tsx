// @vitest-environment happy-dom
// A clipboard whose read never settles (a web view offered only some text
// targets): "Einfügen" on the start page and in the link field's menu say
// so after a bounded wait instead of doing nothing, in the page's language.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { queueStore } from '../queue/queueStore';
import { removeFakeRuntime } from '../testing/fakeRuntime';
import { $, backEnd, button, click, mountPage, navigate, settle, statusText, unmountPage } from '../testing/pageHarness';
import { CLIPBOARD_READ_LIMIT_MS } from './clipboard';

beforeEach(() => {
  localStorage.clear();
  queueStore.reset();
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: { readText: () => new Promise<string>(() => {}), writeText: async () => {} },
  });
});
afterEach(() => {
  unmountPage();
  removeFakeRuntime();
  queueStore.reset();
});

describe('a clipboard that never answers', () => {
  it.each([
    ['de', 'Einfügen', 'Die Zwischenablage konnte nicht gelesen werden. Füge den Link mit Strg+V ein.'],
    ['en', 'Paste', 'The clipboard could not be read. Paste the link with Ctrl+V.'],
  ])('is said so on the start page and in the link menu (%s)', async (language, paste, said) => {
    backEnd({});
    mountPage({ libraryFolder: '/lib', language, languagePreference: 'manual' });
    await settle(150);
    click(button(paste, $('[data-testid="quick-download"]')!));
    await settle(CLIPBOARD_READ_LIMIT_MS + 100);
    expect($('[data-testid="quick-message"]')?.textContent).toBe(said);
    expect(statusText()).toBe(said);
    expect(document.activeElement).toBe($('[data-testid="quick-link-input"]'));

    navigate('download');
    await settle();
    const input = $<HTMLInputElement>('[data-testid="link-input"]')!;
    act(() => {
      input.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }));
    });
    await settle();
    click(button(paste, $('[role="menu"]')!));
    await settle(CLIPBOARD_READ_LIMIT_MS + 100);
    expect(statusText()).toBe(said);
    expect(document.activeElement).toBe(input);
  }, 20_000);
});
