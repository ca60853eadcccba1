// The option selects that the download options and the preset editor share:
// "Format", "Qualität", "Konfliktregel" and "Ordnerstrategie". Each is
// controlled; the caller binds it to its own state (the download's settings
// or the preset draft).
import type { Preset } from '../frame/presets';

export const VIDEO_FORMATS = ['mp4', 'mkv', 'avi'] as const;
export const AUDIO_FORMATS = ['mp3', 'm4a', 'opus', 'wav'] as const;

export type ConflictRule = Preset['conflict'];
export type FolderRule = Preset['folderRule'];

export function FormatField(props: { formats: readonly string[]; value: string; onChange: (value: string) => void }) {
  return (
    <label className="option-field">
      <span className="field-label">Format</span>
      <select className="select" value={props.value} onChange={(e) => props.onChange(e.target.value)}>
        {props.formats.map((f) => (
          <option key={f} value={f}>
            {f.toUpperCase()}
          </option>
        ))}
      </select>
    </label>
  );
}

export function QualityField(props: {
  qualities: readonly string[];
  value: string;
  label: (quality: string) => string;
  onChange: (value: string) => void;
}) {
  const { qualities, value } = props;
  // A stored quality the list no longer offers stays shown and selected
  // rather than silently switching to another one.
  const shown = qualities.includes(value) ? qualities : [value, ...qualities];
  return (
    <label className="option-field option-wide">
      <span className="field-label">Qualität</span>
      <select className="select" value={value} onChange={(e) => props.onChange(e.target.value)}>
        {shown.map((q) => (
          <option key={q} value={q}>
            {props.label(q)}
          </option>
        ))}
      </select>
    </label>
  );
}

export function ConflictRuleField(props: { value: ConflictRule; onChange: (value: ConflictRule) => void }) {
  return (
    <label className="option-field option-wide">
      <span className="field-label">Konfliktregel</span>
      <select className="select" value={props.value} onChange={(e) => props.onChange(e.target.value as ConflictRule)}>
        <option value="number">Automatisch nummerieren</option>
        <option value="skip">Vorhandene überspringen</option>
      </select>
    </label>
  );
}

export function FolderRuleField(props: { value: FolderRule; onChange: (value: FolderRule) => void }) {
  return (
    <label className="option-field option-wide">
      <span className="field-label">Ordnerstrategie</span>
      <select className="select" value={props.value} onChange={(e) => props.onChange(e.target.value as FolderRule)}>
        <option value="source">Nach Quelle</option>
        <option value="playlist">Nach Sammlung</option>
        <option value="type">Nach Typ</option>
      </select>
    </label>
  );
}
