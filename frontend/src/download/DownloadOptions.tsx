// The download page's options ("2. Optionen"): mode, format, quality,
// location, the file-name block with its preview, the playlist order and
// the advanced options. Every control is disabled until a link has been
// analysed without error.

import { useId, useState } from 'react';
import { analysisSucceeded, useAnalysis } from '../analysis/analysisContext';
import { useFrameController, useFrameState } from '../state/FrameContext';
import type { UiState } from '../state/uiState';
import { UserText, noI18n, useLanguage } from '../i18n';
import { CheckRow } from './OptionFields';
import { OptionsForm, RuleFields } from './OptionsForm';
import { previewDisplay } from './filenamePreview';
import { restoredDefaultPattern, toggledCustomPattern, typedPattern } from './namePattern';
import { patternSettings, uiOptions } from './optionsBindings';
import { presetNameIsOwn } from './presetRules';
import { useDownloadSetup } from './setupContext';

export const AUDIO_ONLY_REASON = 'Diese Quelle enthält nur Audio – Video ist nicht verfügbar.';
export const VIDEO_ONLY_REASON = 'Diese Quelle enthält keine Tonspur – Audio ist nicht verfügbar.';

export function FilenamePreviewBox() {
  const { preview } = useDownloadSetup();
  const shown = previewDisplay(preview);
  return (
    <div className="filename-preview" data-testid="filename-preview" aria-busy={preview.loading}>
      <div className="field-label">{shown.label}</div>
      <div
        className={`filename-preview-box${preview.success ? '' : ' muted'}`}
        data-state={preview.loading ? 'loading' : preview.success ? 'success' : 'empty'}
      >
        {shown.userText ? <UserText>{shown.text}</UserText> : <span>{shown.text}</span>}
      </div>
      {shown.note && <p className="control-hint">{shown.note}</p>}
    </div>
  );
}

export function DownloadOptions() {
  const frame = useFrameController();
  // The options show most of the UI state's download fields.
  const ui = useFrameState((s) => s.ui);
  const platform = useFrameState((s) => s.platform);
  const setup = useDownloadSetup();
  const { state, controller } = useAnalysis();
  const { t } = useLanguage();
  const [advanced, setAdvanced] = useState(false);
  const ids = useId();
  const disabled = !analysisSucceeded(state) || (ui.downloadBusy && !state.running);
  const set = (patch: Partial<UiState>) => frame.updateUi(patch);
  const options = uiOptions(ui, {
    offer: state.formats,
    platform,
    set,
    modeChosen: (audio) => controller.modeChosen(audio),
    chooseFolder: () => void frame.chooseTargetFolder(),
  });
  const names = patternSettings(ui);

  return (
    <section className="card download-options" data-testid="download-options" aria-disabled={disabled}>
      <div className="card-header">
        <div>
          <h2 className="card-title">2. Optionen</h2>
          <p className="card-text">Wähle Modus, Qualität und Zielordner für diesen Download.</p>
        </div>
      </div>
      <fieldset className="options-grid" disabled={disabled}>
        <OptionsForm
          id={ids}
          options={options}
          inlineRules={false}
          modeHints={
            <>
              {options.audioOnly && (
                <p className="control-hint" id={`${ids}-audio-only`} data-testid="audio-only-hint">
                  {AUDIO_ONLY_REASON}
                </p>
              )}
              {options.videoOnly && (
                <p className="control-hint" id={`${ids}-video-only`} data-testid="video-only-hint">
                  {VIDEO_ONLY_REASON}
                </p>
              )}
            </>
          }
          nameExtra={<FilenamePreviewBox />}
        />
      </fieldset>
      <button type="button" className="link-button advanced-toggle" aria-expanded={advanced} disabled={disabled} onClick={() => setAdvanced((open) => !open)}>
        {advanced ? 'Weniger Optionen' : 'Erweiterte Optionen'}
      </button>
      {advanced && (
        <fieldset className="options-grid advanced-options" disabled={disabled} data-testid="advanced-options">
          <label className="option-field option-wide">
            <span className="field-label">Vorlage</span>
            <select className="select" value={ui.selectedPresetId} onChange={(e) => setup.applyPreset(e.target.value)}>
              {setup.presets.map((p) => (
                <option key={p.id} value={p.id} {...noI18n}>
                  {presetNameIsOwn(p) ? t(p.name) : p.name}
                </option>
              ))}
            </select>
          </label>
          <RuleFields options={options} />
          <CheckRow wide checked={ui.filenameCustomPattern} onChange={(on) => set(toggledCustomPattern(names, on))}>
            Benutzerdefiniertes Dateimuster verwenden
          </CheckRow>
          <div className="option-field option-wide">
            <label className="field-label" htmlFor={`${ids}-pattern`}>
              Dateimuster
            </label>
            <input
              id={`${ids}-pattern`}
              className="text-input path-input"
              type="text"
              spellCheck={false}
              value={ui.pattern}
              onChange={(e) => set(typedPattern(e.target.value))}
            />
            <p className="control-hint">
              <span>Geschweifte Klammern kennzeichnen Platzhalter für den Ausgabedateinamen.</span> <code>{'{title} - {quality}'}</code> <span>wird zu</span>{' '}
              <code>{t('Titel') + ' - 1080p'}</code>
            </p>
            <button type="button" className="button subtle restore-pattern" onClick={() => set(restoredDefaultPattern(names))}>
              Standardmuster wiederherstellen
            </button>
          </div>
        </fieldset>
      )}
    </section>
  );
}
