// A scroll box that draws only the rows in view (plus a few above and
// below), so a library of ten thousand files scrolls as smoothly as one of
// ten. Rows have one fixed height; the grid packs several tiles per row.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';

const OVERSCAN = 4;

export function VirtualRows({
  count,
  rowHeight,
  render,
  onScroll,
  className,
  testId,
  onWidth,
}: {
  count: number;
  rowHeight: number;
  render(index: number): ReactNode;
  onScroll?(): void;
  className?: string;
  testId?: string;
  onWidth?(width: number): void;
}) {
  const boxRef = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(600);
  const frame = useRef(0);
  const widthRef = useRef(onWidth);
  widthRef.current = onWidth;

  useLayoutEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    const measure = () => {
      setHeight(box.clientHeight || 600);
      widthRef.current?.(box.clientWidth);
    };
    measure();
    if (typeof ResizeObserver === 'undefined') {
      window.addEventListener('resize', measure);
      return () => window.removeEventListener('resize', measure);
    }
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    return () => observer.disconnect();
  }, []);

  useEffect(() => () => cancelAnimationFrame(frame.current), []);

  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN);
  const last = Math.min(count, Math.ceil((scrollTop + height) / rowHeight) + OVERSCAN);
  const rows: ReactNode[] = [];
  for (let i = first; i < last; i += 1) {
    rows.push(
      <div key={i} className="virtual-row" style={{ position: 'absolute', top: i * rowHeight, left: 0, right: 0, height: rowHeight }}>
        {render(i)}
      </div>,
    );
  }

  return (
    <div
      ref={boxRef}
      className={`virtual-box${className ? ` ${className}` : ''}`}
      data-testid={testId}
      onScroll={(event) => {
        const top = event.currentTarget.scrollTop;
        onScroll?.();
        cancelAnimationFrame(frame.current);
        frame.current = requestAnimationFrame(() => setScrollTop(top));
      }}
    >
      <div style={{ position: 'relative', height: count * rowHeight }}>{rows}</div>
    </div>
  );
}
