// @vitest-environment happy-dom
// What a progress event costs to draw: the bar's fill is moved by a
// transform (no layout, a slide a compositor can run), and the event
// changes the document only inside its own job's row and the status line,
// on the queue page and on the start page alike. Without a compositor the
// page is marked so that its styles leave the slide out.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { markDrawing, SOFTWARE_DRAWING_CLASS } from '../frame/drawing';
import { $, backEnd, freshPageForEachTest, mountPage, navigate, settle } from '../testing/pageHarness';
import { queueStore } from './queueStore';
import { testJob } from './testJobs';

freshPageForEachTest();

// The elements an action changed (attributes, text or children).
function changedBy(action: () => void): Element[] {
  const observer = new MutationObserver(() => {});
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  action();
  const records = observer.takeRecords();
  observer.disconnect();
  return records.map((r) => (r.target instanceof Element ? r.target : r.target.parentElement!));
}

const outside = (changed: Element[], row: string) =>
  changed.filter((el) => !el.closest(row) && !el.closest('[data-testid="status-text"]')).map((el) => el.outerHTML.slice(0, 80));

describe('a progress event', () => {
  it.each([
    ['queue', '.job-row[data-job-id="2"]'],
    ['start', '[data-testid="start-queue"] .compact-job[data-job-id="2"]'],
  ])('on the %s page moves its own bar by a transform and changes nothing outside its row', async (page, row) => {
    const fake = backEnd({ DownloadMedia: () => new Promise(() => {}) });
    mountPage({ libraryFolder: '/lib' });
    await settle(150);
    act(() => queueStore.update(() => [1, 2].map((id) => testJob(id, { status: 'Lädt', activeRunToken: `run-${id}` }))));
    navigate(page);
    await settle();
    const event = (progress: number) => ({ jobId: 2, runToken: 'run-2', phase: 'downloading', status: 'Lädt', progress, detail: `Ø ${progress} KiB/s` });
    act(() => fake.emit('download-progress', event(10)));
    await settle();

    const changed = changedBy(() => act(() => fake.emit('download-progress', event(40))));
    expect(changed.length).toBeGreaterThan(0);
    expect(outside(changed, row)).toEqual([]);
    const fill = $<HTMLElement>(`${row} .job-bar-fill`)!;
    expect(fill.style.transform).toBe('translateX(-60%)');
    expect(fill.style.width).toBe('');
    expect($(`${row} .job-progress-label`)!.textContent).toBe('40%');
    expect($(`${row} [role="progressbar"]`)!.getAttribute('aria-valuenow')).toBe('40');
  }, 20_000);

  it('slides only where the window composites the page', () => {
    const root = document.createElement('html');
    markDrawing({ kavrinDrawing: 'software' }, root);
    expect(root.classList.contains(SOFTWARE_DRAWING_CLASS)).toBe(true);
    markDrawing({}, root);
    expect(root.classList.contains(SOFTWARE_DRAWING_CLASS)).toBe(false);
  });
});
