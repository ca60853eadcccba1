// @vitest-environment happy-dom
// The start page shows the library from the listing's summary (counts and
// the newest files) and fetches the whole listing only when the library is
// shown; the counts it shows are the library page's own, missing files
// included, and stay so once the whole listing is there.
import { describe, expect, it } from 'vitest';
import type { LibraryFileEntry, LibrarySummary } from '../bridge/records';
import { snapshotEntryOf } from '../queue/savedQueue';
import { testJob } from '../queue/testJobs';
import { $, $$, backEnd, deferred, freshPageForEachTest, mountPage, navigate, until } from '../testing/pageHarness';

freshPageForEachTest({ librarySaving: false });

const LIB = '/lib';
const PAGE_TEST_MS = 20_000;

const entry = (name: string, day: number): LibraryFileEntry => ({
  name,
  path: `${LIB}/Serie/${name}`,
  type: name.endsWith('.mp3') ? 'Audio' : 'Video',
  container: name.slice(-3).toUpperCase(),
  sizeBytes: 1000 + day,
  modifiedAt: `2026-03-${String(day).padStart(2, '0')}T10:00:00Z`,
});

// Newest first, as the listing answers.
const listing = [
  entry('Folge 9.mp4', 19),
  entry('Lied 8.mp3', 18),
  entry('Folge 7.mp4', 17),
  entry('Lied 6.mp3', 16),
  entry('Folge 5.mp4', 15),
  entry('Folge 4.mp4', 14),
];

/** The back end's summary of the listing above. */
function summaryOf(paths: readonly string[]): LibrarySummary {
  const listed = new Set(listing.map((e) => e.path));
  return {
    files: listing.length,
    videos: listing.filter((e) => e.type === 'Video').length,
    audio: listing.filter((e) => e.type === 'Audio').length,
    newest: listing.slice(0, 3),
    unlisted: paths.filter((p) => !listed.has(p)),
  };
}

const cardCounts = () => $$('[data-testid="start-library-card"] .status-row dd').map((dd) => dd.textContent);
const tabCounts = () => $$('.library-tab-count').map((span) => span.textContent);
const recentNames = () => $$('.recent-name').map((span) => span.textContent);
const footer = () => $('[data-testid="footer-counts"]')?.textContent ?? '';

describe('the start page from the listing summary', () => {
  it.each([
    ['de', 'Bibliothek 7 · Fehlende Dateien 1'],
    ['en', 'Library 7 · Missing files 1'],
  ])(
    'counts as the library page does and lists the whole library only when it is shown (%s)',
    async (language, footerCounts) => {
      // Two finished downloads of an earlier run: one file is listed, one is gone.
      const kept = snapshotEntryOf(testJob(2, { status: 'finished', title: 'Folge 9', folder: `${LIB}/Serie`, files: [{ path: `${LIB}/Serie/Folge 9.mp4` }] }));
      const gone = snapshotEntryOf(testJob(3, { status: 'finished', title: 'Folge 1', folder: `${LIB}/Serie`, files: [{ path: `${LIB}/Serie/Folge 1.mp4` }] }));
      // The kept queue comes a moment after the start.
      const savedQueue = deferred<unknown>();
      const fake = backEnd({
        GetSavedQueue: () => savedQueue.promise,
        ReadLibrarySummary: (_root, _refresh, paths) => summaryOf(paths as string[]),
        ListLibraryFiles: () => listing,
      });
      mountPage({ libraryFolder: LIB, language, languagePreference: 'manual' });
      // The summary waits for the kept queue, whose files it is asked about.
      await until(() => expect(fake.callsOf('GetSavedQueue')).toHaveLength(1));
      expect(fake.callsOf('ReadLibrarySummary')).toEqual([]);
      savedQueue.resolve({ enabled: true, entries: [kept, gone] });

      // Four videos and the gone one, two audio files; the newest three.
      await until(() => expect(cardCounts()).toEqual(['5', '2']));
      await until(() => expect(footer()).toContain(footerCounts));
      expect(recentNames()).toEqual(['Folge 9', 'Lied 8', 'Folge 7']);
      // One summary, asked about the queue's files; the whole listing was not fetched.
      const asked = fake.callsOf('ReadLibrarySummary').map((args) => args[2] as string[]);
      expect(asked).toEqual([[`${LIB}/Serie/Folge 9.mp4`, `${LIB}/Serie/Folge 1.mp4`]]);
      expect(fake.callsOf('ListLibraryFiles')).toEqual([]);

      navigate('library');
      await until(() => expect(tabCounts()).toEqual(['7', '5', '2', '1']));
      expect(fake.callsOf('ListLibraryFiles')).toHaveLength(1);
      expect(footer()).toContain(footerCounts);

      navigate('start');
      await until(() => expect(cardCounts()).toEqual(['5', '2']));
      expect(recentNames()).toEqual(['Folge 9', 'Lied 8', 'Folge 7']);
      expect(footer()).toContain(footerCounts);
    },
    PAGE_TEST_MS,
  );
});
