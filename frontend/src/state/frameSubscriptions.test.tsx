// @vitest-environment happy-dom
import { act, Profiler, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { LibraryPage } from '../library/LibraryPage';
import { QueueStore } from '../queue/queueStore';
import { installFakeRuntime, removeFakeRuntime } from '../testing/fakeRuntime';
import { UpdateLine } from '../update/UpdateLine';
import { FrameContext } from './FrameContext';
import { FrameController } from './frameController';
import { buildInitialState } from './storedState';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | undefined;

afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  document.body.innerHTML = '';
  removeFakeRuntime();
});

/** Mounts two views of the frame and counts how often each renders. */
function mountViews() {
  installFakeRuntime({});
  const frame = new FrameController(buildInitialState(null, 'linux', 'de'), 'linux', new QueueStore());
  frame.updateUi({ page: 'library', quickTourStatus: 'skipped' });
  const renders = { library: 0, versionLine: 0 };
  const counted = (id: keyof typeof renders, view: ReactNode) => (
    <Profiler id={id} onRender={() => (renders[id] += 1)}>
      {view}
    </Profiler>
  );
  const host = document.createElement('div');
  document.body.append(host);
  act(() => {
    root = createRoot(host);
    root.render(
      <FrameContext value={frame}>
        {counted('library', <LibraryPage />)}
        {counted('versionLine', <UpdateLine />)}
      </FrameContext>,
    );
  });
  return { frame, renders };
}

describe('views of the frame', () => {
  it('render again only when a part they show changes', () => {
    const { frame, renders } = mountViews();
    const cases: Array<[string, () => void, { library: number; versionLine: number }]> = [
      ['a typed link', () => frame.updateUi({ downloadUrl: 'https://example.test/v' }), { library: 0, versionLine: 0 }],
      ['a status text', () => frame.setStatusText('Bereit.'), { library: 0, versionLine: 0 }],
      ['another preset list', () => frame.updatePresets((list) => [...list]), { library: 0, versionLine: 0 }],
      ['the library sort', () => frame.updateUi({ librarySort: 'title' }), { library: 1, versionLine: 0 }],
      ['the library list', () => frame.library.replaceItems([]), { library: 1, versionLine: 0 }],
    ];
    for (const [what, change, expected] of cases) {
      renders.library = 0;
      renders.versionLine = 0;
      act(change);
      expect({ what, ...renders }).toEqual({ what, ...expected });
    }
  });
});
