// @vitest-environment happy-dom
// "Abbrechen" in the job dialog "Weitere Aktionen" stops a running download
// and discards its partial file, so it asks first, as the group cancel
// does: going back keeps the download running and the keyboard on the
// button that asked; only the confirmation cancels.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { $, backEnd, button, click, freshPageForEachTest, mountPage, navigate, pasteLink, settle } from '../testing/pageHarness';
import { queueStore } from './queueStore';

freshPageForEachTest();

const media = {
  title: 'Langer Film',
  source: 'example.org',
  webpage: 'https://example.org/film.mp4',
  formats: { videoQualities: ['best'], audioQualities: ['best'], bestVideo: 'best', bestAudio: 'best', hasRealMedia: true },
};

async function runningJobDialog() {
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
  expect(job.status).toBe('Lädt');
  navigate('queue');
  await settle();
  click($(`[data-job-id="${job.id}"] .more-button`));
  await settle();
  return { fake, id: job.id };
}

describe('the job dialog cancel', () => {
  it('asks first; going back keeps the download and the focus on the button that asked', async () => {
    const { fake, id } = await runningJobDialog();
    const ask = $<HTMLButtonElement>('[data-testid="job-cancel"]')!;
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
    expect($('[data-testid="job-dialog"]')).not.toBeNull();
    expect(document.activeElement).toBe($('[data-testid="job-cancel"]'));
    expect(queueStore.job(id)!.status).toBe('Lädt');
    expect(fake.callsOf('CancelDownloadRun')).toHaveLength(0);
  });

  it('cancels the download once confirmed and closes both dialogs', async () => {
    const { fake, id } = await runningJobDialog();
    click($('[data-testid="job-cancel"]'));
    await settle();
    click(button('Download abbrechen', $('[data-testid="job-cancel-dialog"]')!));
    await settle(30);
    expect($('[data-testid="job-cancel-dialog"]')).toBeNull();
    expect($('[data-testid="job-dialog"]')).toBeNull();
    expect(fake.callsOf('CancelDownloadRun')).toHaveLength(1);
    expect(queueStore.job(id)!.status).toBe('Abgebrochen');
  });
});
