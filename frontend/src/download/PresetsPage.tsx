// The presets page "Vorlagen": the list of presets and the editor of the
// preset shown, which edits a draft until "Vorlage speichern".

import { useId, useState } from 'react';
import { analysisSucceeded, useAnalysis } from '../analysis/analysisContext';
import { useFrameController, useFrameState, useUiField } from '../state/FrameContext';
import type { Preset } from '../state/presets';
import { UserText, noI18n, useLanguage } from '../i18n';
import { Pill } from '../ui/Pill';
import { presetStatus } from './DownloadSetupProvider';
import { CheckRow } from './OptionFields';
import { OptionsForm } from './OptionsForm';
import { draftOptions } from './optionsBindings';
import {
  draftWithDefaultPattern,
  duplicatePreset,
  editDraft,
  presetFromSettings,
  presetNameIsOwn,
  presetSummary,
  profileBadge,
  savedPresets,
  withDefault,
} from './presetRules';
import { useDownloadSetup } from './setupContext';
import { twin } from '../i18n';

const DELETED = twin('Vorlage gelöscht.', 'Preset deleted.');
const DEFAULT_UPDATED = twin('Standardvorlage aktualisiert.', 'Default preset updated.');

function PresetName({ preset }: { preset: Preset }) {
  const { t } = useLanguage();
  return <UserText className="preset-name">{presetNameIsOwn(preset) ? t(preset.name) : preset.name}</UserText>;
}

export function PresetsPage() {
  const frame = useFrameController();
  const { state: analysis } = useAnalysis();
  const platform = useFrameState((s) => s.platform);
  const selectedPresetManageId = useUiField('selectedPresetManageId');
  const libraryFolder = useUiField('libraryFolder');
  const setup = useDownloadSetup();
  const { language, t } = useLanguage();
  const ids = useId();
  const presets = setup.presets;
  const shown = presets.find((p) => p.id === selectedPresetManageId) ?? presets[0];
  const [draftState, setDraftState] = useState<{ stored: Preset; draft: Preset } | null>(null);
  // A draft belongs to the preset as it was stored; another preset shown,
  // or the stored one changed, starts a new draft.
  const draft = draftState && draftState.stored === shown ? draftState.draft : shown;
  const setDraft = (next: Preset) => setDraftState({ stored: shown, draft: next });
  const edit = (patch: Partial<Preset>) => setDraft(editDraft(draft, patch, { platform, libraryFolder }));
  const show = (id: string) => frame.updateUi({ selectedPresetManageId: id });
  const createPreset = () => {
    const preset = presetFromSettings(frame.readUi(), presets, platform, Date.now(), analysisSucceeded(analysis) ? analysis.media : null);
    setup.setPresets([...presets, preset]);
    frame.updateUi({ selectedPresetId: preset.id, selectedPresetManageId: preset.id });
    frame.setStatusText(presetStatus('Neue Vorlage gespeichert: ', 'New preset saved: ', preset));
  };
  const save = () => {
    setup.setPresets(savedPresets(presets, draft));
    setDraftState(null);
    frame.setStatusText(presetStatus('Vorlage gespeichert: ', 'Preset saved: ', draft));
  };
  const makeDefault = () => {
    setup.setPresets(withDefault(presets, shown.id), { madeDefaultId: shown.id });
    setDraftState(null);
    frame.setStatusText(DEFAULT_UPDATED);
  };
  const remove = () => {
    if (presets.length <= 1) return;
    const rest = presets.filter((p) => p.id !== shown.id);
    const next = setup.setPresets(rest);
    const fallback = next.find((p) => p.isDefault) ?? next[0];
    const patch: { selectedPresetManageId: string; selectedPresetId?: string } = { selectedPresetManageId: fallback.id };
    if (frame.readUi().selectedPresetId === shown.id) patch.selectedPresetId = fallback.id;
    frame.updateUi(patch);
    setDraftState(null);
    frame.setStatusText(DELETED);
  };
  const duplicate = () => {
    const made = duplicatePreset(presets, shown.id, Date.now());
    if (!made) return;
    setup.setPresets(made.presets);
    frame.updateUi({ selectedPresetId: made.copy.id, selectedPresetManageId: made.copy.id });
    frame.setStatusText(presetStatus('Vorlage dupliziert: ', 'Preset duplicated: ', made.copy));
  };
  const chooseFolder = async () => {
    let path: string;
    try {
      const ui = frame.readUi();
      path = await frame.chooseFolder(draft.folder || ui.libraryFolder || ui.targetFolder);
    } catch {
      return;
    }
    if (path) edit({ folder: path, followLibraryFolder: false });
  };

  const options = draftOptions(draft, { platform, language, edit, chooseFolder: () => void chooseFolder() });
  const dirty = draft !== shown;

  return (
    <section className="page page-presets">
      <div className="presets-layout">
        <section className="card presets-list" data-testid="presets-list">
          <div className="card-header">
            <div>
              <h2 className="card-title">Gespeicherte Vorlagen</h2>
              <p className="card-text">Wähle eine Vorlage aus oder lege eine neue an.</p>
            </div>
            <button type="button" className="button" onClick={createPreset}>
              Neue Vorlage
            </button>
          </div>
          <ul className="preset-items">
            {presets.map((p) => (
              <li key={p.id}>
                <button
                  type="button"
                  className={`preset-item${p.id === shown.id ? ' active' : ''}`}
                  aria-pressed={p.id === shown.id}
                  data-preset-id={p.id}
                  onClick={() => show(p.id)}
                >
                  <span className="preset-item-head">
                    <PresetName preset={p} />
                    <span className="preset-badges">
                      {/* The standard profile of the default preset would read "Standard" twice. */}
                      {!(p.isDefault && profileBadge(p.profile) === 'Standard') && <Pill tone="neutral">{profileBadge(p.profile)}</Pill>}
                      {p.isDefault && <Pill tone="success">Standard</Pill>}
                    </span>
                  </span>
                  <span className="preset-summary">{presetSummary(p, language)}</span>
                </button>
              </li>
            ))}
          </ul>
        </section>

        <section className="card preset-editor" data-testid="preset-editor">
          <div className="card-header">
            <div>
              <h2 className="card-title">Vorlage bearbeiten</h2>
              <p className="card-text">Eine wiederverwendbare Vorlage für künftige Downloads.</p>
            </div>
          </div>
          <div className="options-grid">
            <OptionsForm
              id={ids}
              options={options}
              inlineRules
              lead={
                <label className="option-field option-wide">
                  <span className="field-label">Name</span>
                  <input
                    className="text-input"
                    type="text"
                    value={draft.name === shown.name && presetNameIsOwn(shown) ? t(shown.name) : draft.name}
                    {...noI18n}
                    onChange={(e) => edit({ name: e.target.value })}
                  />
                </label>
              }
              folderExtra={
                draft.isDefault && (
                  <CheckRow checked={draft.followLibraryFolder} onChange={(on) => edit({ followLibraryFolder: on })}>
                    Mit Bibliotheksordner gekoppelt
                  </CheckRow>
                )
              }
              nameExtra={
                <>
                  <CheckRow checked={draft.filenameCustomPattern} onChange={(on) => edit({ filenameCustomPattern: on })}>
                    Benutzerdefiniertes Dateimuster verwenden
                  </CheckRow>
                  <input
                    className="text-input path-input"
                    type="text"
                    aria-label="Dateimuster"
                    spellCheck={false}
                    value={draft.pattern}
                    onChange={(e) => edit({ pattern: e.target.value })}
                  />
                  <button type="button" className="button subtle restore-pattern" onClick={() => setDraft(draftWithDefaultPattern(draft))}>
                    Standardmuster wiederherstellen
                  </button>
                </>
              }
            />
          </div>
          <div className="preset-actions">
            <button type="button" className="button primary" onClick={save}>
              Vorlage speichern
            </button>
            <button type="button" className="button" disabled={!dirty} onClick={() => setDraftState(null)}>
              Änderungen verwerfen
            </button>
            <span className="preset-actions-spacer" />
            <button type="button" className="button" disabled={shown.isDefault} onClick={makeDefault}>
              Als Standard setzen
            </button>
            <button type="button" className="button" onClick={duplicate}>
              Duplizieren
            </button>
            <button type="button" className="button danger" disabled={presets.length <= 1} onClick={remove}>
              Löschen
            </button>
          </div>
        </section>
      </div>
    </section>
  );
}
