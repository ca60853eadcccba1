// @vitest-environment happy-dom
// Texts that count or report in both languages, through the whole page: one
// failed job is one "Error", one playlist entry one "Eintrag"/"entry", a
// failure that the queue will not try again does not say that later
// helps, and the quick download's "Added" mark belongs to the link it
// queued.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import type { DownloadResult, MediaInfo } from '../bridge/records';
import type { Handler } from '../testing/fakeRuntime';
import {
  $,
  $$,
  backEnd,
  click,
  freshPageForEachTest,
  mountPage,
  navigate,
  pasteLink,
  setValue,
  settle,
  started,
  statusText,
  until,
} from '../testing/pageHarness';
import { queueStore } from './queueStore';
import { testJob } from './testJobs';

freshPageForEachTest();

const PAGE_TEST_MS = 20_000;

function mount(language: string, handlers: Record<string, Handler> = {}) {
  const fake = backEnd({ DownloadMedia: () => new Promise(() => {}), CleanupIncompleteDownloads: () => 0, ...handlers });
  mountPage({ libraryFolder: '/lib', language, languagePreference: 'manual' });
  return fake;
}

const bucketLabel = (id: string) => $(`[data-testid="start-queue"] .bucket[data-bucket="${id}"] .bucket-label`)?.textContent;

describe('one failed job', () => {
  it.each([
    ['de', 'Fehler', 'fehler', 'Fehler', 'Fehler'],
    ['en', 'Error', 'error', 'Error', 'Errors'],
  ])(
    'is one error in its row, on the download page and on the start page (%s)',
    async (language, chip, badge, one, two) => {
      mount(language);
      await started();
      act(() => queueStore.update(() => [testJob(1, { status: 'failed', progressPhase: 'failed', detail: 'kaputt' }), testJob(2, { status: 'finished' })]));
      await until(() => expect(bucketLabel('errors')).toBe(one));

      navigate('queue');
      await until(() => expect($('.job-row[data-job-id="1"] .status-chip')?.textContent).toBe(chip));
      navigate('download');
      await until(() => expect($('[data-testid="compact-queue"] .compact-job[data-job-id="1"] .pill')?.textContent).toBe(badge));

      act(() => queueStore.update((jobs) => [...jobs, testJob(3, { status: 'failed', progressPhase: 'failed', detail: 'kaputt' })]));
      navigate('start');
      await until(() => expect(bucketLabel('errors')).toBe(two));
    },
    PAGE_TEST_MS,
  );
});

describe('a playlist of one entry', () => {
  it.each([
    ['de', 'Playlist erkannt: Eine Folge · 1 Eintrag', '1 Eintrag'],
    ['en', 'Playlist detected: Eine Folge · 1 entry', '1 entry'],
  ])(
    'is counted in the singular in the status line and on the media card (%s)',
    async (language, status, chip) => {
      mount(language, {
        GetMediaInfo: () =>
          ({
            title: 'Eine Folge',
            playlistTitle: 'Eine Folge',
            isPlaylist: true,
            playlistCount: 1,
            entries: [{ title: 'Teil 1', webpage: 'https://example.org/1' }],
          }) as MediaInfo,
      });
      await started();
      navigate('download');
      pasteLink('https://example.org/feed.xml');
      click($('[data-testid="analyze-button"]'));
      await until(() => expect(statusText()).toBe(status));
      expect($$('[data-testid="media-card"] .chip')[0].textContent).toBe(chip);
    },
    PAGE_TEST_MS,
  );
});

// What the back end answers for a download whose file the server does not
// have: unknown, not to be retried on its own.
const missingFile: DownloadResult = {
  success: false,
  message: 'Download fehlgeschlagen.',
  outcome: 'failed',
  sourceError: {
    code: 'UNKNOWN_SOURCE_ERROR',
    source: 'generic',
    title: 'Quelle konnte nicht verarbeitet werden',
    message: 'Beim Verarbeiten dieser Quelle ist ein unbekannter Fehler aufgetreten. Bitte versuche es erneut.',
    technicalDetails: 'ERROR: unable to download video data: HTTP Error 404: Not Found',
    retryable: true,
    autoRetryable: false,
  },
} as DownloadResult;

describe('a failed download', () => {
  it.each([
    ['de', 'a missing file', missingFile, 1, 'Weitere Informationen findest du unter „Technische Details“.'],
    ['en', 'a missing file', missingFile, 1, 'More information is available under “Technical details”.'],
    // A failure that may pass, after its last automatic attempt.
    [
      'de',
      'a passing failure',
      { ...missingFile, sourceError: { ...missingFile.sourceError!, technicalDetails: 'HTTP Error 503', autoRetryable: true } },
      3,
      'Bitte versuche es später erneut. Weitere Informationen findest du unter „Technische Details“.',
    ],
    [
      'en',
      'a passing failure',
      { ...missingFile, sourceError: { ...missingFile.sourceError!, technicalDetails: 'HTTP Error 503', autoRetryable: true } },
      3,
      'Please try again later. More information is available under “Technical details”.',
    ],
  ] as const)(
    '(%s) says try again later only where later may help: %s',
    async (language, _name, result, attempt, detail) => {
      const fake = mount(language, { DownloadMedia: () => result });
      await started();
      act(() => queueStore.update(() => [testJob(1, { attempt })]));
      await until(() => expect(queueStore.job(1)!.status).toBe('failed'));
      expect(fake.callsOf('DownloadMedia')).toHaveLength(1);
      navigate('queue');
      await until(() => expect(statusText()).toBe(detail));
      expect($('.job-row[data-job-id="1"] .job-detail')!.textContent).toBe(detail);
    },
    PAGE_TEST_MS,
  );
});

describe('the quick download', () => {
  it.each([
    ['de', 'Hinzugefügt'],
    ['en', 'Added'],
  ])(
    'drops its "Added" mark when another link is pasted or typed (%s)',
    async (language, added) => {
      mount(language, {
        PreviewDownloadFilename: (request) => ({ success: true, filename: `${(request as { title: string }).title}.mp4`, exact: true }),
        GetMediaInfo: () => ({
          title: 'Ein Film',
          source: 'example.org',
          webpage: 'https://example.org/film',
          formats: { videoQualities: ['best', '1080p', '720p'], bestVideo: '1080p', bestAudio: '128K', hasRealMedia: true },
        }),
      });
      await started();
      const field = () => $<HTMLInputElement>('[data-testid="quick-link-input"]');
      const mark = () => $('[data-testid="quick-message"]')?.textContent ?? '';
      setValue(field(), 'https://example.org/film');
      click($('[data-testid="quick-submit"]'));
      await until(() => expect(mark()).toBe(added));
      expect(queueStore.snapshot()).toHaveLength(1);

      // The same link again keeps it; another one drops it.
      pasteLink('https://example.org/film', '[data-testid="quick-link-input"]');
      await settle();
      expect(mark()).toBe(added);
      pasteLink('https://example.org/anderer-film', '[data-testid="quick-link-input"]');
      await settle();
      expect(field()!.value).toBe('https://example.org/anderer-film');
      expect(mark()).toBe('');

      // A second queueing marks it again; typing drops it as well.
      click($('[data-testid="quick-submit"]'));
      await until(() => expect(mark()).toBe(added));
      expect(queueStore.snapshot()).toHaveLength(2);
      setValue(field(), 'https://example.org/dritter-film');
      await settle();
      expect(mark()).toBe('');
    },
    PAGE_TEST_MS,
  );
});
