// A long list of rows of one fixed height that mounts only the rows near the
// visible part. By default the list lies in the page's scrolling area: the
// page keeps one scrollbar (its own), the list reserves its full height, and
// a short list renders as it is. With `scrollBox` the list is a scroll box of
// its own (the library's ten thousand files), reporting its width so a grid
// can pack several tiles per row.
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';

/** Lists up to this many rows render whole in the page's scrolling area. */
export const VIRTUAL_THRESHOLD = 60;
/** Rows mounted beyond each end of the visible part: more in the page, whose scrolling is not throttled. */
const OVERSCAN = 8;
const BOX_OVERSCAN = 4;
/** Rows mounted where nothing can be measured. */
const INITIAL_ROWS = 30;
/** The height of a scroll box that cannot be measured. */
const BOX_HEIGHT = 600;

function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return p;
  }
  return null;
}

export function VirtualRows({
  count,
  rowHeight,
  render,
  className = '',
  role,
  testId,
  scrollBox = false,
  onScroll,
  onWidth,
}: {
  count: number;
  rowHeight: number;
  render(index: number): ReactNode;
  className?: string;
  role?: string;
  testId?: string;
  scrollBox?: boolean;
  onScroll?(): void;
  onWidth?(width: number): void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const virtual = scrollBox || count > VIRTUAL_THRESHOLD;
  const overscan = scrollBox ? BOX_OVERSCAN : OVERSCAN;
  // A list in the page mounts no row before its first measurement, which
  // comes before the first paint: rows mounted on a guess and dropped at
  // once cost a long queue's groups (each a list) work and memory for nothing.
  const [range, setRange] = useState(() => ({ start: 0, end: scrollBox ? Math.ceil(BOX_HEIGHT / rowHeight) + overscan : 0 }));
  const callbacks = useRef({ onScroll, onWidth });
  callbacks.current = { onScroll, onWidth };

  useLayoutEffect(() => {
    const el = ref.current;
    if (!virtual || !el) return;
    const scroller = scrollBox ? el : scrollParent(el);
    let frame = 0;
    const measure = () => {
      let top: number;
      let height: number;
      if (scrollBox) {
        callbacks.current.onWidth?.(el.clientWidth);
        top = el.scrollTop;
        height = el.clientHeight || BOX_HEIGHT;
      } else {
        const view = scroller ? scroller.getBoundingClientRect() : { top: 0, height: window.innerHeight };
        top = view.top - el.getBoundingClientRect().top;
        height = view.height || INITIAL_ROWS * rowHeight;
      }
      const start = Math.max(0, Math.floor(top / rowHeight) - overscan);
      const end = Math.min(count, Math.max(start + 1, Math.ceil((top + height) / rowHeight) + overscan));
      setRange((prev) => (prev.start === start && prev.end === end ? prev : { start, end }));
    };
    // A scroll box draws at the next frame, however many scroll events come before it.
    const onScrolled = () => {
      if (!scrollBox) return measure();
      callbacks.current.onScroll?.();
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(measure);
    };
    measure();
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener('scroll', onScrolled, { passive: true });
    const observer = scrollBox && typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    if (observer) observer.observe(el);
    else window.addEventListener('resize', measure);
    return () => {
      cancelAnimationFrame(frame);
      target.removeEventListener('scroll', onScrolled);
      observer?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [virtual, scrollBox, overscan, count, rowHeight]);

  // A short list is as high as its rows too, which lets a list's style
  // contain its size (what a row changes is then laid out within it).
  if (!virtual)
    return (
      <div className={className} role={role} data-testid={testId} style={{ height: count * rowHeight }}>
        {Array.from({ length: count }, (_, i) => render(i))}
      </div>
    );
  const start = Math.min(range.start, count);
  const end = Math.min(Math.max(range.end, start), count);
  const rows: ReactNode[] = [];
  for (let i = start; i < end; i += 1) {
    rows.push(
      scrollBox ? (
        <div key={i} className="virtual-row" style={{ position: 'absolute', top: i * rowHeight, left: 0, right: 0, height: rowHeight }}>
          {render(i)}
        </div>
      ) : (
        render(i)
      ),
    );
  }
  return scrollBox ? (
    <div ref={ref} className={`virtual-box ${className}`} role={role} data-testid={testId}>
      <div style={{ position: 'relative', height: count * rowHeight }}>{rows}</div>
    </div>
  ) : (
    <div ref={ref} className={className} role={role} data-testid={testId} style={{ position: 'relative', height: count * rowHeight }}>
      <div style={{ position: 'absolute', left: 0, right: 0, top: start * rowHeight }}>{rows}</div>
    </div>
  );
}
