// The option fields that the download options and the preset editor share:
// the mode, "Format", "Qualität", "Konfliktregel", "Ordnerstrategie", the
// file name's flags, the playlist order and the checkboxes. Each is
// controlled; the caller binds it to its own state (the download's settings
// or the preset draft).
import type { ReactNode } from 'react';
import type { Preset } from '../state/presets';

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

export function QualityField(props: { qualities: readonly string[]; value: string; label: (quality: string) => string; onChange: (value: string) => void }) {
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

/** A checkbox with its text. */
export function CheckRow(props: { checked: boolean; onChange: (checked: boolean) => void; wide?: boolean; children: ReactNode }) {
  return (
    <label className={`check-row${props.wide ? ' option-wide' : ''}`}>
      <input type="checkbox" checked={props.checked} onChange={(e) => props.onChange(e.target.checked)} />
      <span>{props.children}</span>
    </label>
  );
}

/**
 * "Modus": video or audio. A side the source cannot give is disabled and
 * described by its hint (given as children, with the ids below).
 */
export function ModeField(props: {
  id: string;
  audio: boolean;
  onChange: (audio: boolean) => void;
  audioOnly?: boolean;
  videoOnly?: boolean;
  children?: ReactNode;
}) {
  const { id, audio } = props;
  return (
    <div className="option-field">
      <span className="field-label" id={`${id}-mode`}>
        Modus
      </span>
      <div className="segmented" role="group" aria-labelledby={`${id}-mode`}>
        <button
          type="button"
          className={`segment${audio ? '' : ' active'}`}
          aria-pressed={!audio}
          disabled={props.audioOnly}
          aria-describedby={props.audioOnly ? `${id}-audio-only` : undefined}
          onClick={() => props.onChange(false)}
        >
          Video
        </button>
        <button
          type="button"
          className={`segment${audio ? ' active' : ''}`}
          aria-pressed={audio}
          disabled={props.videoOnly}
          aria-describedby={props.videoOnly ? `${id}-video-only` : undefined}
          onClick={() => props.onChange(true)}
        >
          Audio
        </button>
      </div>
      {props.children}
    </div>
  );
}

/** The MP4 option for older Macs, where the platform has it. */
export function OlderMacField(props: { checked: boolean; onChange: (checked: boolean) => void }) {
  return (
    <CheckRow wide checked={props.checked} onChange={props.onChange}>
      MP4 auch für ältere Macs optimieren
    </CheckRow>
  );
}

export type NameFlag = 'filenameArtist' | 'filenameQuality' | 'filenameCompatibilityFilter';

/** The file name's three flags: artist, quality, special characters removed. */
export function NameFlagFields(props: { values: Record<NameFlag, boolean>; onChange: (flag: NameFlag, checked: boolean) => void }) {
  return (
    <>
      <CheckRow checked={props.values.filenameArtist} onChange={(on) => props.onChange('filenameArtist', on)}>
        Künstler im Dateinamen
      </CheckRow>
      <CheckRow checked={props.values.filenameQuality} onChange={(on) => props.onChange('filenameQuality', on)}>
        Qualität im Dateinamen
      </CheckRow>
      <CheckRow checked={props.values.filenameCompatibilityFilter} onChange={(on) => props.onChange('filenameCompatibilityFilter', on)}>
        Emojis und Sonderzeichen entfernen
      </CheckRow>
    </>
  );
}

/** "Playlist & USB": the playlist order kept in the file names. */
export function PlaylistOrderField(props: { checked: boolean; onChange: (checked: boolean) => void }) {
  return (
    <div className="option-block option-wide">
      <div className="field-label">Playlist & USB</div>
      <CheckRow checked={props.checked} onChange={props.onChange}>
        Playlist-Reihenfolge für USB/Auto speichern
      </CheckRow>
    </div>
  );
}
