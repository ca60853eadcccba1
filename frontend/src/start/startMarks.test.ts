// The wait for the start page's paint: once, after the frame and the task
// that follows it, or after the fallback when a hidden window gets no frame.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { afterNextPaint } from './startMarks';

let frames: Array<() => void> = [];
beforeEach(() => {
  vi.useFakeTimers();
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (run: () => void) => frames.push(run));
  vi.stubGlobal('cancelAnimationFrame', (id: number) => {
    frames[id - 1] = () => {};
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('after the next paint', () => {
  it.each([
    ['the frame comes first', true],
    ['no frame comes (a hidden window)', false],
  ])('runs once when %s', (_name, framed) => {
    const then = vi.fn();
    afterNextPaint(then, 300);
    vi.advanceTimersByTime(10);
    expect(then).not.toHaveBeenCalled();
    if (framed) {
      frames[0]();
      expect(then).not.toHaveBeenCalled();
      vi.advanceTimersByTime(0);
      expect(then).toHaveBeenCalledTimes(1);
    }
    vi.advanceTimersByTime(300);
    frames[0]?.();
    vi.advanceTimersByTime(300);
    expect(then).toHaveBeenCalledTimes(1);
  });

  it('runs nothing once cancelled, neither after the frame nor after the fallback', () => {
    const then = vi.fn();
    const cancel = afterNextPaint(then, 300);
    cancel();
    frames[0]();
    vi.advanceTimersByTime(1000);
    expect(then).not.toHaveBeenCalled();
  });

  it('waits for a frame however long without a fallback', () => {
    const then = vi.fn();
    afterNextPaint(then);
    vi.advanceTimersByTime(60_000);
    expect(then).not.toHaveBeenCalled();
    frames[0]();
    vi.advanceTimersByTime(0);
    expect(then).toHaveBeenCalledTimes(1);
  });
});
