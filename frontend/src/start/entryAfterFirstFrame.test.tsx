import { readFileSync } from 'node:fs';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { SidebarBrand } from '../layout/Sidebar';
import { ENTRY_FALLBACK_MS, startEntryAfterFirstFrame } from './entryAfterFirstFrame';
import { START_MARKS } from './startMarks';

// index.html as the page build writes it before the transform.
const BUILT = `<!doctype html>
<html lang="de">
  <head>
    <title>KAVRIN</title>
    <script type="module" crossorigin src="./assets/index.js"></script>
    <link rel="stylesheet" crossorigin href="./assets/style.css">
  </head>
  <body>
    <div id="root"><div class="app-shell"></div></div>
  </body>
</html>
`;

interface Fakes {
  appended: Array<{ type: string; src: string; crossOrigin: string | null }>;
  frames: Array<() => void>;
  timers: Array<{ run: () => void; ms: number }>;
  marks: string[];
}

// Runs the transformed page's inline script against a document, frames and
// timers that the test drives by hand.
function runLoader(html: string): Fakes {
  const body = /<script>([\s\S]*?)<\/script>/.exec(html)?.[1];
  if (body === undefined) throw new Error('no inline script');
  const fakes: Fakes = { appended: [], frames: [], timers: [], marks: [] };
  const document = {
    createElement: () => ({ type: '', src: '', crossOrigin: null as string | null }),
    head: { appendChild: (node: Fakes['appended'][number]) => fakes.appended.push({ ...node }) },
  };
  const requestAnimationFrame = (run: () => void) => fakes.frames.push(run);
  const setTimeout = (run: () => void, ms: number) => fakes.timers.push({ run, ms });
  const performance = { mark: (name: string) => fakes.marks.push(name) };
  new Function('document', 'requestAnimationFrame', 'setTimeout', 'performance', body)(document, requestAnimationFrame, setTimeout, performance);
  return fakes;
}

describe('the built page starts its script after the first frame', () => {
  it('moves the module script out of the head and starts it once the frame is painted, once', () => {
    const html = startEntryAfterFirstFrame(BUILT);
    expect(html).not.toContain('type="module"');
    expect(html).toContain('<link rel="stylesheet" crossorigin href="./assets/style.css">');
    expect(html.indexOf('<script>')).toBeGreaterThan(html.indexOf('<div id="root">'));
    // Asked for while the frame is painted, as the loader will ask for it.
    const preload = '<link rel="preload" as="script" crossorigin href="./assets/index.js">';
    expect(html.indexOf(preload)).toBeGreaterThan(0);
    expect(html.indexOf(preload)).toBeLessThan(html.indexOf('</head>'));

    const fakes = runLoader(html);
    expect(fakes.appended).toEqual([]);
    expect(fakes.frames).toHaveLength(1);
    fakes.frames[0]();
    // Painted with the frame: the script starts in the task after it.
    expect(fakes.appended).toEqual([]);
    const afterFrame = fakes.timers.find((t) => t.ms === 0)!;
    afterFrame.run();
    expect(fakes.appended).toEqual([{ type: 'module', src: './assets/index.js', crossOrigin: '' }]);
    expect(fakes.marks).toEqual([START_MARKS.scriptRequested]);
    // The fallback for a hidden window does not start it a second time.
    fakes.timers.find((t) => t.ms === ENTRY_FALLBACK_MS)!.run();
    expect(fakes.appended).toHaveLength(1);
    expect(fakes.marks).toHaveLength(1);
  });

  it('starts the script after a while when no frame comes (a hidden window)', () => {
    const fakes = runLoader(startEntryAfterFirstFrame(BUILT));
    fakes.timers.find((t) => t.ms === ENTRY_FALLBACK_MS)!.run();
    expect(fakes.appended.map((s) => s.src)).toEqual(['./assets/index.js']);
  });

  it.each([
    ['no module script', BUILT.replace(/<script type="module"[^>]*><\/script>/, '')],
    ['two module scripts', BUILT.replace('</head>', '<script type="module" src="./assets/other.js"></script></head>')],
  ])('refuses a page with %s', (_name, html) => {
    expect(() => startEntryAfterFirstFrame(html)).toThrow(/exactly one module script/);
  });
});

describe("index.html's first frame", () => {
  const page = readFileSync(new URL('../../index.html', import.meta.url), 'utf8');
  const root = /<div id="root">([\s\S]*?)<\/div>\n/.exec(page)?.[1] ?? '';

  it("is the frame of the script's first frame, with the sidebar's own mark and name", () => {
    // The same boxes as the frame the page draws on Linux (no title bar of
    // its own), so the script's first frame draws over it without a jump.
    expect(root).toBe(
      '<div class="app-shell native-frame"><div class="app-body"><aside class="sidebar">' +
        renderToStaticMarkup(<SidebarBrand />) +
        '</aside><main class="app-main"></main></div></div>',
    );
  });
});
