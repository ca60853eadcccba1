// @vitest-environment happy-dom
// The start page's queue preview keeps its filter and rows while the
// pointer is on it: starting the first of two paused jobs must not put the
// started job's "Pausieren" where the second "Neu starten" was.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { $, $$, backEnd, click, freshPageForEachTest, mountPage, started, until } from '../testing/pageHarness';
import { queueStore } from './queueStore';
import { testJob } from './testJobs';

freshPageForEachTest();

const preview = () => $('[data-testid="start-queue"]')!;
const rowButtons = () => $$('.compact-job', preview()).map((row) => [Number(row.dataset.jobId), row.querySelector('button')!.textContent]);
const filter = () => $('.bucket[aria-pressed="true"]', preview())?.getAttribute('data-bucket');

describe('the start page queue preview', () => {
  it('keeps the filter and rows under the pointer until it leaves', async () => {
    const fake = backEnd({ DownloadMedia: () => new Promise(() => {}), PauseDownloadRun: () => true, CleanupIncompleteDownloads: () => 0 });
    mountPage({ libraryFolder: '/lib' });
    await started();
    act(() => queueStore.update(() => [1, 2].map((id) => testJob(id, { status: 'paused', restartFromBeginning: true }))));
    await until(() =>
      expect(rowButtons()).toEqual([
        [1, 'Neu starten'],
        [2, 'Neu starten'],
      ]),
    );
    expect(filter()).toBe('paused');

    click($('.compact-job[data-job-id="1"] button', preview()));
    // The filter stays, and so do the rows; the second button is still the second job's.
    await until(() =>
      expect(rowButtons()).toEqual([
        [1, 'Pausieren'],
        [2, 'Neu starten'],
      ]),
    );
    expect(fake.callsOf('DownloadMedia')).toHaveLength(1);
    expect(filter()).toBe('paused');
    click($$('.compact-job button', preview())[1]);
    await until(() =>
      expect(rowButtons()).toEqual([
        [1, 'Pausieren'],
        [2, 'Pausieren'],
      ]),
    );
    expect(fake.callsOf('DownloadMedia').map(([r]) => (r as { jobId: number }).jobId)).toEqual([1, 2]);
    expect(fake.callsOf('PauseDownloadRun')).toHaveLength(0);

    // Once the pointer leaves, the preview follows the queue again.
    act(() => {
      preview().dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: document.body }));
    });
    await until(() => expect(filter()).toBe('active'));
    expect(rowButtons()).toEqual([
      [1, 'Pausieren'],
      [2, 'Pausieren'],
    ]);
  }, 20_000);
});
