import { describe, expect, it } from 'vitest';
import { placeTourDialog, type Box } from './placement';
import { keepTourOpen, tourShown, tourTargets } from './tourState';
import { tourTexts } from './tourTexts';

const box = (left: number, top: number, right: number, bottom: number): Box => ({ left, top, right, bottom });
const viewport = { width: 1280, height: 720 };
const dialog = { width: 380, height: 240 };

describe('tour dialog placement', () => {
  it.each([
    ['centred without targets', [], { left: 450, top: 240 }],
    ['right of a sidebar entry, vertically centred on it', [box(12, 100, 228, 140)], { left: 240, top: 12 }],
    ['right of the union of two entries', [box(12, 300, 228, 340), box(12, 380, 228, 420)], { left: 240, top: 240 }],
    ['below a wide box', [box(0, 50, 1200, 200)], { left: 410, top: 212 }],
    ['above a wide box near the bottom', [box(0, 500, 1200, 700)], { left: 410, top: 248 }],
    ['left of a box at the right edge', [box(900, 0, 1280, 720)], { left: 508, top: 240 }],
    ['at the top edge when there is more room above', [box(0, 250, 1280, 710)], { left: 450, top: 12 }],
    ['at the bottom edge when there is more room below', [box(0, 10, 1280, 470)], { left: 450, top: 468 }],
  ])('%s', (_name, targets, expected) => {
    expect(placeTourDialog(viewport, dialog, targets)).toEqual(expected);
  });

  it('keeps the margin of 12 when the window is smaller than the dialog', () => {
    expect(placeTourDialog({ width: 300, height: 200 }, dialog, [])).toEqual({ left: 12, top: 12 });
    expect(placeTourDialog({ width: 300, height: 200 }, dialog, [box(0, 0, 50, 50)])).toEqual({ left: 12, top: 12 });
  });
});

describe('when the tour shows', () => {
  it.each([
    ['pending on the start page', 'start', false, 'pending', {}, true],
    ['pending on another page', 'queue', false, 'pending', {}, false],
    ['finished', 'start', false, 'completed', {}, false],
    ['older state without status', 'start', false, undefined, {}, false],
    ['opened on request after finishing', 'start', true, 'skipped', {}, true],
    ['hidden by the update dialog', 'start', false, 'pending', { updateDialog: true }, false],
    ['hidden while an analysis runs', 'start', true, 'completed', { analysisRunning: true }, false],
  ] as const)('%s', (_name, page, open, status, blockers, shown) => {
    expect(tourShown(page, open, status, blockers)).toBe(shown);
  });

  it('a tour opened on request closes for good when blocked or when the page changes', () => {
    expect(keepTourOpen('start', true, {})).toBe(true);
    expect(keepTourOpen('start', true, { confirmDialog: true })).toBe(false);
    expect(keepTourOpen('support', true, {})).toBe(false);
  });
});

describe('what each step points at', () => {
  const onPage =
    (...marks: string[]) =>
    (m: string) =>
      marks.includes(m);
  it.each([
    ['step 1 without a folder', 0, '', 'unknown', onPage('library-folder', 'library-card'), ['library-folder']],
    ['step 1 with an invalid folder', 0, '/gone', 'invalid', onPage('library-folder', 'library-card'), ['library-folder']],
    ['step 1 with a usable folder', 0, '/m', 'found', onPage('library-card'), ['library-card']],
    ['step 1 when the setup notice is not on the page', 0, '', 'missing', onPage('library-card'), ['library-card']],
    ['step 2 without the quick download', 1, '/m', 'found', onPage(), []],
    ['step 3 falls back to the navigation', 2, '/m', 'found', onPage('download'), ['download']],
    ['step 3 prefers the adjust action', 2, '/m', 'found', onPage('adjust', 'download'), ['adjust']],
    ['step 4', 3, '/m', 'found', onPage('queue', 'library'), ['queue', 'library']],
  ])('%s', (_name, step, folder, state, present, expected) => {
    expect(tourTargets(step, folder, state, present)).toEqual(expected);
  });
});

describe('tour texts', () => {
  it('picks German or English by the page language', () => {
    expect([tourTexts('de').progress(2, 4), tourTexts('en').progress(2, 4), tourTexts('fr').finish]).toEqual([
      'Schritt 2 von 4',
      'Step 2 of 4',
      'Tour abschließen',
    ]);
    expect(tourTexts('en').steps.map((s) => s.heading)).toEqual(['Set your library folder', 'Quick download', 'Adjust details', 'Queue and Library']);
  });
});
