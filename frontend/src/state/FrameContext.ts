// What the frame offers the views of every page: its controller through the
// context, and hooks that subscribe to the parts a view uses.
import { createContext, useContext, useMemo, useSyncExternalStore } from 'react';
import type { LibrarySnapshot } from '../library/libraryStore';
import type { UpdateViewState } from '../update/updateController';
import { readiness, type Readiness } from './components';
import type { FrameController, FrameState } from './frameController';
import type { UiState } from './uiState';

export type { UiPatch } from './frameController';

export const FrameContext = createContext<FrameController | null>(null);

export function useFrameController(): FrameController {
  const controller = useContext(FrameContext);
  if (!controller) throw new Error('useFrameController outside the frame');
  return controller;
}

/**
 * One part of the frame's state; the view re-renders only when that part
 * changes. The selector must answer a part of the state (or a plain
 * value), not a new object.
 */
export function useFrameState<T>(select: (state: FrameState) => T): T {
  const controller = useFrameController();
  return useSyncExternalStore(controller.subscribe, () => select(controller.snapshot()));
}

/** One field of the UI state; the view re-renders only when it changes. */
export function useUiField<K extends keyof UiState>(key: K): UiState[K] {
  return useFrameState((s) => s.ui[key]);
}

/** The library list with its loads, selection and rename state. */
export function useLibrarySnapshot(): LibrarySnapshot {
  const { library } = useFrameController();
  return useSyncExternalStore(library.subscribe, library.snapshot);
}

/** The update check's state as the views show it. */
export function useUpdateView(): UpdateViewState {
  const { updates } = useFrameController();
  return useSyncExternalStore(updates.subscribe, updates.snapshot);
}

/** The readiness of a frame state, for work that reads it outside a render. */
export function frameReadiness(state: FrameState): Readiness {
  return readiness(state.components, state.componentsChecking, state.ui.libraryFolder, state.libraryFolderState);
}

/** Whether the program is ready to download, from the component and library-folder checks. */
export function useReadiness(): Readiness {
  const components = useFrameState((s) => s.components);
  const checking = useFrameState((s) => s.componentsChecking);
  const libraryFolder = useUiField('libraryFolder');
  const folderState = useFrameState((s) => s.libraryFolderState);
  return useMemo(() => readiness(components, checking, libraryFolder, folderState), [components, checking, libraryFolder, folderState]);
}
