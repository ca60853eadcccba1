// A long list of rows of one fixed height that mounts only the rows near
// the visible part of the page's scrolling area; a short list renders as it
// is. The page keeps one scrollbar (its own), the list just reserves its
// full height.
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';

/** Lists up to this many rows render whole. */
export const VIRTUAL_THRESHOLD = 60;
const OVERSCAN = 8;
/** Rows mounted before the first measurement (and where nothing can be measured). */
const INITIAL_ROWS = 30;

function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return p;
  }
  return null;
}

export function VirtualRows<T>({
  items,
  rowHeight,
  render,
  className,
  role,
}: {
  items: readonly T[];
  rowHeight: number;
  render(item: T, index: number): ReactNode;
  className?: string;
  role?: string;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const virtual = items.length > VIRTUAL_THRESHOLD;
  const [range, setRange] = useState({ start: 0, end: INITIAL_ROWS });

  useLayoutEffect(() => {
    if (!virtual) return;
    const el = ref.current;
    if (!el) return;
    const scroller = scrollParent(el);
    const measure = () => {
      const view = scroller ? scroller.getBoundingClientRect() : { top: 0, height: window.innerHeight };
      const top = el.getBoundingClientRect().top - view.top;
      const height = view.height || INITIAL_ROWS * rowHeight;
      const start = Math.max(0, Math.floor(-top / rowHeight) - OVERSCAN);
      const end = Math.min(items.length, Math.max(start + 1, Math.ceil((height - top) / rowHeight) + OVERSCAN));
      setRange((prev) => (prev.start === start && prev.end === end ? prev : { start, end }));
    };
    measure();
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener('scroll', measure, { passive: true });
    window.addEventListener('resize', measure);
    return () => {
      target.removeEventListener('scroll', measure);
      window.removeEventListener('resize', measure);
    };
  }, [virtual, items.length, rowHeight]);

  if (!virtual)
    return (
      <div className={className} role={role}>
        {items.map((item, i) => render(item, i))}
      </div>
    );
  const start = Math.min(range.start, items.length);
  const end = Math.min(Math.max(range.end, start), items.length);
  return (
    <div ref={ref} className={className} role={role} style={{ position: 'relative', height: items.length * rowHeight }}>
      <div style={{ position: 'absolute', left: 0, right: 0, top: start * rowHeight }}>
        {items.slice(start, end).map((item, i) => render(item, start + i))}
      </div>
    </div>
  );
}
