// A part of the page whose code is its own script, loaded when it is first
// drawn or, earlier, when the page asks for all such parts once its first
// frame is painted: the start then parses and runs only what the start page
// shows, and a page opened from the menu is drawn at once because its
// script is already there. Served from memory by the window, so loading a
// part costs no download, only parsing what it holds.
import { createElement, useEffect, useState, type ComponentType, type ReactElement } from 'react';

export interface LaterPart<P extends object> {
  (props: P): ReactElement | null;
  /** Loads the part's script; settles when it can be drawn at once. */
  load(): Promise<void>;
}

const registered: Array<() => Promise<void>> = [];

export function laterPart<P extends object>(loadScript: () => Promise<ComponentType<P>>): LaterPart<P> {
  let loaded: ComponentType<P> | undefined;
  let loading: Promise<void> | undefined;
  const load = () => {
    loading ??= loadScript().then(
      (component) => {
        loaded = component;
      },
      (error: unknown) => {
        // A failed load is tried again the next time the part is needed.
        loading = undefined;
        throw error;
      },
    );
    return loading;
  };
  function Part(props: P): ReactElement | null {
    const [, setLoaded] = useState(false);
    useEffect(() => {
      if (loaded) return;
      let wanted = true;
      load().then(
        () => {
          if (wanted) setLoaded(true);
        },
        (error: unknown) => console.error(error),
      );
      return () => {
        wanted = false;
      };
    }, []);
    return loaded ? createElement(loaded, props) : null;
  }
  registered.push(load);
  return Object.assign(Part, { load });
}

/** Loads every later part (each once); settles when all can be drawn at once. */
export function loadLaterParts(): Promise<void> {
  return Promise.all(registered.map((load) => load())).then(() => undefined);
}
