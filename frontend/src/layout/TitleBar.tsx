import { useCallback, useEffect, useState } from 'react';
import { runtime } from '../bridge/runtime';

/**
 * The page's own title bar where the system does not draw one: brand text,
 * minimise, maximise/restore and close. Window calls that fail are ignored.
 */
export function TitleBar() {
  const [maximised, setMaximised] = useState(false);

  const readMaximised = useCallback(() => {
    const win = runtime()?.window;
    if (!win) return;
    Promise.resolve()
      .then(() => win.isMaximised())
      .then(
        (value) => setMaximised(value === true),
        () => {},
      );
  }, []);

  useEffect(() => {
    readMaximised();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onResize = () => {
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(readMaximised, 80);
    };
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('resize', onResize);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [readMaximised]);

  const safely = (fn: () => void) => {
    try {
      fn();
    } catch {
      // The window shell may refuse; the page carries on.
    }
  };
  const toggle = () => {
    safely(() => runtime()?.window.toggleMaximise());
    setTimeout(readMaximised, 140);
  };

  return (
    <div
      className="title-bar"
      onDoubleClick={(e) => {
        if (!(e.target as HTMLElement).closest('button')) toggle();
      }}
    >
      <span className="title-bar-brand">KAVRIN</span>
      <div className="title-bar-buttons">
        <button
          type="button"
          className="title-bar-button"
          aria-label="Fenster minimieren"
          title="Minimieren"
          onClick={() => safely(() => runtime()?.window.minimise())}
        >
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <path d="M1 5h8" stroke="currentColor" strokeWidth="1.2" />
          </svg>
        </button>
        <button
          type="button"
          className="title-bar-button"
          aria-label={maximised ? 'Fenster wiederherstellen' : 'Fenster maximieren'}
          title={maximised ? 'Wiederherstellen' : 'Maximieren'}
          onClick={toggle}
        >
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <rect x="1.5" y="1.5" width="7" height="7" fill="none" stroke="currentColor" strokeWidth="1.2" />
          </svg>
        </button>
        <button
          type="button"
          className="title-bar-button close"
          aria-label="Fenster schliessen"
          title="Schliessen"
          onClick={() => safely(() => runtime()?.window.quit())}
        >
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <path d="M1.5 1.5l7 7M8.5 1.5l-7 7" stroke="currentColor" strokeWidth="1.2" />
          </svg>
        </button>
      </div>
    </div>
  );
}
