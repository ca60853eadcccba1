// Holds the download setup for the page's whole life: keeps the presets
// normalised and the selected one applied, computes the file-name preview
// whenever what it depends on changes, and shows the unavailable-location
// dialog.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useAnalysis } from '../analysis/analysisContext';
import { call, hasMethod } from '../bridge/runtime';
import { errorMessage } from '../state/checks';
import { useFrameController, useFrameState } from '../state/FrameContext';
import type { Preset } from '../state/presets';
import { namedTwin, translate } from '../i18n';
import { EMPTY_PREVIEW, PREVIEW_FAILED, previewFromAnswer, previewRequestFor, type FilenamePreview } from './filenamePreview';
import { LocationUnavailableDialog } from './LocationUnavailableDialog';
import { normalizePresets, presetFingerprint, presetNameIsOwn, presetSettings } from './presetRules';
import { DownloadSetupContext, type DownloadSetupApi, type LocationDialogState } from './setupContext';

/** The status after a preset was applied, with the preset's name in the page's words where it is the program's own. */
export function presetStatus(germanLead: string, englishLead: string, preset: Pick<Preset, 'id' | 'name'>): string {
  const english = presetNameIsOwn(preset) ? translate(preset.name, 'en') : preset.name;
  return namedTwin(germanLead, englishLead, preset.name, english);
}

export function DownloadSetupProvider({ children }: { children?: ReactNode }) {
  const frame = useFrameController();
  const { state: analysis, controller: analysisController } = useAnalysis();
  // The preview follows a dozen of the UI's fields: the whole UI state it is.
  const ui = useFrameState((s) => s.ui);
  const platform = useFrameState((s) => s.platform);
  const presets = useFrameState((s) => s.presets);
  const fingerprintRef = useRef('');
  // The newest list, also right after a change and before the next render.
  const presetsRef = useRef(presets);
  presetsRef.current = presets;

  const setPresets = useCallback(
    (next: Preset[], options: { madeDefaultId?: string } = {}) => {
      const f = frame;
      const current = f.readUi();
      const normalized = normalizePresets(next, {
        platform: f.snapshot().platform,
        libraryFolder: current.libraryFolder,
        targetFolder: current.targetFolder,
        preferredId: current.selectedPresetId,
        madeDefaultId: options.madeDefaultId,
      });
      presetsRef.current = normalized;
      f.updatePresets(() => normalized);
      const fallback = normalized.find((p) => p.isDefault) ?? normalized[0];
      const patch: { selectedPresetId?: string; selectedPresetManageId?: string } = {};
      if (!normalized.some((p) => p.id === current.selectedPresetId)) patch.selectedPresetId = fallback.id;
      if (!normalized.some((p) => p.id === current.selectedPresetManageId)) patch.selectedPresetManageId = fallback.id;
      if (patch.selectedPresetId || patch.selectedPresetManageId) f.updateUi(patch);
      return normalized;
    },
    [frame],
  );

  const applyPreset = useCallback(
    (id: string, options: { silent?: boolean; mode?: Preset['mode'] } = {}) => {
      const f = frame;
      const preset = presetsRef.current.find((p) => p.id === id);
      if (!preset) return;
      fingerprintRef.current = presetFingerprint(preset);
      const patch = presetSettings(preset, f.readUi(), f.snapshot().platform, options.mode);
      f.updateUi(patch);
      if (patch.isAudioMode !== undefined) analysisController.modeChosen(patch.isAudioMode);
      if (!options.silent) f.setStatusText(presetStatus('Vorlage angewendet: ', 'Preset applied: ', preset));
    },
    [frame, analysisController],
  );

  // The list follows the platform (drive-letter folders, the Mac option)
  // and the library folder (the default preset's folder follows it).
  useEffect(() => {
    setPresets(presetsRef.current);
  }, [platform, ui.libraryFolder, setPresets]);

  // At start, and whenever the selected preset differs from what was
  // applied last, it is applied silently.
  const selectedPreset = presets.find((p) => p.id === ui.selectedPresetId) ?? presets.find((p) => p.isDefault);
  const selectedFingerprint = selectedPreset ? presetFingerprint(selectedPreset) : '';
  useEffect(() => {
    if (selectedPreset && selectedFingerprint !== fingerprintRef.current) applyPreset(selectedPreset.id, { silent: true });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedFingerprint, applyPreset]);

  // The file-name preview: one computation per change; only the latest
  // answer is shown, and leaving a computation invalidates it.
  const previewInputs = {
    isAudioMode: ui.isAudioMode,
    videoQuality: ui.videoQuality,
    videoFormat: ui.videoFormat,
    audioQuality: ui.audioQuality,
    audioFormat: ui.audioFormat,
    pattern: ui.pattern,
    filenameArtist: ui.filenameArtist,
    filenameQuality: ui.filenameQuality,
    filenameCompatibilityFilter: ui.filenameCompatibilityFilter,
    filenameCustomPattern: ui.filenameCustomPattern,
    playlistOrderNumbering: ui.playlistOrderNumbering,
    downloadUrl: ui.downloadUrl,
    targetFolder: ui.targetFolder,
    libraryFolder: ui.libraryFolder,
  };
  const inputsKey = JSON.stringify(previewInputs);
  const media = analysis.media;
  const request = useMemo(
    () => previewRequestFor(analysis, previewInputs),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [media, analysis.excludedEntries, analysis.formats, inputsKey],
  );
  const requestKey = request ? JSON.stringify(request) : '';
  const [preview, setPreview] = useState<FilenamePreview>(EMPTY_PREVIEW);
  const sequence = useRef(0);
  useEffect(() => {
    const seq = ++sequence.current;
    const current = () => sequence.current === seq;
    if (!request || !media) {
      setPreview(EMPTY_PREVIEW);
      return;
    }
    if (!hasMethod('PreviewDownloadFilename')) {
      setPreview({ ...EMPTY_PREVIEW, message: PREVIEW_FAILED, media });
      return;
    }
    setPreview((prev) => ({ ...prev, loading: true, media }));
    call('PreviewDownloadFilename', request).then(
      (answer) => {
        if (current()) setPreview(previewFromAnswer(answer, media));
      },
      (error) => {
        if (current()) setPreview({ ...EMPTY_PREVIEW, message: errorMessage(error).trim() || PREVIEW_FAILED, media });
      },
    );
    return () => {
      if (current()) sequence.current += 1;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [requestKey, media, ui.language]);

  const [locationDialog, setLocationDialog] = useState<LocationDialogState | null>(null);
  const { setTourBlocker } = frame;
  useEffect(() => setTourBlocker('storageDialog', locationDialog !== null), [setTourBlocker, locationDialog]);

  const api = useMemo<DownloadSetupApi>(
    () => ({
      presets,
      selectedPreset,
      preview,
      applyPreset,
      setPresets,
      locationDialog,
      showLocationUnavailable: (folder, detail) => setLocationDialog({ folder, detail }),
      closeLocationDialog: () => setLocationDialog(null),
    }),
    [presets, selectedPreset, preview, applyPreset, setPresets, locationDialog],
  );

  return (
    <DownloadSetupContext value={api}>
      {children}
      {locationDialog && <LocationUnavailableDialog state={locationDialog} onClose={() => setLocationDialog(null)} />}
    </DownloadSetupContext>
  );
}
