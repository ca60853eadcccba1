// @vitest-environment happy-dom
// Parts of the page loaded after the start: drawn once their script is
// there, at once when it was loaded before, and a failed load is tried again.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { laterPart, loadLaterParts } from './laterPart';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Greeting({ name }: { name: string }) {
  return <p>Hallo {name}</p>;
}

function scriptWeRelease() {
  let release: (value: typeof Greeting) => void = () => {};
  let fail: (error: Error) => void = () => {};
  let asked = 0;
  const load = () => {
    asked += 1;
    return new Promise<typeof Greeting>((resolve, reject) => {
      release = resolve;
      fail = reject;
    });
  };
  return { load, release: (c: typeof Greeting) => release(c), fail: (e: Error) => fail(e), asked: () => asked };
}

let root: Root | undefined;
function draw(element: React.ReactElement) {
  const host = document.createElement('div');
  document.body.append(host);
  act(() => {
    root = createRoot(host);
    root.render(element);
  });
  return host;
}
afterEach(() => {
  act(() => root?.unmount());
  document.body.innerHTML = '';
});

describe('a part loaded later', () => {
  it('draws nothing until its script is there, then the part with its props', async () => {
    const script = scriptWeRelease();
    const Part = laterPart(script.load);
    const host = draw(<Part name="Welt" />);
    expect(host.textContent).toBe('');
    await act(async () => script.release(Greeting));
    expect(host.textContent).toBe('Hallo Welt');
    expect(script.asked()).toBe(1);
  });

  it('is drawn in its first frame once the later parts were loaded, each script loaded once', async () => {
    const script = scriptWeRelease();
    const Part = laterPart(script.load);
    const loading = loadLaterParts();
    script.release(Greeting);
    await loading;
    const host = draw(<Part name="sofort" />);
    expect(host.textContent).toBe('Hallo sofort');
    await loadLaterParts();
    expect(script.asked()).toBe(1);
  });

  it('loads again when needed next after a failed load', async () => {
    const script = scriptWeRelease();
    const Part = laterPart(script.load);
    const errors: unknown[] = [];
    const original = console.error;
    console.error = (error: unknown) => errors.push(error);
    try {
      draw(<Part name="eins" />);
      await act(async () => script.fail(new Error('gone')));
      expect(errors).toHaveLength(1);
      act(() => root?.unmount());
      const host = draw(<Part name="zwei" />);
      expect(script.asked()).toBe(2);
      await act(async () => script.release(Greeting));
      expect(host.textContent).toBe('Hallo zwei');
    } finally {
      console.error = original;
    }
  });
});
