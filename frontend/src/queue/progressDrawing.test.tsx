// @vitest-environment happy-dom
// What progress costs to draw: the bar's fill is moved by a transform (no
// layout, a slide a compositor can run), and an event changes the document
// only inside its own job's row and the status line, on the queue page and
// on the start page alike. Without a compositor the page is marked so that
// its styles leave the slide out. Every frame has a cost of its own, so
// progress is drawn on one clock: the rows of all downloads together at most
// once every two seconds, the first after a quiet time at once (its changes in its
// row's contained box), and the status line in frames of its own (a row and
// the status line in one frame would be laid out as the whole document and
// repainted from the row down to the footer).
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { SILENT_UPDATE_CHECK_DELAY_MS } from '../update/updateController';
import { markDrawing, SOFTWARE_DRAWING_CLASS } from '../state/drawing';
import { PROGRESS_INTERVAL_MS } from '../state/progressClock';
import { STATUS_PROGRESS_INTERVAL_MS } from '../state/statusLine';
import { $, backEnd, freshPageForEachTest, mountPage, navigate, settle, until } from '../testing/pageHarness';
import { queueStore } from './queueStore';
import { testJob } from './testJobs';

freshPageForEachTest();

const outside = (changed: Element[], row: string) =>
  changed.filter((el) => !el.closest(row) && !el.closest(PROGRESS_SLOT)).map((el) => el.outerHTML.slice(0, 80));

// A running download's text shows in the status line's progress slot.
const PROGRESS_SLOT = '[data-testid="status-progress"]';

// The page's selectors whose boxes are laid out on their own (contain:
// strict or size and layout), read from its style sheets.
function containedSelectors(): string[] {
  const files: string[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (name.endsWith('.css')) files.push(path);
    }
  };
  walk(join(__dirname, '..'));
  const selectors: string[] = [];
  for (const file of files) {
    const css = readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
    for (const [, selector, body] of css.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
      const contain = /(?:^|;)\s*contain:\s*([^;]+)/.exec(body)?.[1] ?? '';
      if (/\bstrict\b/.test(contain) || (/\bsize\b/.test(contain) && /\blayout\b/.test(contain))) {
        selectors.push(
          ...selector
            .split(',')
            .map((x) => x.trim())
            .filter((x) => !x.startsWith('@')),
        );
      }
    }
  }
  return selectors;
}

// The contained box each change lies in (its own or its nearest ancestor's).
function containedBoxesOf(changed: Element[], selectors: string[]): Element[] {
  const boxes = new Set<Element>();
  for (const el of changed) {
    for (let at: Element | null = el; at; at = at.parentElement) {
      if (selectors.some((sel) => at!.matches(sel))) {
        boxes.add(at);
        break;
      }
      if (at === document.body) boxes.add(document.body);
    }
  }
  return [...boxes];
}

// The one box holding all the others, or null when they lie apart.
function outermost(boxes: Element[]): Element | null {
  return boxes.find((box) => boxes.every((other) => box.contains(other))) ?? null;
}

// The elements each frame changed, frame by frame: a frame's changes are
// made in one task, and the observer hears them together after it.
function watchFrames(): { frames: Element[][]; stop(): void } {
  const frames: Element[][] = [];
  const observer = new MutationObserver((list) => frames.push(list.map((r) => (r.target instanceof Element ? r.target : r.target.parentElement!))));
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  return { frames, stop: () => observer.disconnect() };
}

describe('progress, frame by frame', () => {
  it.each([
    ['queue', '.job-row', '.job-list'],
    ['start', '[data-testid="start-queue"] .compact-job', '[data-testid="start-queue"] .compact-jobs'],
  ])(
    'on the %s page the rows of both downloads change together at most once every two seconds, and the status line in frames of its own',
    async (page, rows, box) => {
      const selectors = containedSelectors();
      const fake = backEnd({ DownloadMedia: () => new Promise(() => {}) });
      mountPage({ libraryFolder: '/lib' });
      // The page's start-up work (the component check, the silent update
      // check a moment later) is over before anything is watched.
      await settle(SILENT_UPDATE_CHECK_DELAY_MS + 300);
      act(() => queueStore.update(() => [1, 2].map((id) => testJob(id, { status: 'loading', activeRunToken: `run-${id}` }))));
      navigate(page);
      await settle(PROGRESS_INTERVAL_MS);
      const event = (job: number, progress: number) => ({
        jobId: job,
        runToken: `run-${job}`,
        phase: 'downloading',
        status: 'loading',
        progress,
        detail: `Ø ${progress} KiB/s`,
      });
      const status = PROGRESS_SLOT;
      // The slot beside the status comes with a download's first text (the
      // footer is laid out once); from then on each text stays in its box.
      act(() => fake.emit('download-progress', event(2, 5)));
      await until(() => expect($(status)?.textContent).toBe('Ø 5 KiB/s'));
      await settle(STATUS_PROGRESS_INTERVAL_MS);

      // After a quiet time the first event is drawn at once: its row, in one
      // contained box, then the status line alone.
      let watch = watchFrames();
      act(() => fake.emit('download-progress', event(2, 10)));
      await until(() => expect($(status)!.textContent).toBe('Ø 10 KiB/s'));
      watch.stop();
      expect(watch.frames.length).toBe(2);
      expect(outermost(containedBoxesOf(watch.frames[0], selectors))).toBe($(box));
      expect(containedBoxesOf(watch.frames[1], selectors)).toEqual([$(status)]);
      expect($(status)!.textContent).toBe('Ø 10 KiB/s');

      // Both downloads report in turns, ten times in about a second.
      await settle(PROGRESS_INTERVAL_MS);
      watch = watchFrames();
      const began = performance.now();
      for (let i = 1; i <= 10; i += 1) {
        act(() => fake.emit('download-progress', event(1 + (i % 2), 10 + i)));
        await settle(100);
      }
      // The last frames: each row's newest progress, then the line's newest text.
      const bars = () => [1, 2].map((job) => $(`${rows}[data-job-id="${job}"] [role="progressbar"]`)!.getAttribute('aria-valuenow'));
      await until(() => expect(bars()).toEqual(['20', '19']));
      await until(() => expect($(status)!.textContent).toBe('Ø 20 KiB/s'));
      const elapsed = performance.now() - began;
      watch.stop();
      const rowsIn = (frame: Element[]) => new Set(frame.map((el) => el.closest(rows)).filter((row) => row !== null));
      const rowFrames = watch.frames.filter((frame) => rowsIn(frame).size > 0);
      // Nothing else changes, and a frame holds rows or the status line, never both.
      for (const frame of watch.frames) {
        expect(frame.every((el) => el.closest(rows) || el.closest(status))).toBe(true);
        expect(rowsIn(frame).size > 0 && frame.some((el) => el.closest(status))).toBe(false);
      }
      expect(rowFrames.length).toBeLessThanOrEqual(Math.ceil(elapsed / PROGRESS_INTERVAL_MS) + 1);
      const together = rowFrames.filter((frame) => rowsIn(frame).size === 2);
      expect(together.length).toBeGreaterThan(0);
      // Both rows lie in one contained box, the list.
      for (const frame of together) expect(outermost(containedBoxesOf(frame, selectors))).toBe($(box));
    },
    30_000,
  );
});

// Two downloads write the status line in turns, each about once a second:
// the line is drawn anew at most once every two seconds, with the newest
// text, and the first text after a quiet time shows at once after its row's
// frame.
describe('the status line while downloads run', () => {
  it('takes a new progress text at most once every two seconds, the newest', async () => {
    const fake = backEnd({ DownloadMedia: () => new Promise(() => {}) });
    mountPage({ libraryFolder: '/lib' });
    // The page's start-up work (the component check, the silent update
    // check a moment later) is over before anything is watched.
    await settle(SILENT_UPDATE_CHECK_DELAY_MS + 300);
    act(() => queueStore.update(() => [1, 2].map((id) => testJob(id, { status: 'loading', activeRunToken: `run-${id}` }))));
    navigate('settings');
    // A quiet time: the first text is then shown at once.
    await settle(PROGRESS_INTERVAL_MS);
    // The slot comes with the first text: the footer is watched.
    const footer = $('.app-footer')!;
    const slot = () => $(PROGRESS_SLOT)?.textContent ?? '';
    const line = () => $('[data-testid="status-text"]')!.textContent ?? '';
    const shown: string[] = [];
    const observer = new MutationObserver(() => shown.push(slot()));
    observer.observe(footer, { subtree: true, childList: true, characterData: true });
    const began = Date.now();
    for (let i = 1; i <= 6; i += 1) {
      const job = 1 + (i % 2);
      act(() =>
        fake.emit('download-progress', { jobId: job, runToken: `run-${job}`, phase: 'downloading', status: 'loading', progress: i, detail: `Ø ${i} KiB/s` }),
      );
      await settle(150);
    }
    await until(() => expect(slot()).toBe('Ø 6 KiB/s'));
    const sent = Date.now() - began;
    observer.disconnect();
    const texts = shown.filter((text) => text !== '');
    const distinct = texts.filter((text, at) => text !== texts[at - 1]);
    expect(distinct[0]).toBe('Ø 1 KiB/s');
    expect(distinct.at(-1)).toBe('Ø 6 KiB/s');
    expect(distinct.length).toBeLessThanOrEqual(Math.ceil(sent / STATUS_PROGRESS_INTERVAL_MS) + 1);
    // Just after a transfer's text was shown, a download's end does not
    // wait for the transfer's next turn: it shows after the next rows'
    // frame, a clock's turn after the transfer's text, not two. When each
    // text showed is read on the page's own clock.
    // The end is an outcome: it goes to the status, the progress beside it.
    const shownAt = new Map<string, number>();
    const clock = new MutationObserver(() => {
      for (const text of [slot(), line()]) if (!shownAt.has(text)) shownAt.set(text, performance.now());
    });
    clock.observe(footer, { subtree: true, childList: true, characterData: true });
    act(() => fake.emit('download-progress', { jobId: 1, runToken: 'run-1', phase: 'downloading', status: 'loading', progress: 7, detail: 'Ø 7 KiB/s' }));
    await until(() => expect(slot()).toBe('Ø 7 KiB/s'));
    act(() => fake.emit('download-progress', { jobId: 1, runToken: 'run-1', phase: 'downloading', status: 'loading', progress: 8, detail: 'Ø 8 KiB/s' }));
    act(() => fake.emit('download-progress', { jobId: 1, runToken: 'run-1', phase: 'failed', status: 'failed', detail: 'Verbindung verloren' }));
    await until(() => expect(line()).toBe('Verbindung verloren'));
    clock.disconnect();
    expect(shownAt.has('Ø 8 KiB/s')).toBe(false);
    expect(shownAt.get('Verbindung verloren')! - shownAt.get('Ø 7 KiB/s')!).toBeLessThan(PROGRESS_INTERVAL_MS + STATUS_PROGRESS_INTERVAL_MS);
  }, 30_000);
});

describe('a progress event', () => {
  it.each([
    ['queue', '.job-row[data-job-id="2"]'],
    ['start', '[data-testid="start-queue"] .compact-job[data-job-id="2"]'],
  ])(
    'on the %s page moves its own bar by a transform and changes nothing outside its row',
    async (page, row) => {
      const fake = backEnd({ DownloadMedia: () => new Promise(() => {}) });
      mountPage({ libraryFolder: '/lib' });
      // The page's start-up work (the component check, the silent update
      // check a moment later) is over before anything is watched.
      await settle(SILENT_UPDATE_CHECK_DELAY_MS + 300);
      act(() => queueStore.update(() => [1, 2].map((id) => testJob(id, { status: 'loading', activeRunToken: `run-${id}` }))));
      navigate(page);
      await settle();
      const event = (progress: number) => ({ jobId: 2, runToken: 'run-2', phase: 'downloading', status: 'loading', progress, detail: `Ø ${progress} KiB/s` });
      act(() => fake.emit('download-progress', event(10)));
      await settle(PROGRESS_INTERVAL_MS);

      const watch = watchFrames();
      act(() => fake.emit('download-progress', event(40)));
      // Drawn: the row's bar, then the status line in a frame of its own.
      await until(() => expect($(PROGRESS_SLOT)!.textContent).toBe('Ø 40 KiB/s'));
      watch.stop();
      const changed = watch.frames.flat();
      expect(changed.length).toBeGreaterThan(0);
      expect(outside(changed, row)).toEqual([]);
      const fill = $<HTMLElement>(`${row} .job-bar-fill`)!;
      expect(fill.style.transform).toBe('translateX(-60%)');
      expect(fill.style.width).toBe('');
      expect($(`${row} .job-progress-label`)!.textContent).toBe('40%');
      expect($(`${row} [role="progressbar"]`)!.getAttribute('aria-valuenow')).toBe('40');
    },
    20_000,
  );

  it('slides only where the window composites the page', () => {
    const root = document.createElement('html');
    markDrawing({ kavrinDrawing: 'software' }, root);
    expect(root.classList.contains(SOFTWARE_DRAWING_CLASS)).toBe(true);
    markDrawing({}, root);
    expect(root.classList.contains(SOFTWARE_DRAWING_CLASS)).toBe(false);
  });
});
