// @vitest-environment happy-dom
// Where the keyboard is, through the whole page: the close dialog opens on
// its first enabled control (the dialog itself while it shows none), keeps
// the focus while its answer is sent, and gives it back to where it was;
// after the quick download hands over, the download page has the focus;
// a dialog gives the focus back to the control that asked for it, and
// where nothing had it, it lands where Enter changes nothing.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import type { MediaInfo } from '../bridge/records';
import type { Handler } from '../testing/fakeRuntime';
import { $, backEnd, button, click, deferred, freshPageForEachTest, mountPage, navigate, pasteLink, setValue, settle } from '../testing/pageHarness';
import { queueStore } from '../queue/queueStore';
import { testJob } from '../queue/testJobs';

freshPageForEachTest({ closing: false });

const PAGE_TEST_MS = 20_000;
const active = () => document.activeElement;
const dialog = () => $('[data-testid="close-dialog"]');

describe('the close dialog', () => {
  it.each([
    ['de', 'Weiterarbeiten'],
    ['en', 'Keep working'],
  ])(
    'holds the focus from its first state to its answer and gives it back (%s)',
    async (language, keepWorking) => {
      const answer = deferred<boolean>();
      const fake = backEnd({ RespondToDownloadClose: () => answer.promise });
      mountPage({ libraryFolder: '/lib', language, languagePreference: 'manual' });
      await settle(150);
      const field = $<HTMLInputElement>('[data-testid="quick-link-input"]')!;
      act(() => field.focus());
      expect(active()).toBe(field);

      // Pausing: no button yet, so the dialog itself.
      act(() => fake.emit('download-close-state', true));
      await settle();
      expect(active()).toBe(dialog());
      // The question: its first button.
      act(() => fake.emit('download-close-prompt', { id: 'close-1', kind: 'confirm' }));
      await settle();
      expect(active()).toBe(button(keepWorking, dialog()!));
      // A click on the page behind it brings the focus back inside.
      act(() => field.focus());
      expect(active()).toBe(button(keepWorking, dialog()!));

      // While the answer is sent the buttons are disabled: the focus stays in the dialog.
      click(button(keepWorking, dialog()!));
      await settle();
      expect(button(keepWorking, dialog()!)!.disabled).toBe(true);
      expect(dialog()!.contains(active())).toBe(true);
      answer.resolve(true);
      await settle();
      act(() => fake.emit('download-close-state', false));
      await settle();
      expect(dialog()).toBeNull();
      expect(active()).toBe(field);
    },
    PAGE_TEST_MS,
  );

  it(
    'gives a page control the focus when nothing had it before',
    async () => {
      const fake = backEnd({ RespondToDownloadClose: () => true });
      mountPage({ libraryFolder: '/lib' });
      await settle(150);
      act(() => (document.activeElement as HTMLElement | null)?.blur());
      expect(active()).toBe(document.body);
      act(() => {
        fake.emit('download-close-state', true);
        fake.emit('download-close-prompt', { id: 'close-2', kind: 'error' });
      });
      await settle();
      expect(active()).toBe(button('Weiterarbeiten', dialog()!));
      click(button('Weiterarbeiten', dialog()!));
      await settle();
      act(() => fake.emit('download-close-state', false));
      await settle();
      expect(dialog()).toBeNull();
      expect(active()).not.toBe(document.body);
      expect($('#root')!.contains(active())).toBe(true);
    },
    PAGE_TEST_MS,
  );

  // A finished job's group offers "Abgeschlossene entfernen" as the queue
  // page's first control: a stray Enter after the dialog must not hit it.
  it(
    'leaves the queue page on its own sidebar entry after "Weiterarbeiten" when nothing had the focus',
    async () => {
      const fake = backEnd({ RespondToDownloadClose: () => true });
      mountPage({ libraryFolder: '/lib' });
      await settle(150);
      act(() => queueStore.addBatch([testJob(1, { status: 'finished', progress: 100 })]));
      navigate('queue');
      await settle();
      expect(button('Abgeschlossene entfernen')).toBeDefined();
      act(() => (document.activeElement as HTMLElement | null)?.blur());
      act(() => {
        fake.emit('download-close-state', true);
        fake.emit('download-close-prompt', { id: 'close-3', kind: 'confirm' });
      });
      await settle();
      click(button('Weiterarbeiten', dialog()!));
      await settle();
      act(() => fake.emit('download-close-state', false));
      await settle();
      expect(active()).toBe($('.sidebar [data-tour-target="queue"]'));
    },
    PAGE_TEST_MS,
  );
});

describe('the focus after an action that leaves its page', () => {
  it(
    '"Download starten" hands the keyboard to the new job\'s "Mehr" on the queue page',
    async () => {
      backEnd({
        GetMediaInfo: () => ({
          title: 'Film',
          source: 'example.org',
          webpage: 'https://example.org/film.mp4',
          formats: { videoQualities: ['best'], audioQualities: ['best'], hasRealMedia: true },
        }),
        PreviewDownloadFilename: () => ({ success: true, filename: 'Film.mp4', exact: true }),
        DownloadMedia: () => new Promise(() => {}),
      });
      mountPage({ libraryFolder: '/lib' });
      await settle(150);
      navigate('download');
      pasteLink('https://example.org/film.mp4');
      click($('[data-testid="analyze-button"]'));
      await settle(30);
      const start = button('Download starten')!;
      act(() => start.focus());
      click(start);
      await settle(80);
      expect($('[aria-current="page"]')?.getAttribute('data-tour-target')).toBe('queue');
      const [job] = queueStore.snapshot();
      expect(active()).toBe($(`[data-job-id="${job.id}"] .more-button`));
    },
    PAGE_TEST_MS,
  );

  it(
    "closing the update dialog opened from the sidebar's version line gives the keyboard back to it",
    async () => {
      const check = deferred<unknown>();
      backEnd({ Version: () => 'V1.0.0', CheckForUpdates: () => check.promise });
      mountPage({ libraryFolder: '/lib' });
      await settle(150);
      const line = $<HTMLButtonElement>('[data-testid="version-line"]')!;
      act(() => line.focus());
      click(line);
      await settle();
      // The check disables the line, which loses the keyboard meanwhile (the
      // engine leaves it on nothing).
      expect(line.disabled).toBe(true);
      act(() => {
        const elsewhere = $<HTMLElement>('[data-tour-target="start"]')!;
        elsewhere.focus();
        elsewhere.blur();
      });
      expect(active()).toBe(document.body);
      check.resolve({
        success: false,
        updateAvailable: false,
        currentVersion: 'V1.0.0',
        message: 'Update-Server momentan nicht erreichbar.',
        serverUnreachable: true,
      });
      await settle();
      const updateDialog = $('[data-testid="update-dialog"]')!;
      expect(updateDialog).not.toBeNull();
      click(button('Schließen', updateDialog) ?? button('Später', updateDialog));
      await settle();
      expect($('[data-testid="update-dialog"]')).toBeNull();
      expect(active()).toBe(line);
    },
    PAGE_TEST_MS,
  );
});

const preview: Handler = (request) => ({ success: true, filename: `${(request as { title: string }).title}.mp4`, exact: true });

describe('the quick download handing over', () => {
  it.each([
    [
      'a source below the preset quality, to the link field',
      (): MediaInfo => ({
        title: 'Ein Film',
        source: 'example.org',
        webpage: 'https://example.org/film',
        formats: { videoQualities: ['best', '720p'], audioQualities: ['best'], bestVideo: '720p', bestAudio: '128K', hasRealMedia: true },
      }),
      null,
      '[data-testid="link-input"]',
    ],
    [
      'a playlist whose titles are to be picked, to the title picker',
      (): MediaInfo => ({
        title: 'Liste',
        source: '',
        isPlaylist: true,
        playlistCount: 2,
        entries: [
          { title: 'a', webpage: 'https://example.org/a', source: '', episodeNumbering: false },
          { title: 'b', webpage: 'https://example.org/b', source: '', episodeNumbering: false },
        ],
      }),
      'Titel auswählen …',
      '[data-testid="title-picker"]',
    ],
  ])(
    'leaves the focus on the download page: %s',
    async (_name, media, choice, where) => {
      backEnd({ PreviewDownloadFilename: preview, DownloadMedia: () => new Promise(() => {}), GetMediaInfo: media });
      mountPage({ libraryFolder: '/lib' });
      await settle(150);
      setValue($<HTMLInputElement>('[data-testid="quick-link-input"]'), 'https://example.org/x');
      const submit = $<HTMLButtonElement>('[data-testid="quick-submit"]')!;
      act(() => submit.focus());
      click(submit);
      await settle(50);
      if (choice) click(button(choice, $('[data-testid="quick-choice"]')!));
      await settle();
      expect($('[aria-current="page"]')?.getAttribute('data-tour-target')).toBe('download');
      expect(active()).not.toBe(document.body);
      expect($(where)!.contains(active())).toBe(true);
    },
    PAGE_TEST_MS,
  );
});
