// @vitest-environment happy-dom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import type { DownloadRequest } from '../bridge/records';
import { bridgeError } from '../bridge/runtime';
import type { Handler } from '../testing/fakeRuntime';
import { $, $$, backEnd, button, click, deferred, freshPageForEachTest, mountPage, navigate, settle } from '../testing/pageHarness';
import { queueStore } from './queueStore';

const HELD = 'Warteschleife nicht verfügbar. Bitte eine eventuell zweite KAVRIN-Instanz schließen und erneut versuchen.';
const DAMAGED = 'Die gespeicherte Warteschleife ist beschädigt oder gehört zu einer neueren Version. Die Datei bleibt unverändert.';

async function queuePage(handlers: Record<string, Handler>, language = 'de') {
  const fake = backEnd({ DownloadMedia: () => new Promise(() => {}), CleanupIncompleteDownloads: () => 0, ...handlers });
  mountPage({ libraryFolder: '/lib', language, languagePreference: 'manual' });
  await settle(150);
  navigate('queue');
  await settle();
  return fake;
}

const option = () => $('[data-testid="saved-queue-option"]')!;
const checkbox = () => $<HTMLInputElement>('input[type="checkbox"]', option())!;

freshPageForEachTest({ closing: false });

// Mounting the whole page takes a while on a busy machine.
const PAGE_TEST_MS = 20_000;

describe('the saved queue on the queue page', () => {
  it(
    'brings back the saved jobs to start again, and switches saving',
    async () => {
      const request: DownloadRequest = { jobId: 4, url: 'https://example.org/v/4', targetDir: '/lib/Einzeltitel/Video', runToken: 'alt', thumbnail: 'x' };
      const fake = await queuePage({
        GetSavedQueue: () => ({
          enabled: false,
          entries: [{ id: 4, title: 'Gespeicherter Film', group: '', meta: 'Video', status: 'loading', detail: '', duration: 0, request }],
        }),
        SetQueuePersistence: () => null,
      });
      expect(fake.callsOf('GetSavedQueue')).toHaveLength(1);
      expect(option().textContent).toContain('Warteschleife beim Beenden speichern');
      expect(checkbox().checked).toBe(false);
      expect(checkbox().disabled).toBe(false);
      expect($$('.job-row').map((r) => r.dataset.status)).toEqual(['paused']);
      expect($('.job-row')!.textContent).toContain('Bereit für Neustart');
      // A restored job waits for the user; nothing starts by itself.
      expect(fake.callsOf('DownloadMedia')).toHaveLength(0);
      click(button('Pausierte neu starten'));
      await settle();
      expect(fake.callsOf('DownloadMedia').map(([r]) => (r as DownloadRequest).url)).toEqual(['https://example.org/v/4']);

      click(checkbox());
      await settle();
      expect(fake.callsOf('SetQueuePersistence')).toEqual([[true]]);
      expect(checkbox().checked).toBe(true);
    },
    PAGE_TEST_MS,
  );

  it(
    'shows saving as off after the application reset switched it off',
    async () => {
      const fake = await queuePage({
        GetSavedQueue: () => ({ enabled: true, entries: [] }),
        SetQueuePersistence: () => null,
      });
      expect(checkbox().checked).toBe(true);
      navigate('settings');
      await settle();
      click(button('App zurücksetzen'));
      click(button('Jetzt zurücksetzen'));
      await settle(50);
      expect(fake.callsOf('SetQueuePersistence')).toEqual([[false]]);
      click($('[data-testid="reset-done-dialog"] button'));
      navigate('queue');
      await settle();
      expect(checkbox().checked).toBe(false);
      // Switching it on again asks the back end, as the tick now says it is off.
      click(checkbox());
      await settle();
      expect(fake.callsOf('SetQueuePersistence')).toEqual([[false], [true]]);
      expect(checkbox().checked).toBe(true);
    },
    PAGE_TEST_MS,
  );

  it.each([
    ['de', 'Die Warteschleife konnte nicht geladen werden.', HELD, 'Erneut versuchen'],
    ['en', 'The queue could not be loaded.', 'Queue not available. Please close a possible second KAVRIN instance and try again.', 'Try again'],
  ])(
    'says on the start page too that another running copy holds the queue (%s)',
    async (language, failure, reason, retry) => {
      const fake = backEnd({
        GetSavedQueue: () => {
          throw bridgeError(HELD, 'locked');
        },
      });
      mountPage({ libraryFolder: '/lib', language, languagePreference: 'manual' });
      await settle(150);
      const notice = $('[data-testid="start-saved-queue-failure"]')!;
      expect(notice.textContent).toContain(failure);
      expect(notice.textContent).toContain(reason);
      click(button(retry, notice));
      await settle();
      expect(fake.callsOf('GetSavedQueue')).toHaveLength(2);
    },
    PAGE_TEST_MS,
  );

  it(
    'keeps the keyboard on the start page while the held queue is tried again, and after it loads',
    async () => {
      const answers = [deferred<unknown>(), deferred<unknown>()];
      let asked = 0;
      backEnd({ GetSavedQueue: () => (asked++ === 0 ? Promise.reject(bridgeError(HELD, 'locked')) : answers[asked - 2].promise) });
      mountPage({ libraryFolder: '/lib' });
      await settle(150);
      const retry = () => button('Erneut versuchen', $('[data-testid="start-saved-queue-failure"]')!);
      act(() => retry()!.focus());
      // Still held: the button stays, and so does the focus.
      click(retry());
      await settle();
      expect(document.activeElement).toBe(retry());
      answers[0].reject(bridgeError(HELD, 'locked'));
      await settle();
      expect(document.activeElement).toBe(retry());
      // Loaded: the notice goes, the focus goes to the link field.
      click(retry());
      await settle();
      answers[1].resolve({ enabled: false, entries: [] });
      await settle();
      expect($('[data-testid="start-saved-queue-failure"]')).toBeNull();
      expect(document.activeElement).toBe($('[data-testid="quick-link-input"]'));
    },
    PAGE_TEST_MS,
  );

  it(
    'after a damaged file says so, holds the queue, and lets the user go on without saving',
    async () => {
      const fake = await queuePage(
        {
          GetSavedQueue: () => {
            throw new Error(DAMAGED);
          },
          SetQueuePersistence: () => null,
        },
        'en',
      );
      expect(option().textContent).toContain('The queue could not be loaded. No saved downloads have been overwritten.');
      expect(option().textContent).toContain('The saved queue is damaged or belongs to a newer version. The file is left unchanged.');
      expect(checkbox().disabled).toBe(true);
      expect(queueStore.launchesAllowed()).toBe(false);

      click(button('Try again'));
      await settle();
      expect(fake.callsOf('GetSavedQueue')).toHaveLength(2);
      click(button('Continue without saving'));
      await settle();
      expect(queueStore.launchesAllowed()).toBe(true);
      expect(checkbox().checked).toBe(false);
      expect(checkbox().disabled).toBe(true);
      expect(option().textContent).toContain('The queue is not saved in this session. The saved file is left unchanged.');
      expect(button('Try again')).toBeUndefined();
      expect(fake.callsOf('SetQueuePersistence')).toHaveLength(0);

      // The application reset needs no open store either.
      navigate('settings');
      await settle();
      click(button('Reset app'));
      await settle();
      click(button('Reset now'));
      await settle(50);
      expect($('[data-testid="reset-done-dialog"]')).not.toBeNull();
      expect(fake.callsOf('SetQueuePersistence')).toHaveLength(0);
    },
    PAGE_TEST_MS,
  );
});
