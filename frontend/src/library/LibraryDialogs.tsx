// The library page's rename and delete dialogs. The rename dialog asks the
// back end for a preview 160 ms after the last change and only an answer to
// the newest request counts, so a late answer to an older text can never
// enable the submit button.
import { errorMessage } from '../state/checks';
import { bridgeErrorDetails } from '../bridge/runtime';
import { MessageDetails } from '../ui/MessageDetails';
import { useEffect, useRef, useState } from 'react';
import { AnalysisModal } from '../analysis/AnalysisModal';
import { noI18n } from '../i18n';
import { baseNameOf, normalizeFolder, withoutExtension, type LibraryItem } from './libraryItems';
import { cleanValue } from '../state/format';
import { previewRename, renameFailedText, type RenamePreview } from './libraryRename';

export const PREVIEW_DELAY_MS = 160;

/** Stands for an empty answer: nothing to submit, nothing to say. */
const NO_PREVIEW: RenamePreview = { valid: false, changed: false, sanitized: false };

/**
 * The name shown as the current one when the preview gives none (a refused
 * name): a file's whole name with its extension, as the field's hint says
 * the extension stays; a container's cleaned name.
 */
function currentFileName(item: LibraryItem): string {
  return (!item.isPlaylistContainer && baseNameOf(item.path)) || cleanValue(item.localName);
}

export function renameRequestKey(item: LibraryItem, libraryFolder: string, name: string): string {
  return JSON.stringify([normalizeFolder(item.path), normalizeFolder(libraryFolder), name]);
}

/** The name the dialog starts with: the item's name, else the file name without extension. */
export function initialRenameName(item: LibraryItem): string {
  return item.localName || withoutExtension(baseNameOf(item.path));
}

export function RenameDialog({
  item,
  libraryFolder,
  saving,
  error,
  errorDetails = '',
  onSubmit,
  onCancel,
}: {
  item: LibraryItem;
  libraryFolder: string;
  saving: boolean;
  error: string;
  /** The system's own text behind `error` ("" when none). */
  errorDetails?: string;
  onSubmit(name: string): void;
  onCancel(): void;
}) {
  const container = !!item.isPlaylistContainer;
  const [name, setName] = useState(() => initialRenameName(item));
  const [preview, setPreview] = useState<RenamePreview | null>(null);
  const [previewKey, setPreviewKey] = useState('');
  const [loading, setLoading] = useState(true);
  const [previewError, setPreviewError] = useState({ text: '', details: '' });
  const requestSeq = useRef(0);
  const key = renameRequestKey(item, libraryFolder, name);

  useEffect(() => {
    setLoading(true);
    setPreview(null);
    setPreviewError({ text: '', details: '' });
    const seq = ++requestSeq.current;
    const timer = setTimeout(() => {
      previewRename(item, libraryFolder, name).then(
        (answer) => {
          if (seq !== requestSeq.current) return;
          setPreview(answer ?? NO_PREVIEW);
          setPreviewKey(key);
          setLoading(false);
        },
        (err: unknown) => {
          if (seq !== requestSeq.current) return;
          setPreviewError({ text: errorMessage(err).trim() || renameFailedText(item), details: bridgeErrorDetails(err) });
          setLoading(false);
        },
      );
    }, PREVIEW_DELAY_MS);
    return () => clearTimeout(timer);
    // The key covers item path, library folder and name.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, container]);

  const canSubmit = !loading && !saving && !!preview?.valid && !!preview.changed && previewKey === key;
  const shownError = error || previewError.text;
  const note = shownError || preview?.message || '';
  // The system's text behind the note shown, folded away beneath it.
  const noteDetails = error ? errorDetails : previewError.text ? previewError.details : (preview?.details ?? '');
  const alert = !!shownError || (preview !== null && !preview.valid);
  const title = container ? 'Playlist/Sammlung umbenennen' : 'Datei umbenennen';

  return (
    <AnalysisModal label={title} onDismiss={() => !saving && onCancel()} testId="library-rename-dialog">
      <h2 className="analysis-modal-heading">{title}</h2>
      <p className="analysis-modal-subtitle">
        {container
          ? 'Der zugehörige Ordner und alle enthaltenen Bibliothekseinträge werden gemeinsam umbenannt.'
          : 'Die Dateiendung bleibt automatisch erhalten.'}
      </p>
      <form
        className="library-rename-form"
        onSubmit={(event) => {
          event.preventDefault();
          if (canSubmit) onSubmit(name);
        }}
      >
        <label className="field-label" htmlFor="library-rename-input">
          {container ? 'Neuer Name' : 'Neuer Dateiname (ohne Dateiendung)'}
        </label>
        <input
          id="library-rename-input"
          className="text-input"
          data-autofocus
          data-testid="library-rename-input"
          maxLength={220}
          value={name}
          disabled={saving}
          autoComplete="off"
          {...noI18n}
          onChange={(event) => setName(event.target.value)}
        />
        <dl className="library-rename-facts">
          <dt>{container ? 'Aktueller Name' : 'Aktueller Dateiname'}</dt>
          <dd {...noI18n}>{preview?.currentName || currentFileName(item) || '—'}</dd>
          <dt>Vorschau</dt>
          {loading ? <dd>Vorschau wird geprüft…</dd> : <dd {...noI18n}>{preview?.newName || '—'}</dd>}
        </dl>
        {preview?.sanitized && <p className="card-text">Problematische Zeichen wurden für einen kompatiblen Dateinamen bereinigt.</p>}
        {note !== '' && (
          <p className={alert ? 'library-dialog-error' : 'card-text'} role={alert ? 'alert' : undefined}>
            {note}
          </p>
        )}
        {note !== '' && <MessageDetails details={noteDetails} />}
        <div className="analysis-modal-actions">
          <button type="button" className="button" disabled={saving} onClick={onCancel}>
            Abbrechen
          </button>
          <button type="submit" className="button primary" disabled={!canSubmit} data-testid="library-rename-submit">
            {saving ? 'Umbenennen…' : 'Umbenennen'}
          </button>
        </div>
      </form>
    </AnalysisModal>
  );
}

export function DeleteDialog({
  item,
  busy = false,
  error = '',
  errorDetails = '',
  onConfirm,
  onCancel,
}: {
  item: LibraryItem;
  /** The delete is under way: the dialog waits for its outcome. */
  busy?: boolean;
  /** A refused delete's message, and the system's own text behind it. */
  error?: string;
  errorDetails?: string;
  onConfirm(): void;
  onCancel(): void;
}) {
  const container = !!item.isPlaylistContainer;
  const title = container ? 'Playlist löschen?' : 'Datei löschen?';
  return (
    <AnalysisModal label={title} onDismiss={() => !busy && onCancel()} testId="library-delete-dialog">
      <h2 className="analysis-modal-heading">{title}</h2>
      <p className="analysis-modal-subtitle">
        {container ? 'Alle Einträge dieser Playlist werden aus dem Bibliotheksordner entfernt.' : 'Die Datei wird auch aus dem Bibliotheksordner entfernt.'}
      </p>
      <p className="analysis-modal-text library-dialog-name" {...noI18n}>
        {cleanValue(item.localName)}
      </p>
      {/* Deleting moves the files into the desktop's trash, whence they can be restored. */}
      <p className="analysis-modal-text" data-testid="library-delete-trash">
        {container ? 'Die Dateien werden in den Papierkorb verschoben.' : 'Die Datei wird in den Papierkorb verschoben.'}
      </p>
      {error !== '' && (
        <p className="library-dialog-error" role="alert">
          {error}
        </p>
      )}
      {error !== '' && <MessageDetails details={errorDetails} />}
      <div className="analysis-modal-actions">
        <button type="button" className="button" data-autofocus disabled={busy} onClick={onCancel}>
          Abbrechen
        </button>
        <button type="button" className="button danger" data-testid="library-delete-confirm" disabled={busy} onClick={onConfirm}>
          {container ? 'Playlist löschen' : 'Löschen'}
        </button>
      </div>
    </AnalysisModal>
  );
}
