// @vitest-environment happy-dom
// What a progress event costs to draw: the bar's fill is moved by a
// transform (no layout, a slide a compositor can run), and the event
// changes the document only inside its own job's row and the status line,
// on the queue page and on the start page alike. Without a compositor the
// page is marked so that its styles leave the slide out. What one frame
// changes lies in one contained box (the engine lays out one such box on its
// own, but two separate ones as the whole document, which without a
// compositor it repaints from the row down): the row's changes in the row's
// box, the status line's in frames of its own.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { markDrawing, SOFTWARE_DRAWING_CLASS } from '../frame/drawing';
import { STATUS_FRAME_DELAY_MS, STATUS_PROGRESS_INTERVAL_MS } from '../frame/statusLine';
import { $, backEnd, freshPageForEachTest, mountPage, navigate, settle, statusText } from '../testing/pageHarness';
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
        selectors.push(...selector.split(',').map((x) => x.trim()).filter((x) => !x.startsWith('@')));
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

describe('a progress event, frame by frame', () => {
  it.each([
    ['queue', '.job-row[data-job-id="2"]'],
    ['start', '[data-testid="start-queue"] .compact-job[data-job-id="2"] .job-live'],
  ])('on the %s page changes one contained box, and the status line in a frame of its own', async (page, box) => {
    const selectors = containedSelectors();
    const fake = backEnd({ DownloadMedia: () => new Promise(() => {}) });
    mountPage({ libraryFolder: '/lib' });
    await settle(150);
    act(() => queueStore.update(() => [1, 2].map((id) => testJob(id, { status: 'Lädt', activeRunToken: `run-${id}` }))));
    navigate(page);
    await settle();
    const event = (progress: number) => ({ jobId: 2, runToken: 'run-2', phase: 'downloading', status: 'Lädt', progress, detail: `Ø ${progress} KiB/s` });
    act(() => fake.emit('download-progress', event(10)));
    // The first text is drawn (a loaded machine may take longer than its
    // frames), and the next one, a full interval later, is taken at once
    // after its row's frame.
    for (let waited = 0; statusText() !== 'Ø 10 KiB/s' && waited < 5_000; waited += 20) await settle(20);
    await settle(STATUS_PROGRESS_INTERVAL_MS);

    // The event's own turn: its row, in one contained box.
    const first = containedBoxesOf(changedBy(() => act(() => fake.emit('download-progress', event(40)))), selectors);
    expect(first.length).toBeGreaterThan(0);
    expect(outermost(first)).toBe($(box));
    // The frames after it: the status line alone.
    const records: MutationRecord[] = [];
    const observer = new MutationObserver((list) => records.push(...list));
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    await settle(STATUS_FRAME_DELAY_MS + 100);
    records.push(...observer.takeRecords());
    observer.disconnect();
    const later = records.map((r) => (r.target instanceof Element ? r.target : r.target.parentElement!));
    expect(containedBoxesOf(later, selectors)).toEqual([$('[data-testid="status-text"]')]);
    expect($('[data-testid="status-text"]')!.textContent).toBe('Ø 40 KiB/s');
  }, 20_000);
});

// Two downloads write the status line in turns, each about once a second:
// the line is drawn anew at most once a second, with the newest text, and
// the first text after a quiet time shows at once after its row's frame.
describe('the status line while downloads run', () => {
  it('takes a new progress text at most once a second, the newest', async () => {
    const fake = backEnd({ DownloadMedia: () => new Promise(() => {}) });
    mountPage({ libraryFolder: '/lib' });
    await settle(150);
    act(() => queueStore.update(() => [1, 2].map((id) => testJob(id, { status: 'Lädt', activeRunToken: `run-${id}` }))));
    navigate('settings');
    await settle();
    const status = $('[data-testid="status-text"]')!;
    const shown: string[] = [];
    const observer = new MutationObserver(() => shown.push(status.textContent ?? ''));
    observer.observe(status, { subtree: true, childList: true, characterData: true });
    const began = Date.now();
    for (let i = 1; i <= 6; i += 1) {
      const job = 1 + (i % 2);
      act(() => fake.emit('download-progress', { jobId: job, runToken: `run-${job}`, phase: 'downloading', status: 'Lädt', progress: i, detail: `Ø ${i} KiB/s` }));
      await settle(150);
    }
    const sent = Date.now() - began;
    await settle(STATUS_PROGRESS_INTERVAL_MS + 100);
    observer.disconnect();
    const distinct = shown.filter((text, at) => text !== shown[at - 1]);
    expect(distinct[0]).toBe('Ø 1 KiB/s');
    expect(distinct.at(-1)).toBe('Ø 6 KiB/s');
    expect(distinct.length).toBeLessThanOrEqual(Math.ceil(sent / STATUS_PROGRESS_INTERVAL_MS) + 1);
    expect(distinct.length).toBeLessThan(6);
  }, 20_000);
});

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
