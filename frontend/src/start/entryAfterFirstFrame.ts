// The built index.html starts the page's script only after the engine has
// painted the frame that index.html draws itself (see #root there): fetching,
// parsing and running the script and drawing the start page take a few
// hundred milliseconds, and a script in the document's head holds the first
// paint until all of that is done, so the window stayed empty meanwhile.
// The script is still asked for at once, as a preload in the head: the
// window's other processes hand it over while the frame is painted, and
// once the frame is there only parsing and running it remain. A preload
// holds no paint and runs nothing.

import { START_MARKS } from './startMarks';

// A hidden window gets no animation frames; the script then starts after
// this time anyway, so the page always comes up and answers the window.
export const ENTRY_FALLBACK_MS = 300;

const MODULE_SCRIPT = /<script type="module"([^>]*?)\ssrc="([^"]+)"([^>]*)><\/script>\s*/g;

function loader(src: string, crossOrigin: boolean): string {
  const cors = crossOrigin ? "s.crossOrigin='';" : '';
  return (
    '<script>(function(){var started=false;function start(){if(started)return;started=true;' +
    `var s=document.createElement('script');s.type='module';${cors}s.src=${JSON.stringify(src)};` +
    `document.head.appendChild(s);try{performance.mark(${JSON.stringify(START_MARKS.scriptRequested)});}catch(e){}}` +
    `requestAnimationFrame(function(){setTimeout(start,0);});setTimeout(start,${ENTRY_FALLBACK_MS});})();</script>`
  );
}

/**
 * Takes the built page's one module script out of the document, asks for it
 * as a preload in the head and starts it from the end of the body once the
 * first frame is painted. Throws when
 * the page does not have exactly one module script, so that a changed build
 * cannot quietly bring back the empty window or lose the script.
 */
export function startEntryAfterFirstFrame(html: string): string {
  const found = [...html.matchAll(MODULE_SCRIPT)];
  if (found.length !== 1) {
    throw new Error(`index.html: expected exactly one module script, found ${found.length}`);
  }
  const [tag, before, src, after] = found[0];
  if (!html.includes('</body>')) throw new Error('index.html: no </body> to start the script from');
  if (!html.includes('</head>')) throw new Error('index.html: no </head> to ask for the script from');
  const crossOrigin = /\scrossorigin\b/.test(before + after);
  // The same request the loader makes (a script, with the same CORS mode),
  // so that the engine hands the preloaded answer to it.
  const preload = `<link rel="preload" as="script"${crossOrigin ? ' crossorigin' : ''} href="${src}">`;
  return html
    .replace(tag, '')
    .replace('</head>', `  ${preload}\n  </head>`)
    .replace('</body>', `  ${loader(src, crossOrigin)}\n  </body>`);
}
