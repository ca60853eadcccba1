// The download setup as the views see it: the presets with their
// operations, the file-name preview and the unavailable-location dialog.
import { createContext, useContext } from 'react';
import type { Preset } from '../state/presets';
import type { FilenamePreview } from './filenamePreview';

export interface LocationDialogState {
  folder: string;
  detail: string;
}

export interface DownloadSetupApi {
  presets: Preset[];
  selectedPreset: Preset | undefined;
  preview: FilenamePreview;
  /** Applies a preset to the settings; `mode` replaces its own (the quick download's switch). */
  applyPreset(id: string, options?: { silent?: boolean; mode?: Preset['mode'] }): void;
  /** Replaces the preset list (normalised here) and keeps the page's selection valid. */
  setPresets(next: Preset[], options?: { madeDefaultId?: string }): Preset[];
  locationDialog: LocationDialogState | null;
  showLocationUnavailable(folder: string, detail: string): void;
  closeLocationDialog(): void;
}

export const DownloadSetupContext = createContext<DownloadSetupApi | null>(null);

export function useDownloadSetup(): DownloadSetupApi {
  const api = useContext(DownloadSetupContext);
  if (!api) throw new Error('useDownloadSetup outside the download setup');
  return api;
}
