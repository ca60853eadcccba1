import { afterEach, describe, expect, it } from 'vitest';
import { QueueStore } from '../queue/queueStore';
import { installFakeRuntime, removeFakeRuntime } from '../testing/fakeRuntime';
import { FrameController } from './frameController';
import { buildInitialState } from './storedState';

function controller() {
  const frame = new FrameController(buildInitialState(null, 'linux', 'de'), 'linux', new QueueStore());
  let changes = 0;
  frame.subscribe(() => (changes += 1));
  return { frame, changes: () => changes };
}

afterEach(() => removeFakeRuntime());

describe('frame controller', () => {
  it('applies a patch at once; a status alone goes to the status line and changes no state', () => {
    const { frame, changes } = controller();
    frame.updateUi({ statusText: 'Nur der Status' });
    expect([frame.statusLine.get(), changes()]).toEqual(['Nur der Status', 0]);
    frame.updateUi((ui) => ({ globalSearch: `${ui.globalSearch}x`, statusText: 'Suche' }));
    frame.updateUi((ui) => ({ globalSearch: `${ui.globalSearch}y` }));
    expect([frame.readUi().globalSearch, frame.statusLine.get(), changes()]).toEqual(['xy', 'Suche', 2]);
  });

  it('drops the answer of a folder check once another library folder was chosen', async () => {
    const answers: Array<(v: unknown) => void> = [];
    installFakeRuntime({ CheckLibraryFolder: () => new Promise((resolve) => answers.push(resolve)) });
    const { frame } = controller();
    frame.updateUi({ libraryFolder: '/alt' });
    const old = frame.checkLibraryFolderFor('/alt', true);
    frame.updateUi({ libraryFolder: '/neu' });
    const current = frame.checkLibraryFolderFor('/neu', true);
    answers[1]({ state: 'found', label: 'Gefunden' });
    await current;
    answers[0]({ state: 'invalid', label: 'Pfad ungültig' });
    await old;
    expect(frame.snapshot().libraryFolderState).toEqual({ state: 'found', label: 'Gefunden' });
  });

  it('opens the tour only when nothing blocks it and closes it when a dialog opens', () => {
    const { frame } = controller();
    frame.updateUi({ page: 'settings' });
    frame.setTourBlocker('analysisRunning', true);
    frame.startQuickTour();
    expect([frame.snapshot().tourOpen, frame.readUi().page]).toEqual([false, 'settings']);
    frame.setTourBlocker('analysisRunning', false);
    frame.startQuickTour();
    expect([frame.snapshot().tourOpen, frame.readUi().page]).toEqual([true, 'start']);
    frame.setTourBlocker('updateDialog', true);
    expect(frame.snapshot().tourOpen).toBe(false);
  });
});
