// @vitest-environment happy-dom
// Long lists stay responsive: a queue of a thousand jobs mounts only the
// rows in view and a progress event re-renders a small part of the page
// (measured with React's profiler, as a share of the whole tree's render
// time, which holds on a busy machine too); a playlist of five thousand
// entries shows its title picker with the entries in view and becomes
// five thousand jobs.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { $, $$, backEnd, click, freshPageForEachTest, mountPage, navigate, pasteLink, settle, started, statusProgress, until } from '../testing/pageHarness';
import { SILENT_UPDATE_CHECK_DELAY_MS } from '../update/updateController';
import { queueStore } from './queueStore';
import { testJob } from './testJobs';

freshPageForEachTest();

// Each test mounts the whole page with thousands of entries: its time limit is
// generous, so a busy machine is not taken for a slow page; what matters is
// measured inside.
describe('a queue of a thousand jobs', () => {
  // Each group is a list of its own: rows mounted on a guess before the
  // list knows what is in view and dropped at once would cost a long queue
  // work and memory each time its page is shown.
  it('mounts no row that it drops again when its page is shown', async () => {
    backEnd();
    mountPage({ libraryFolder: '/lib' });
    await settle(150);
    act(() => queueStore.update(() => Array.from({ length: 1000 }, (_, i) => testJob(i + 1, { group: `Gruppe ${i % 5}`, status: 'finished' }))));
    // A row dropped while the page is shown was mounted for nothing.
    let dropped = 0;
    const watch = new MutationObserver((changes) => {
      for (const change of changes) for (const node of change.removedNodes) if (node instanceof Element && node.matches('.job-row')) dropped += 1;
    });
    watch.observe(document.body, { childList: true, subtree: true });
    navigate('queue');
    await settle();
    watch.disconnect();
    expect($$('.job-row').length).toBeGreaterThan(0);
    expect(dropped).toBe(0);
  });

  it('mounts only the rows in view, and a progress event re-renders a small part of the page', async () => {
    const fake = backEnd({ DownloadMedia: () => new Promise(() => {}) });
    const commits: Array<{ actual: number; base: number }> = [];
    mountPage({ libraryFolder: '/lib' }, 'linux', {}, (_id, _phase, actual, base) => commits.push({ actual, base }));
    // The page's start-up work (the component check, the silent update
    // check a moment later) re-renders most of the page when it ends: it is
    // over before anything is measured, however long a busy machine takes
    // for the steps below.
    await settle(SILENT_UPDATE_CHECK_DELAY_MS + 300);
    // Two running jobs fill both slots; nothing else launches.
    act(() =>
      queueStore.update(() =>
        Array.from({ length: 1000 }, (_, i) =>
          testJob(i + 1, { group: `Gruppe ${i % 4}`, status: i < 2 ? 'loading' : 'waiting', activeRunToken: i < 2 ? `run-${i + 1}` : '' }),
        ),
      ),
    );
    navigate('queue');
    await until(() => $$('.job-row').length > 0);
    const rows = $$('.job-row').length;
    expect(rows).toBeLessThan(200);

    commits.length = 0;
    for (let i = 1; i <= 200; i += 1) {
      act(() =>
        fake.emit('download-progress', { jobId: 1, runToken: 'run-1', phase: 'downloading', status: 'loading', progress: i / 2.5, detail: `Ø ${i} KiB/s` }),
      );
    }
    expect(queueStore.job(1)!.progress).toBe(80);
    // Two hundred events in a burst are drawn on the progress clock: the
    // first at once at most, the rest together a clock's turn later, and
    // the status line's progress slot once after each.
    await until(() => expect(statusProgress()).toBe('Ø 200 KiB/s'));
    expect(commits.length).toBeGreaterThan(0);
    expect(commits.length).toBeLessThanOrEqual(4);
    const actual = commits.reduce((sum, c) => sum + c.actual, 0) / commits.length;
    const base = commits.reduce((sum, c) => sum + c.base, 0) / commits.length;
    // A commit re-renders the changed row and the footer, not the page.
    expect(actual).toBeLessThan(base * 0.25);
    expect($('[data-job-id="1"] .job-progress-label')!.textContent).toBe('80%');

    // On a page that does not show the queue, an event re-renders the footer's status alone.
    navigate('settings');
    await settle();
    commits.length = 0;
    for (let i = 1; i <= 50; i += 1) {
      act(() => fake.emit('download-progress', { jobId: 2, runToken: 'run-2', phase: 'downloading', status: 'loading', progress: i, detail: `Ø ${i} KiB/s` }));
      // The footer shows the new status in frames of its own.
      await settle(5);
    }
    // ... at most once a PROGRESS_INTERVAL_MS, the newest last.
    await until(() => expect(statusProgress()).toBe('Ø 50 KiB/s'));
    expect(commits.length).toBeGreaterThan(0);
    const elsewhere = commits.reduce((sum, c) => sum + c.actual, 0) / commits.reduce((sum, c) => sum + c.base, 0);
    expect(elsewhere).toBeLessThan(0.3);
  }, 30_000);
});

describe('a playlist of five thousand entries', () => {
  it('shows its title picker with the entries in view and becomes five thousand jobs', async () => {
    const entries = Array.from({ length: 5000 }, (_, i) => ({ title: `Folge ${i + 1}`, webpage: `https://example.org/e/${i + 1}` }));
    backEnd({
      GetMediaInfo: () => ({ title: 'Große Liste', isPlaylist: true, playlistTitle: 'Große Liste', playlistCount: 5000, entries }),
      PreviewDownloadFilename: () => ({ success: true, filename: 'Folge 1.mp4', exact: false, representative: true }),
      DownloadMedia: () => new Promise(() => {}),
    });
    mountPage({ libraryFolder: '/lib' });
    await started();
    navigate('download');
    pasteLink('https://example.org/liste');
    click($('[data-testid="analyze-button"]'));
    await until(() => $$('.title-picker input[type=checkbox]').length > 0);
    const boxes = $$('.title-picker input[type=checkbox]').length;
    expect(boxes).toBeLessThan(200);

    click($('[data-testid="start-download"]'));
    await until(() => expect(queueStore.snapshot()).toHaveLength(5000));
    expect($$('.job-row').length).toBeLessThan(200);
  }, 30_000);
});
