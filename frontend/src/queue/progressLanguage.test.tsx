// @vitest-environment happy-dom
// The queue's progress events are read in the page's language: after a
// switch to English, a failure carried by an event is shown in English,
// so the subscription must follow the language.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { presentSourceError } from '../analysis/sourceErrors';
import { $, backEnd, click, freshPageForEachTest, mountPage, navigate, started, statusProgress, until } from '../testing/pageHarness';
import { queueStore } from './queueStore';
import { testJob } from './testJobs';

freshPageForEachTest();

describe('progress events and the page language', () => {
  it('an event after a language switch is presented in the new language', async () => {
    const fake = backEnd({ DownloadMedia: () => new Promise(() => {}) });
    mountPage({ libraryFolder: '/lib' });
    await started();
    act(() => queueStore.update(() => [testJob(1, { status: 'loading', activeRunToken: 'run-1' })]));
    const context = { source: 'https://example.org/v/1' };
    const german = presentSourceError({ code: 'GEO_BLOCKED' }, 'de', context).message;
    const english = presentSourceError({ code: 'GEO_BLOCKED' }, 'en', context).message;
    expect(german).not.toBe(english);
    const event = (n: number) => ({
      jobId: 1,
      runToken: 'run-1',
      phase: 'downloading',
      status: 'loading',
      progress: n,
      sourceError: { code: 'GEO_BLOCKED' },
    });

    act(() => fake.emit('download-progress', event(10)));
    expect(queueStore.job(1)!.detail).toBe(german);
    await until(() => expect(statusProgress()).toBe(german));

    navigate('settings');
    click($('[data-language="en"]'));
    await until(() => expect(document.documentElement.lang).toBe('en'));
    act(() => fake.emit('download-progress', event(20)));
    expect(queueStore.job(1)!.progress).toBe(20);
    expect(queueStore.job(1)!.detail).toBe(english);
    await until(() => expect(statusProgress()).toBe(english));
  }, 20_000);
});
