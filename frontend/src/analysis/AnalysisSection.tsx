// The download page's first section: the link field with paste, copy and
// its menu, the analysis button, the progress card, what was recognised and
// the playlist's title picker.

import { useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent } from 'react';
import { useFrameController, useUiField } from '../state/FrameContext';
import { cleanValue } from '../state/format';
import { pick, pickedLanguage, translate, UserText, type LanguageCode } from '../i18n';
import { Pill } from '../ui/Pill';
import { useLinkMenu } from '../ui/useLinkMenu';
import { durationText, mediaCardChips, mediaCardLine, pickerEntries, type AnalyzedMedia } from './analyzedMedia';
import { useAnalysis } from './analysisContext';
import { clipboardFailure, readClipboardText } from '../ui/clipboard';
import { CLIPBOARD_TEXTS, PROGRESS_TEXTS, SLOW_ANALYSIS_MS, TITLE_PICKER_TEXTS } from './dialogTexts';
import { pasteIntoLink } from './linkField';
import type { PlaylistEntry } from '../bridge/records';
import { VIRTUAL_THRESHOLD, VirtualRows } from '../ui/VirtualRows';

/** The height of one entry of a long title picker (fixed, so only the entries in view are mounted). */
const PICKER_ROW_HEIGHT = 32;
import { LINK_PLACEHOLDER } from './links';

const ANALYZE_LABEL = 'Analysieren';
const ANALYZING_LABEL = 'Analysiere…';
const LINK_MENU_ID = 'link-field-menu';

function clipboard(): Clipboard | undefined {
  return typeof navigator === 'undefined' ? undefined : navigator.clipboard;
}

/** Milliseconds since `since` while `active`, updated every second. */
function useElapsed(active: boolean, since: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    setNow(Date.now());
    const id = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(id);
  }, [active, since]);
  return active && since > 0 ? Math.max(0, now - since) : 0;
}

export function AnalysisSection() {
  const frame = useFrameController();
  const analysis = useAnalysis();
  const { state, controller } = analysis;
  const running = state.running;
  const language = useUiField('language');
  const inputRef = useRef<HTMLInputElement>(null);
  const caretRef = useRef<number | null>(null);
  const link = useUiField('downloadUrl');

  // Put the caret after pasted text once the field shows it.
  useLayoutEffect(() => {
    const caret = caretRef.current;
    if (caret === null || !inputRef.current) return;
    caretRef.current = null;
    inputRef.current.focus();
    inputRef.current.setSelectionRange(caret, caret);
  }, [link]);

  const paste = (text: string) => {
    const input = inputRef.current;
    const outcome = pasteIntoLink(link, input?.selectionStart ?? null, input?.selectionEnd ?? null, text);
    if (!outcome) return;
    caretRef.current = outcome.caret;
    frame.updateUi({ downloadUrl: outcome.value });
    controller.notify(CLIPBOARD_TEXTS.pasted);
  };

  const pasteFromClipboard = async () => {
    analysis.closeLinkMenu();
    try {
      paste(await readClipboardText());
    } catch (error) {
      controller.notify(clipboardFailure(error).de);
      inputRef.current?.focus();
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    const data = event.clipboardData;
    if (!data) {
      controller.notify(CLIPBOARD_TEXTS.pasteUnavailable);
      return;
    }
    paste(data.getData('text/plain') || data.getData('text'));
  };

  const copy = async () => {
    analysis.closeLinkMenu();
    const input = inputRef.current;
    const start = input?.selectionStart ?? 0;
    const end = input?.selectionEnd ?? 0;
    const text = end > start ? link.slice(start, end) : link;
    try {
      const board = clipboard();
      if (!board) throw new Error('no clipboard');
      await board.writeText(text);
      controller.notify(CLIPBOARD_TEXTS.copied);
    } catch {
      controller.notify(CLIPBOARD_TEXTS.copyUnavailable);
    }
    input?.focus();
  };

  const onContextMenu = (event: MouseEvent<HTMLInputElement>) => {
    if (running) return;
    event.preventDefault();
    analysis.openLinkMenu(event.clientX, event.clientY);
  };

  const onFieldKeyDown = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && !event.nativeEvent.isComposing) {
      event.preventDefault();
      if (!running) void analysis.analyzeSource();
      return;
    }
    // The keyboard's own ways to the field's menu: the menu key and Shift+F10.
    if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
      event.preventDefault();
      const box = event.currentTarget.getBoundingClientRect();
      analysis.openLinkMenu(box.left, box.bottom + 4);
    }
  };

  // The menu takes the focus when it opens and closes on a press outside it
  // and the field, Escape, a resize and any scrolling.
  const menuOpen = analysis.linkMenu !== null;
  const { menuRef, onMenuKeyDown } = useLinkMenu(menuOpen, inputRef, analysis.closeLinkMenu);

  const progress = state.progress;
  const elapsed = useElapsed(running, state.startedAt);
  const note = !running ? state.note : '';
  return (
    <section className="card analysis-section" data-testid="analysis-section">
      <div className="card-header">
        <div>
          <h2 className="card-title" id="link-section-heading">
            1. Video-Link einfügen
          </h2>
          <p className="card-text">Füge einen Video-, Playlist- oder YouTube-Kanal-Link ein und analysiere die verfügbaren Formate.</p>
        </div>
      </div>
      <div className="link-row">
        <input
          ref={inputRef}
          className="link-input"
          type="text"
          inputMode="url"
          spellCheck={false}
          autoComplete="off"
          data-main-link-input
          data-testid="link-input"
          placeholder={LINK_PLACEHOLDER}
          aria-labelledby="link-section-heading"
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          aria-controls={menuOpen ? LINK_MENU_ID : undefined}
          value={link}
          disabled={running}
          onChange={(event) => {
            frame.updateUi({ downloadUrl: event.target.value });
            controller.clearNote();
          }}
          onKeyDown={onFieldKeyDown}
          onPaste={onPaste}
          onContextMenu={onContextMenu}
        />
        <button type="button" className="button" disabled={running} onClick={() => void pasteFromClipboard()}>
          Einfügen
        </button>
        {/* Sized for the wider of both labels, so the field does not move when it changes. */}
        <button
          type="button"
          className="button primary analyze-button"
          data-testid="analyze-button"
          data-idle-label={translate(ANALYZE_LABEL, language)}
          data-busy-label={translate(ANALYZING_LABEL, language)}
          disabled={running}
          onClick={() => void analysis.analyzeSource()}
        >
          <span className="analyze-button-face">
            {running && <span className="spinner" aria-hidden="true" />}
            {running ? ANALYZING_LABEL : ANALYZE_LABEL}
          </span>
        </button>
      </div>
      {note && (
        <p className="analysis-note" role="status" data-testid="analysis-note">
          {note}
        </p>
      )}

      {running && (
        <div className="analysis-progress" data-testid="analysis-progress">
          <span className="spinner" aria-hidden="true" />
          <div className="analysis-progress-body">
            <div className="analysis-progress-line">
              <span className="analysis-progress-label">{progress.active ? 'Playlist wird analysiert …' : 'Quelle wird analysiert …'}</span>
              {progress.active && progress.count > 0 && (
                <Pill tone="neutral" className="analysis-progress-count">
                  <UserText>{progress.text}</UserText>
                </Pill>
              )}
            </div>
            <div className="analysis-progress-time" {...pickedLanguage}>
              <span data-testid="analysis-elapsed">{pick(PROGRESS_TEXTS.elapsed(durationText(elapsed / 1000)), language)}</span>
              {elapsed >= SLOW_ANALYSIS_MS && (
                <span className="analysis-progress-slow" role="status" data-testid="analysis-slow">
                  {pick(PROGRESS_TEXTS.slow, language)}
                </span>
              )}
            </div>
          </div>
          <span className="analysis-progress-spacer" />
          <button type="button" className="button" data-testid="analysis-cancel" onClick={analysis.stopAnalysis}>
            Abbrechen
          </button>
        </div>
      )}

      {state.media && <MediaCard media={state.media} language={language} />}
      {state.media && <TitlePicker media={state.media} language={language} />}

      {analysis.linkMenu && (
        <div
          ref={menuRef}
          id={LINK_MENU_ID}
          className="link-menu"
          role="menu"
          aria-label="Linkfeld-Aktionen"
          style={{ left: analysis.linkMenu.left, top: analysis.linkMenu.top }}
          onKeyDown={onMenuKeyDown}
        >
          <button type="button" role="menuitem" tabIndex={-1} className="link-menu-item" onClick={() => void pasteFromClipboard()}>
            Einfügen
          </button>
          <button type="button" role="menuitem" tabIndex={-1} className="link-menu-item" onClick={() => void copy()}>
            Kopieren
          </button>
        </div>
      )}
    </section>
  );
}

function MediaCard({ media, language }: { media: AnalyzedMedia; language: LanguageCode }) {
  const title = cleanValue(media.title);
  return (
    <div className="media-card" data-testid="media-card">
      <div className="media-thumb">{media.thumbnail ? <img src={media.thumbnail} alt="" /> : <span aria-hidden="true">▶</span>}</div>
      <div className="media-body">
        <div className="card-kicker">Erkanntes Medium</div>
        {title ? <UserText className="media-title">{title}</UserText> : <span className="media-title">Noch nicht analysiert</span>}
        <div className="media-line" {...pickedLanguage}>
          {mediaCardLine(media, language).map((part, i) => (part.userData ? <UserText key={i}>{part.text}</UserText> : <span key={i}>{part.text}</span>))}
        </div>
        <div className="media-chips" {...pickedLanguage}>
          {mediaCardChips(media, language).map((chip) => (
            <span key={chip} className="chip">
              {chip}
            </span>
          ))}
        </div>
      </div>
    </div>
  );
}

function TitlePicker({ media, language }: { media: AnalyzedMedia; language: LanguageCode }) {
  const downloadBusy = useUiField('downloadBusy');
  const { state, controller } = useAnalysis();
  const entries = pickerEntries(media);
  if (entries.length === 0) return null;
  const T = TITLE_PICKER_TEXTS;
  const excluded = state.excludedEntries;
  const selected = entries.length - entries.filter((_, i) => excluded.has(i)).length;
  const queueing = downloadBusy && !state.running;
  const pickerEntry = (entry: PlaylistEntry, position: number) => (
    <label className="title-picker-entry">
      <input
        type="checkbox"
        checked={!excluded.has(position)}
        disabled={queueing}
        onChange={(event) => controller.setEntryExcluded(position, !event.target.checked)}
      />
      <UserText>{cleanValue(entry.title) || entry.webpage}</UserText>
    </label>
  );
  return (
    <div className="title-picker" data-testid="title-picker" {...pickedLanguage}>
      <div className="title-picker-header">
        <div>
          <h3 className="title-picker-heading">{pick(T.heading, language)}</h3>
          <p className="card-text">{pick(T.selected(selected, entries.length), language)}</p>
          {media.skippedLiveCount > 0 && <p className="card-text">{pick(T.skipped(media.skippedLiveCount), language)}</p>}
        </div>
        <div className="title-picker-actions">
          <button type="button" className="button" disabled={queueing || excluded.size === 0} onClick={() => controller.setAllEntries(true, entries.length)}>
            {pick(T.selectAll, language)}
          </button>
          <button type="button" className="button" disabled={queueing || selected === 0} onClick={() => controller.setAllEntries(false, entries.length)}>
            {pick(T.selectNone, language)}
          </button>
        </div>
      </div>
      {entries.length > VIRTUAL_THRESHOLD ? (
        // A long playlist mounts only the entries in view.
        <VirtualRows
          className="title-picker-list virtual"
          role="list"
          count={entries.length}
          rowHeight={PICKER_ROW_HEIGHT}
          render={(position) => (
            <div key={position} role="listitem" className="title-picker-row">
              {pickerEntry(entries[position], position)}
            </div>
          )}
        />
      ) : (
        <ul className="title-picker-list">
          {entries.map((entry, position) => (
            <li key={position}>{pickerEntry(entry, position)}</li>
          ))}
        </ul>
      )}
    </div>
  );
}
