// What the frame offers the views of every page: its controller through the
// context, and hooks that subscribe to the parts a view uses.
import { createContext, useContext, useMemo, useSyncExternalStore } from 'react';
import type { LibrarySnapshot } from '../library/libraryStore';
import { tourBlockReason, tourMayStart } from '../tour/tourState';
import type { UpdateViewState } from '../update/updateController';
import { readiness, type Readiness } from './components';
import type { FrameController, FrameState } from './frameController';

export type { UiPatch } from './frameController';

/** The controller's stores and actions a view may use. */
export type FrameActions = Pick<
  FrameController,
  | 'statusLine'
  | 'library'
  | 'updates'
  | 'support'
  | 'readUi'
  | 'updateUi'
  | 'setStatusText'
  | 'updatePresets'
  | 'navigate'
  | 'chooseLanguage'
  | 'runComponentCheck'
  | 'chooseFolder'
  | 'chooseTargetFolder'
  | 'chooseLibraryFolder'
  | 'refreshLibraryListing'
  | 'refreshLibrary'
  | 'resetPageState'
  | 'setTourBlocker'
  | 'startQuickTour'
>;

/** The whole frame as one view sees it: the state, the library's and the update's, and the actions. */
export interface FrameApi extends FrameState, FrameActions {
  librarySnapshot: LibrarySnapshot;
  update: UpdateViewState;
  readiness: Readiness;
  tourMayStart: boolean;
  /** Why the tour cannot start now (German, translated on the page); "" when it can. */
  tourBlockReason: string;
}

export const FrameContext = createContext<FrameController | null>(null);

export function useFrameController(): FrameController {
  const controller = useContext(FrameContext);
  if (!controller) throw new Error('useFrame outside the frame');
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
  const libraryFolder = useFrameState((s) => s.ui.libraryFolder);
  const folderState = useFrameState((s) => s.libraryFolderState);
  return useMemo(() => readiness(components, checking, libraryFolder, folderState), [components, checking, libraryFolder, folderState]);
}

/** The whole frame; the view re-renders on every change of the frame, the library or the update state. */
export function useFrame(): FrameApi {
  const c = useFrameController();
  const state = useSyncExternalStore(c.subscribe, c.snapshot);
  const librarySnapshot = useSyncExternalStore(c.library.subscribe, c.library.snapshot);
  const update = useSyncExternalStore(c.updates.subscribe, c.updates.snapshot);
  return useMemo(
    () => ({
      // The controller's stores and actions are its own fields.
      ...c,
      ...state,
      librarySnapshot,
      update,
      readiness: readiness(state.components, state.componentsChecking, state.ui.libraryFolder, state.libraryFolderState),
      tourMayStart: tourMayStart(state.tourBlockers),
      tourBlockReason: tourBlockReason(state.tourBlockers),
    }),
    [c, state, librarySnapshot, update],
  );
}
