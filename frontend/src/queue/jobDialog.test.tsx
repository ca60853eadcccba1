// @vitest-environment happy-dom
// "Abbrechen" on a job follows one rule, from its row and from the job
// dialog "Weitere Aktionen" alike: where it would stop a running download
// and discard its partial file it asks first, as the group cancel does;
// going back keeps the download running and the keyboard on the button
// that asked; only the confirmation cancels. A job that has nothing yet is
// cancelled at once.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { $, backEnd, button, click, freshPageForEachTest, mountPage, navigate, pasteLink, settle } from '../testing/pageHarness';
import { queueStore } from './queueStore';
import { testJob } from './testJobs';

freshPageForEachTest();

const media = {
  title: 'Langer Film',
  source: 'example.org',
  webpage: 'https://example.org/film.mp4',
  formats: { videoQualities: ['best'], audioQualities: ['best'], bestVideo: 'best', bestAudio: 'best', hasRealMedia: true },
};

type Origin = 'row' | 'dialog';

/** The "Abbrechen" button of the running job, in its row or in its opened job dialog. */
async function runningJobCancel(origin: Origin) {
  const fake = backEnd({
    GetMediaInfo: () => media,
    PreviewDownloadFilename: () => ({ success: true, filename: 'Langer Film.mp4', exact: true }),
    DownloadMedia: () => new Promise(() => {}),
    CancelDownloadRun: () => true,
    CleanupIncompleteDownloads: () => 0,
  });
  mountPage({ libraryFolder: '/lib' });
  await settle(150);
  navigate('download');
  pasteLink('https://example.org/film.mp4');
  click($('[data-testid="analyze-button"]'));
  await settle(30);
  click(button('Download starten'));
  await settle(50);
  const [job] = queueStore.snapshot();
  expect(job.status).toBe('loading');
  navigate('queue');
  await settle();
  if (origin === 'row') return { fake, id: job.id, ask: button('Abbrechen', $(`[data-job-id="${job.id}"]`)!)! };
  click($(`[data-job-id="${job.id}"] .more-button`));
  await settle();
  return { fake, id: job.id, ask: $<HTMLButtonElement>('[data-testid="job-cancel"]')! };
}

const ORIGINS: Origin[] = ['row', 'dialog'];

describe('the job dialog cancel', () => {
  it.each(ORIGINS)('asks first from the %s; going back keeps the download and the focus on the button that asked', async (origin) => {
    const { fake, id, ask } = await runningJobCancel(origin);
    expect(ask.textContent).toBe('Abbrechen');
    act(() => ask.focus());
    click(ask);
    await settle();
    const confirm = $('[data-testid="job-cancel-dialog"]')!;
    expect(confirm.textContent).toContain('Der laufende Download wird gestoppt und seine unvollständige Datei verworfen.');
    expect(document.activeElement).toBe(button('Zurück', confirm));
    expect(fake.callsOf('CancelDownloadRun')).toHaveLength(0);

    click(button('Zurück', confirm));
    await settle();
    expect($('[data-testid="job-cancel-dialog"]')).toBeNull();
    expect($('[data-testid="job-dialog"]') !== null).toBe(origin === 'dialog');
    expect(document.activeElement).toBe(ask);
    expect(queueStore.job(id)!.status).toBe('loading');
    expect(fake.callsOf('CancelDownloadRun')).toHaveLength(0);
  });

  it.each(ORIGINS)('cancels the download from the %s once confirmed and closes every dialog', async (origin) => {
    const { fake, id, ask } = await runningJobCancel(origin);
    click(ask);
    await settle();
    click(button('Download abbrechen', $('[data-testid="job-cancel-dialog"]')!));
    await settle(30);
    expect($('[data-testid="job-cancel-dialog"]')).toBeNull();
    expect($('[data-testid="job-dialog"]')).toBeNull();
    expect(fake.callsOf('CancelDownloadRun')).toHaveLength(1);
    expect(queueStore.job(id)!.status).toBe('canceled');
  });

  it.each(ORIGINS)('cancels a waiting job that has nothing yet at once from the %s', async (origin) => {
    const fake = backEnd({ DiscardDownloadPartial: () => true, CleanupIncompleteDownloads: () => 0 });
    mountPage({ libraryFolder: '/lib' });
    await settle(150);
    act(() => queueStore.update(() => [testJob(4, { status: 'waiting' })]));
    navigate('queue');
    await settle();
    if (origin === 'dialog') {
      click($('[data-job-id="4"] .more-button'));
      await settle();
      click($('[data-testid="job-cancel"]'));
    } else {
      click(button('Abbrechen', $('[data-job-id="4"]')!));
    }
    await settle(30);
    expect($('[data-testid="job-cancel-dialog"]')).toBeNull();
    expect($('[data-testid="job-dialog"]')).toBeNull();
    expect(fake.callsOf('DiscardDownloadPartial')).toHaveLength(1);
    expect(queueStore.job(4)!.status).toBe('canceled');
  });
});
