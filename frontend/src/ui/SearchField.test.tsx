// @vitest-environment happy-dom
// The search field's own text is what the user typed, whatever the page
// hands back meanwhile; a search changed from elsewhere reaches the field.
import { act, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { SearchField } from './SearchField';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function type(field: HTMLInputElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  setter.call(field, text);
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('the search field', () => {
  it('keeps every typed key while the page answers late, and takes a search set from elsewhere', () => {
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    let setShown: (text: string) => void = () => {};
    const handed: string[] = [];
    // A page that shows back a search of its own choosing (here: what it
    // got one key ago, as a slow page's late render does).
    function Page() {
      const [shown, set] = useState('');
      setShown = set;
      return <SearchField aria-label="Suche" value={shown} onSearch={(text) => handed.push(text)} />;
    }
    act(() => root.render(<Page />));
    const field = host.querySelector('input')!;
    act(() => type(field, '0'));
    act(() => type(field, '09'));
    act(() => setShown('0'));
    expect(field.value).toBe('09');
    act(() => type(field, '099'));
    act(() => setShown('09'));
    act(() => type(field, '0999'));
    expect(field.value).toBe('0999');
    expect(handed).toEqual(['0', '09', '099', '0999']);
    // Cleared from elsewhere (a link to the page with no search).
    act(() => setShown(''));
    expect(field.value).toBe('');
    act(() => root.unmount());
    host.remove();
  });
});
