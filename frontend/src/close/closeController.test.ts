import { afterEach, describe, expect, it } from 'vitest';
import { installFakeRuntime, removeFakeRuntime } from '../testing/fakeRuntime';
import { QueueStore } from '../queue/queueStore';
import { CloseController, closePromptOf } from './closeController';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('close prompts', () => {
  afterEach(() => removeFakeRuntime());

  it.each([
    [{ id: 'close-3', kind: 'confirm', saveQueue: true }, { id: 'close-3', kind: 'confirm', saveQueue: true }],
    ['{"id":"close-4","kind":"error","saveQueue":"yes"}', { id: 'close-4', kind: 'error' }],
    [{ id: 'close-x', kind: 'confirm' }, null],
    [{ id: 'close-5', kind: 'pausing' }, null],
    ['not json', null],
    [null, null],
  ])('reads %j as %j', (payload, want) => {
    expect(closePromptOf(payload)).toEqual(want);
  });

  it('holds the launches while closing, sends the answer once, and refuses a second while sending', async () => {
    const answers: unknown[][] = [];
    let release: (taken: boolean) => void = () => {};
    installFakeRuntime({
      RespondToDownloadClose: (...args: unknown[]) => {
        answers.push(args);
        return new Promise<boolean>((resolve) => (release = resolve));
      },
    });
    const queue = new QueueStore();
    const closer = new CloseController(queue);
    closer.handleState(true);
    expect(queue.launchesAllowed()).toBe(false);
    expect(closer.snapshot()).toMatchObject({ closing: true, prompt: { id: '' } });
    closer.handlePrompt({ id: 'close-1', kind: 'confirm' });
    closer.answer(true);
    closer.answer(false);
    expect(answers).toEqual([['close-1', true]]);
    release(false);
    await settle();
    expect(closer.snapshot()).toMatchObject({ sending: false, failed: true });
    closer.handlePrompt({ id: 'close-2', kind: 'error' });
    closer.answer(true); // an error prompt is always answered no
    expect(answers[1]).toEqual(['close-2', false]);
    closer.handleState(false);
    expect(closer.snapshot().closing).toBe(false);
    expect(queue.launchesAllowed()).toBe(true);
  });

  it('answers a snapshot prompt with no, as this page keeps no saved queue open', async () => {
    const fake = installFakeRuntime({ RespondToDownloadClose: () => true });
    const closer = new CloseController(new QueueStore());
    closer.handlePrompt({ id: 'close-7', kind: 'snapshot' });
    await settle();
    expect(fake.callsOf('RespondToDownloadClose')).toEqual([['close-7', false]]);
  });
});
