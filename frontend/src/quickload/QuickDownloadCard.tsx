// The start page's card "Schnelldownload": a link, a preset and video or
// audio, queued in one step. It picks its texts by language.
import type { ClipboardEvent } from 'react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useAnalysis } from '../analysis/analysisContext';
import { linkMenuPosition, pasteIntoLink } from '../analysis/linkField';
import { CLIPBOARD_TEXTS } from '../analysis/dialogTexts';
import { QuickLinkMenu } from './QuickLinkMenu';
import { longQualityLabel } from '../analysis/qualityLabels';
import { presetNameIsOwn } from '../download/presetRules';
import { useDownloadSetup } from '../download/setupContext';
import { useFrameController, useFrameState, useUiField, useReadiness } from '../state/FrameContext';
import { folderDisplayName } from '../state/format';
import { UserText, noI18n, pick, pickedLanguage, translate, twins, useLanguage } from '../i18n';
import { Icon } from '../ui/Icon';
import { ONLY_MISSING } from '../download/SummaryCard';
import { useEnqueuer } from '../queue/QueueProvider';
import { useQueueGates } from '../queue/queueStore';
import { QUICK_TEXTS } from './quickload';
import { useQuickload } from './QuickloadProvider';
import { clipboardFailure, readClipboardText } from '../ui/clipboard';
import './quickload.css';

const T = {
  title: twins('Schnelldownload', 'Quick download'),
  infoLabel: twins('Über den Schnelldownload', 'About quick download'),
  info: twins(
    'Die gewählte Vorlage bestimmt Format, Qualität und Zielordner. Einzeltitel laden direkt. Bei Playlists kannst du alle Titel laden oder einzelne auswählen.',
    'The selected preset sets the format, quality and destination folder. Single items download directly. For playlists, you can download all titles or select individual ones.',
  ),
  paste: twins('Einfügen', 'Paste'),
  submit: twins('Mit Vorlage laden', 'Download with preset'),
  preparing: twins('Wird vorbereitet…', 'Preparing…'),
  preset: twins('Vorlage', 'Preset'),
  type: twins('Downloadtyp', 'Download type'),
  video: twins('Video', 'Video'),
  audio: twins('Audio', 'Audio'),
  destination: twins('Ziel', 'Destination'),
  adjust: twins('Details anpassen', 'Adjust details'),
  cancel: twins('Abbrechen', 'Cancel'),
  playlist: twins('Playlist', 'Playlist'),
  channel: twins('Kanal', 'Channel'),
  pickTitles: twins('Titel auswählen …', 'Select titles…'),
  added: twins('Hinzugefügt', 'Added'),
  linkLabel: twins('Video-, Playlist- oder YouTube-Kanal-Link', 'Video, playlist or YouTube channel link'),
} as const;

function loadAll(count: number, language: string): string {
  if (language === 'en') return count === 1 ? 'Download 1 title' : `Download all ${count}`;
  return count === 1 ? '1 Titel laden' : `Alle ${count} laden`;
}

function titlesText(count: number, language: string): string {
  return language === 'en' ? `${count} ${count === 1 ? 'title' : 'titles'}` : `${count} Titel`;
}

function skippedText(count: number, language: string): string {
  return language === 'en' ? `${count} skipped (premieres or live streams)` : `${count} übersprungen (Premieren oder Livestreams)`;
}

export function QuickDownloadCard() {
  const frame = useFrameController();
  const readiness = useReadiness();
  const folderState = useFrameState((s) => s.libraryFolderState.state);
  const ui = {
    downloadUrl: useUiField('downloadUrl'),
    selectedPresetId: useUiField('selectedPresetId'),
    targetFolder: useUiField('targetFolder'),
    libraryFolder: useUiField('libraryFolder'),
  };
  const setup = useDownloadSetup();
  const analysis = useAnalysis();
  const enqueuer = useEnqueuer();
  const { controller, state } = useQuickload();
  const { language } = useLanguage();
  const inputRef = useRef<HTMLInputElement>(null);
  const choiceLineRef = useRef<HTMLParagraphElement>(null);
  const [infoOpen, setInfoOpen] = useState(false);
  const [menuAt, setMenuAt] = useState<{ left: number; top: number } | null>(null);
  const closeMenu = useCallback(() => setMenuAt(null), []);
  const openMenu = (x: number, y: number) => setMenuAt(linkMenuPosition(x, y, window.innerWidth, window.innerHeight));
  const run = state.run;
  const busy = run !== null;
  const analysing = analysis.state.running;
  const gates = useQueueGates();
  const closing = gates.closing;
  const allowed = readiness.ready && folderState === 'found' && gates.savedQueueReady && !gates.librarySaving;
  const locked = busy || analysing || enqueuer.busy || closing;
  const preset = setup.presets.find((p) => p.id === ui.selectedPresetId);
  const mode = controller.mode();
  const audio = mode === 'audio';
  const format = preset ? (audio ? preset.audioFormat : preset.videoFormat).toUpperCase() : '';
  const quality = preset ? longQualityLabel(audio ? preset.audioQuality : preset.videoQuality, language) : '';
  const target = ui.targetFolder.trim() || ui.libraryFolder.trim();
  const paste = (text: string) => {
    const input = inputRef.current;
    const outcome = pasteIntoLink(ui.downloadUrl, input?.selectionStart ?? null, input?.selectionEnd ?? null, text);
    if (outcome) frame.updateUi({ downloadUrl: outcome.value });
  };
  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    paste(event.clipboardData?.getData('text/plain') ?? '');
  };
  const pasteFromClipboard = async () => {
    setMenuAt(null);
    try {
      paste(await readClipboardText());
    } catch (error) {
      controller.say(clipboardFailure(error));
      inputRef.current?.focus();
    }
  };
  const copyLink = async () => {
    setMenuAt(null);
    const input = inputRef.current;
    const start = input?.selectionStart ?? 0;
    const end = input?.selectionEnd ?? 0;
    const text = end > start ? ui.downloadUrl.slice(start, end) : ui.downloadUrl;
    try {
      await navigator.clipboard.writeText(text);
      frame.setStatusText(CLIPBOARD_TEXTS.copied);
    } catch {
      frame.setStatusText(CLIPBOARD_TEXTS.copyUnavailable);
    }
    input?.focus();
  };
  const media = run?.result?.media;
  const choosing = run?.phase === 'choice' && !!media;
  // The choice takes the keyboard as it appears: its line is read first.
  useEffect(() => {
    if (choosing) choiceLineRef.current?.focus({ preventScroll: true });
  }, [choosing]);
  const entries = media?.entries.length ?? 0;
  const queued = state.message === QUICK_TEXTS.queued;

  return (
    <section className="card quick-download" data-tour-target="quick-download" data-testid="quick-download" {...pickedLanguage}>
      <div className="card-header">
        <div className="quick-heading">
          <h2 className="card-title">{pick(T.title, language)}</h2>
          <button
            type="button"
            className="button small subtle info-button"
            aria-label={pick(T.infoLabel, language)}
            title={pick(T.infoLabel, language)}
            aria-expanded={infoOpen}
            aria-controls="quick-download-info"
            onClick={() => setInfoOpen((open) => !open)}
          >
            <Icon name="info" size={16} />
          </button>
        </div>
      </div>
      {infoOpen && (
        <p className="card-text" id="quick-download-info" data-testid="quick-info">
          {pick(T.info, language)}
        </p>
      )}
      <label className="field-label" htmlFor="quick-link-input">
        {pick(T.linkLabel, language)}
      </label>
      <form
        className="link-row"
        onSubmit={(event) => {
          event.preventDefault();
          void controller.start();
        }}
      >
        <input
          ref={inputRef}
          className="link-input"
          type="text"
          inputMode="url"
          spellCheck={false}
          autoComplete="off"
          data-quick-link-input
          data-main-link-input
          data-testid="quick-link-input"
          id="quick-link-input"
          placeholder="https://…"
          value={ui.downloadUrl}
          disabled={busy}
          onChange={(e) => frame.updateUi({ downloadUrl: e.target.value })}
          onPaste={onPaste}
          aria-haspopup="menu"
          aria-expanded={menuAt !== null}
          onContextMenu={(event) => {
            if (busy) return;
            event.preventDefault();
            openMenu(event.clientX, event.clientY);
          }}
          onKeyDown={(event) => {
            if (busy || !(event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey))) return;
            event.preventDefault();
            const box = event.currentTarget.getBoundingClientRect();
            openMenu(box.left, box.bottom + 4);
          }}
        />
        <button type="button" className="button" disabled={busy} onClick={() => void pasteFromClipboard()}>
          {pick(T.paste, language)}
        </button>
        <button type="submit" className="button primary quick-submit" data-testid="quick-submit" disabled={locked || !allowed || ui.downloadUrl.trim() === ''}>
          {busy && <span className="spinner" aria-hidden="true" />}
          {pick(busy ? T.preparing : T.submit, language)}
        </button>
      </form>
      <div className="quick-controls">
        <label className="option-field">
          <span className="field-label">{pick(T.preset, language)}</span>
          <select className="select" value={ui.selectedPresetId} disabled={locked} onChange={(e) => controller.selectPreset(e.target.value)}>
            {setup.presets.map((p) => (
              <option key={p.id} value={p.id} {...noI18n}>
                {presetNameIsOwn(p) ? translate(p.name, language) : p.name}
              </option>
            ))}
          </select>
        </label>
        <div className="option-field">
          <span className="field-label" id="quick-type-label">
            {pick(T.type, language)}
          </span>
          <div className="segmented" role="group" aria-labelledby="quick-type-label">
            {(['video', 'audio'] as const).map((m) => (
              <button
                key={m}
                type="button"
                className={`segment${mode === m ? ' active' : ''}`}
                aria-pressed={mode === m}
                disabled={locked}
                onClick={() => controller.setMode(m)}
              >
                {pick(m === 'video' ? T.video : T.audio, language)}
              </button>
            ))}
          </div>
        </div>
        <div className="quick-target" data-testid="quick-target">
          <span>{preset ? `${format} · ${quality}` : '—'}</span>
          <span>
            {`${pick(T.destination, language)}: `}
            {target ? <UserText title={target}>{folderDisplayName(target)}</UserText> : '—'}
          </span>
        </div>
      </div>
      {choosing && media && (
        <div className="quick-choice" data-testid="quick-choice">
          <p className="card-text quick-choice-line" ref={choiceLineRef} tabIndex={-1}>
            <UserText>{media.playlist || media.title}</UserText>
            {` · ${pick(media.isYouTubeChannel ? T.channel : T.playlist, language)} · ${titlesText(entries, language)}`}
            {media.skippedLiveCount > 0 && ` · ${skippedText(media.skippedLiveCount, language)}`}
          </p>
          <div className="quick-actions">
            <button type="button" className="button primary" disabled={!allowed} onClick={() => controller.choose('all')}>
              {loadAll(entries, language)}
            </button>
            {media.isYouTubeChannel && (
              <button type="button" className="button" disabled={!allowed} onClick={() => controller.choose('missing')}>
                {pick(ONLY_MISSING, language)}
              </button>
            )}
            <button type="button" className="button" onClick={() => controller.choose('pick')}>
              {pick(T.pickTitles, language)}
            </button>
            <button type="button" className="button subtle" onClick={() => controller.cancel()}>
              {pick(T.cancel, language)}
            </button>
          </div>
        </div>
      )}
      <div className="quick-actions">
        <button type="button" className="button" data-tour-target="adjust" disabled={busy || analysing || closing} onClick={() => controller.adjustDetails()}>
          {pick(T.adjust, language)}
        </button>
        {busy && run?.phase !== 'choice' && (
          <button type="button" className="button subtle" onClick={() => controller.cancel()}>
            {pick(T.cancel, language)}
          </button>
        )}
        {state.message && (
          <p className={`quick-message${queued ? ' queued' : ''}`} role="status" data-testid="quick-message">
            {queued ? (
              <>
                <Icon name="check" size={16} />
                {pick(T.added, language)}
              </>
            ) : (
              pick(state.message, language)
            )}
          </p>
        )}
      </div>
      {menuAt && (
        <QuickLinkMenu
          at={menuAt}
          field={inputRef}
          language={language}
          onPaste={() => void pasteFromClipboard()}
          onCopy={() => void copyLink()}
          onClose={closeMenu}
        />
      )}
    </section>
  );
}
