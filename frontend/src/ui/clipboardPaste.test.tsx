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
  ])(
    'is said so on the start page and in the link menu (%s)',
    async (language, paste, said) => {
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
    },
    20_000,
  );
});

// A clipboard that offers only UTF8_STRING: the page's own read answers ""
// at once. "Einfügen" then reads the desktop clipboard through the window,
// and says so when that holds no text either (or the window cannot read it).
describe('a clipboard the page reads as empty', () => {
  const LINK = 'https://example.org/v/1';
  function clipboard(page: () => Promise<string>, desktop: (() => Promise<string>) | null) {
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { readText: page, writeText: async () => {} } });
    const fake = backEnd({});
    if (desktop) fake.runtime.window.readClipboard = desktop;
    return fake;
  }

  async function pasteBoth(paste: string) {
    click(button(paste, $('[data-testid="quick-download"]')!));
    await settle(100);
    const quick = {
      field: $<HTMLInputElement>('[data-testid="quick-link-input"]')!.value,
      message: $('[data-testid="quick-message"]')?.textContent ?? '',
      status: statusText(),
    };
    navigate('download');
    await settle();
    const input = $<HTMLInputElement>('[data-testid="link-input"]')!;
    act(() => {
      input.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }));
    });
    await settle();
    click(button(paste, $('[role="menu"]')!));
    await settle(100);
    return { quick, link: { field: input.value, status: statusText() } };
  }

  it.each([
    ['de', 'Einfügen', 'Die Zwischenablage ist leer oder konnte nicht gelesen werden.'],
    ['en', 'Paste', 'The clipboard is empty or could not be read.'],
  ])('says so when neither the page nor the window finds text (%s)', async (language, paste, said) => {
    clipboard(
      () => Promise.resolve(''),
      () => Promise.resolve(''),
    );
    mountPage({ libraryFolder: '/lib', language, languagePreference: 'manual' });
    await settle(150);
    const { quick, link } = await pasteBoth(paste);
    expect(quick).toEqual({ field: '', message: said, status: said });
    expect(link).toEqual({ field: '', status: said });
  });

  it.each([
    ['the page reads nothing', () => Promise.resolve('   ')],
    ['the page is refused', () => Promise.reject(new Error('NotAllowedError'))],
  ])('takes the text the window reads when %s', async (_case, page) => {
    const fake = clipboard(page, () => Promise.resolve(` ${LINK}\n`));
    mountPage({ libraryFolder: '/lib', language: 'de', languagePreference: 'manual' });
    await settle(150);
    const { quick, link } = await pasteBoth('Einfügen');
    expect(quick.field).toBe(LINK);
    expect(link.field).toBe(LINK);
    expect(fake.calls.filter((c) => c.method === 'GetMediaInfo')).toHaveLength(0);
  });

  it('says the clipboard is empty without a window read too', async () => {
    clipboard(() => Promise.resolve(''), null);
    mountPage({ libraryFolder: '/lib', language: 'de', languagePreference: 'manual' });
    await settle(150);
    const { quick } = await pasteBoth('Einfügen');
    expect(quick.message).toBe('Die Zwischenablage ist leer oder konnte nicht gelesen werden.');
  });
});
