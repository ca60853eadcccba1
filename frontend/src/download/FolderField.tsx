// The "Speicherort" row that the download options and the presets share: a
// typed folder path and the picker button.
import { noI18n } from '../i18n';

export function FolderField(props: { id: string; value: string; onChange: (value: string) => void; onChoose: () => void }) {
  return (
    <>
      <label className="field-label" htmlFor={props.id}>
        Speicherort
      </label>
      <div className="folder-row">
        <input
          id={props.id}
          className="text-input path-input"
          type="text"
          spellCheck={false}
          value={props.value}
          {...noI18n}
          onChange={(e) => props.onChange(e.target.value)}
        />
        <button type="button" className="button" onClick={props.onChoose}>
          Ordner wählen
        </button>
      </div>
    </>
  );
}
