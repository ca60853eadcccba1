// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startDomTranslation } from './domTranslator';

// MutationObserver callbacks run as microtasks; a macrotask lets them all
// (and the notifications caused by the translator's own writes) finish.
const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

let stop: () => void = () => {};

function mount(html: string): HTMLElement {
  document.body.innerHTML = `<div id="root">${html}</div>`;
  return document.getElementById('root') as HTMLElement;
}

function text(selector: string): string | null {
  return document.querySelector(selector)?.textContent ?? null;
}

beforeEach(() => {
  stop = () => {};
});

afterEach(() => {
  stop();
  document.body.innerHTML = '';
});

describe('first pass over the page', () => {
  it('translates texts and the three attributes, keeping white space', () => {
    mount(`
      <nav><a id="home" title="Startseite">  Startseite  </a></nav>
      <button id="close" aria-label="Fenster schliessen">Schliessen</button>
      <input id="search" placeholder="Suchen in Bibliothek &amp; Warteschleife" value="Schließen">
      <p id="status">Komponentenprüfung fehlgeschlagen: Ungültiger Download-Tempordner.</p>`);
    stop = startDomTranslation('en');
    expect(text('#home')).toBe('  Home  ');
    expect(document.getElementById('home')?.getAttribute('title')).toBe('Home');
    expect(text('#close')).toBe('Close');
    expect(document.getElementById('close')?.getAttribute('aria-label')).toBe('Close window');
    expect(document.getElementById('search')?.getAttribute('placeholder')).toBe('Search library & queue');
    expect((document.getElementById('search') as HTMLInputElement).value).toBe('Schließen');
    expect(text('#status')).toBe('Component check failed: Invalid download staging folder.');
  });

  it('leaves text areas, code, pre, scripts and styles alone but translates their attributes', () => {
    mount(`
      <textarea id="ta" placeholder="Nachricht">Schließen</textarea>
      <pre id="pre" title="Vorschau">Schließen</pre>
      <code id="code">Startseite</code>
      <script id="script">"Startseite"</script>
      <style id="style">/* Startseite */</style>`);
    stop = startDomTranslation('en');
    expect([text('#ta'), text('#pre'), text('#code'), text('#script'), text('#style')]).toEqual([
      'Schließen',
      'Schließen',
      'Startseite',
      '"Startseite"',
      '/* Startseite */',
    ]);
    expect(document.getElementById('ta')?.getAttribute('placeholder')).toBe('Message');
    expect(document.getElementById('pre')?.getAttribute('title')).toBe('Preview');
  });

  it('does nothing without a root element', () => {
    document.body.innerHTML = '<p id="outside">Startseite</p>';
    stop = startDomTranslation('en');
    expect(text('#outside')).toBe('Startseite');
  });
});

describe("users' own data", () => {
  it('is never rewritten inside a marked subtree, attributes included', async () => {
    const root = mount(`
      <ul>
        <li><span id="t1" data-no-i18n title="Schließen">Schließen</span> <em id="label">Fertig</em></li>
        <li data-no-i18n><b id="t2" aria-label="Startseite">Startseite</b></li>
      </ul>`);
    stop = startDomTranslation('en');
    expect([text('#t1'), text('#t2'), text('#label')]).toEqual(['Schließen', 'Startseite', 'Done']);
    expect(document.getElementById('t1')?.getAttribute('title')).toBe('Schließen');
    expect(document.getElementById('t2')?.getAttribute('aria-label')).toBe('Startseite');

    // a video called "Close" added while English is shown, then German chosen
    const row = document.createElement('li');
    row.innerHTML = '<span id="t3" data-no-i18n title="Close">Close</span>';
    root.querySelector('ul')?.append(row);
    await settle();
    stop();
    stop = startDomTranslation('de');
    expect(text('#t3')).toBe('Close');
    expect(document.getElementById('t3')?.getAttribute('title')).toBe('Close');
    expect(text('#label')).toBe('Fertig');
  });
});

describe('watching the page', () => {
  it('translates added elements, added text, changed text and changed attributes', async () => {
    const root = mount('<p id="status">Bereit</p><button id="btn" title="Prüfen">x</button>');
    stop = startDomTranslation('en');
    const added = document.createElement('section');
    added.innerHTML = '<h2 title="Vorlagen">Vorlagen</h2><pre>Vorlagen</pre><input placeholder="Neuer Name">';
    root.append(added);
    root.append(document.createTextNode(' Bibliothek '));
    (document.getElementById('status')?.firstChild as Text).data = '  Bibliothek aktualisiert.';
    document.getElementById('btn')?.setAttribute('title', 'Löschen');
    await settle();
    expect(added.querySelector('h2')?.textContent).toBe('Presets');
    expect(added.querySelector('h2')?.getAttribute('title')).toBe('Presets');
    expect(added.querySelector('pre')?.textContent).toBe('Vorlagen');
    expect(added.querySelector('input')?.getAttribute('placeholder')).toBe('New name');
    expect(root.lastChild?.textContent).toBe(' Library ');
    expect(text('#status')).toBe('  Library refreshed.');
    expect(document.getElementById('btn')?.getAttribute('title')).toBe('Delete');
  });

  it('does not translate its own output a second time', async () => {
    // a file name that the German-to-English chain would change if it ran again
    mount('<p id="status">Datei gelöscht: Die beste Show.mp4</p>');
    stop = startDomTranslation('en');
    await settle();
    expect(text('#status')).toBe('File deleted: Die beste Show.mp4');
    (document.getElementById('status')?.firstChild as Text).data = 'File deleted: Die beste Show.mp4';
    await settle();
    expect(text('#status')).toBe('File deleted: Die beste Show.mp4');
  });

  it('stops when asked', async () => {
    const root = mount('<p>Start</p>');
    stop = startDomTranslation('en');
    stop();
    const late = document.createElement('p');
    late.textContent = 'Startseite';
    root.append(late);
    await settle();
    expect(late.textContent).toBe('Startseite');
  });
});

describe('switching back to German', () => {
  it('restores translated texts exactly and translates remaining English', async () => {
    mount(`
      <p id="a">Schliessen</p>
      <p id="b">Datei gelöscht: Die beste Show.mp4</p>
      <p id="c">Close</p>
      <p id="d">Checking components...</p>
      <p id="e" title="Fenster schliessen">Fertig</p>`);
    stop = startDomTranslation('en');
    await settle();
    expect([text('#a'), text('#b'), text('#c')]).toEqual(['Close', 'File deleted: Die beste Show.mp4', 'Close']);
    stop();
    stop = startDomTranslation('de');
    await settle();
    expect([text('#a'), text('#b'), text('#c'), text('#d'), text('#e')]).toEqual([
      'Schliessen',
      'Datei gelöscht: Die beste Show.mp4',
      'Schließen',
      'Komponenten werden geprüft …',
      'Fertig',
    ]);
    expect(document.getElementById('e')?.getAttribute('title')).toBe('Fenster schliessen');
  });

  it('translates a text the page replaced after the switch from its new content', async () => {
    mount('<p id="a">Fertig</p>');
    stop = startDomTranslation('en');
    const node = document.getElementById('a')?.firstChild as Text;
    expect(node.data).toBe('Done');
    node.data = 'Pausiert';
    await settle();
    expect(node.data).toBe('Paused');
    stop();
    stop = startDomTranslation('de');
    expect(node.data).toBe('Pausiert');
  });
});
