// @vitest-environment happy-dom
// A group the user collapsed on the queue page stays collapsed while the
// page lives: after a visit to another page and after a change of language.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { $, backEnd, click, freshPageForEachTest, mountPage, navigate, started, until } from '../testing/pageHarness';
import { queueStore } from './queueStore';
import { testJob } from './testJobs';

freshPageForEachTest({ savedQueueReady: false });

const expanded = (group: string) => $(`.queue-group[data-group="${group}"] button[aria-expanded]`)?.getAttribute('aria-expanded');

describe('collapsed queue groups', () => {
  it('stay collapsed across page visits and a language switch', async () => {
    backEnd({ DownloadMedia: () => new Promise(() => {}), CleanupIncompleteDownloads: () => 0 });
    mountPage({ libraryFolder: '/lib' });
    await started();
    act(() => queueStore.update(() => [testJob(1, { group: 'Podcast' }), testJob(2, { group: 'Direktdownloads' })]));
    navigate('queue');
    await until(() => expect(expanded('Podcast')).toBe('true'));
    click($('.queue-group[data-group="Podcast"] button[aria-expanded]'));
    expect(expanded('Podcast')).toBe('false');

    for (const visit of ['start', 'library', 'download']) {
      navigate(visit);
      navigate('queue');
      await until(() => expect(expanded('Podcast')).toBe('false'));
      expect(expanded('Direktdownloads')).toBe('true');
    }
    navigate('settings');
    await until(() => $('[data-language="en"]'));
    click($('[data-language="en"]'));
    navigate('queue');
    await until(() => expect($('.queue-group[data-group="Podcast"] button[aria-expanded]')?.textContent).toBe('Expand group'));
    expect(expanded('Podcast')).toBe('false');
    expect(expanded('Direktdownloads')).toBe('true');
  }, 20_000);
});
