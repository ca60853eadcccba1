// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installSelectAllRule } from './selectAll';

describe('Ctrl+A', () => {
  let remove: () => void = () => {};
  beforeEach(() => {
    document.body.innerHTML = `
      <nav><button id="menu">Warteschleife</button></nav>
      <input id="link" value="https://example.com/a">
      <input id="check" type="checkbox">
      <textarea id="note">Zeile</textarea>
      <div id="editor" contenteditable="true">frei</div>
      <p id="label">Download abgeschlossen</p>
      <pre id="details">write /media/stick/.Trash-0/info/a.trashinfo: No space left on device</pre>`;
    document.getSelection()?.removeAllRanges();
    remove = installSelectAllRule(document);
  });
  afterEach(() => remove());

  const press = (target: Element, init: KeyboardEventInit = { ctrlKey: true }) => {
    const event = new KeyboardEvent('keydown', { key: 'a', bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(event);
    return event;
  };
  const byId = (id: string) => document.getElementById(id)!;

  it.each([
    ['a text field', 'link', false],
    ['a text area', 'note', false],
    ['an editable block', 'editor', false],
    ['a button', 'menu', true],
    ['a check box', 'check', true],
    ['the page itself', 'label', true],
  ])('in %s is %s', (_name, id, blocked) => {
    expect(press(byId(id)).defaultPrevented).toBe(blocked);
    expect(document.getSelection()?.toString() ?? '').toBe('');
  });

  it('selects the details block the user reads, and nothing around it', () => {
    const details = byId('details');
    document.getSelection()?.collapse(details.firstChild!, 3);
    expect(press(document.body).defaultPrevented).toBe(true);
    expect(document.getSelection()?.toString()).toBe(details.textContent);
  });

  it('works with Cmd as with Ctrl, and leaves Ctrl+Shift+A alone', () => {
    expect(press(byId('menu'), { metaKey: true }).defaultPrevented).toBe(true);
    expect(press(byId('menu'), { ctrlKey: true, shiftKey: true }).defaultPrevented).toBe(false);
  });
});
