// The download page's first section: the link field with paste, copy and
// its menu, the analysis button, the progress card, what was recognised and
// the playlist's title picker.

import { useEffect, useLayoutEffect, useRef, type ClipboardEvent, type MouseEvent } from 'react';
import { useFrame } from '../frame/FrameContext';
import { cleanValue } from '../frame/format';
import { UserText } from '../i18n';
import { Pill } from '../ui/Pill';
import { mediaCardChips, mediaCardLine, pickerEntries, type AnalyzedMedia } from './analyzedMedia';
import { useAnalysis } from './analysisContext';
import { CLIPBOARD_TEXTS } from './dialogTexts';
import { pasteIntoLink } from './linkField';
import { LINK_PLACEHOLDER } from './links';

function clipboard(): Clipboard | undefined {
  return typeof navigator === 'undefined' ? undefined : navigator.clipboard;
}

export function AnalysisSection() {
  const frame = useFrame();
  const analysis = useAnalysis();
  const { state } = analysis;
  const running = state.running;
  const inputRef = useRef<HTMLInputElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const caretRef = useRef<number | null>(null);
  const link = frame.ui.downloadUrl;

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
    frame.updateUi({ downloadUrl: outcome.value, statusText: CLIPBOARD_TEXTS.pasted });
  };

  const pasteFromClipboard = async () => {
    analysis.closeLinkMenu();
    try {
      const board = clipboard();
      if (!board) throw new Error('no clipboard');
      paste(await board.readText());
    } catch {
      frame.setStatusText(CLIPBOARD_TEXTS.pasteUnavailable);
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    const data = event.clipboardData;
    if (!data) {
      frame.setStatusText(CLIPBOARD_TEXTS.pasteUnavailable);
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
      frame.setStatusText(CLIPBOARD_TEXTS.copied);
    } catch {
      frame.setStatusText(CLIPBOARD_TEXTS.copyUnavailable);
    }
  };

  const onContextMenu = (event: MouseEvent<HTMLInputElement>) => {
    if (running) return;
    event.preventDefault();
    analysis.openLinkMenu(event.clientX, event.clientY);
  };

  // The menu closes on a press outside it and the field, Escape, a resize and any scrolling.
  const menuOpen = analysis.linkMenu !== null;
  const { closeLinkMenu } = analysis;
  useEffect(() => {
    if (!menuOpen) return;
    const onPointer = (event: Event) => {
      const target = event.target as Node | null;
      if (target && (menuRef.current?.contains(target) || inputRef.current?.contains(target))) return;
      closeLinkMenu();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') closeLinkMenu();
    };
    document.addEventListener('pointerdown', onPointer, true);
    document.addEventListener('keydown', onKey, true);
    window.addEventListener('resize', closeLinkMenu);
    window.addEventListener('scroll', closeLinkMenu, true);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
      document.removeEventListener('keydown', onKey, true);
      window.removeEventListener('resize', closeLinkMenu);
      window.removeEventListener('scroll', closeLinkMenu, true);
    };
  }, [menuOpen, closeLinkMenu]);

  const progress = state.progress;
  return (
    <section className="card analysis-section" data-testid="analysis-section">
      <div className="card-header">
        <div>
          <h2 className="card-title">1. Video-Link einfügen</h2>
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
          value={link}
          disabled={running}
          onChange={(event) => frame.updateUi({ downloadUrl: event.target.value })}
          onPaste={onPaste}
          onContextMenu={onContextMenu}
        />
        <button type="button" className="button" disabled={running} onClick={() => void pasteFromClipboard()}>
          Einfügen
        </button>
        <button
          type="button"
          className="button primary analyze-button"
          data-testid="analyze-button"
          disabled={running}
          onClick={() => void analysis.analyzeSource()}
        >
          {running && <span className="spinner" aria-hidden="true" />}
          {running ? 'Analysiere…' : 'Analysieren'}
        </button>
      </div>

      {running && (
        <div className="analysis-progress" data-testid="analysis-progress">
          <span className="spinner" aria-hidden="true" />
          <span className="analysis-progress-label">{progress.active ? 'Playlist wird analysiert …' : 'Quelle wird analysiert …'}</span>
          {progress.active && progress.count > 0 && (
            <Pill tone="neutral" className="analysis-progress-count">
              <UserText>{progress.text}</UserText>
            </Pill>
          )}
          <span className="analysis-progress-spacer" />
          <button type="button" className="button" data-testid="analysis-cancel" onClick={analysis.stopAnalysis}>
            Abbrechen
          </button>
        </div>
      )}

      {state.media && <MediaCard media={state.media} />}
      {state.media && <TitlePicker media={state.media} />}

      {analysis.linkMenu && (
        <div
          ref={menuRef}
          className="link-menu"
          role="menu"
          aria-label="Linkfeld-Aktionen"
          style={{ left: analysis.linkMenu.left, top: analysis.linkMenu.top }}
        >
          <button type="button" role="menuitem" className="link-menu-item" onClick={() => void pasteFromClipboard()}>
            Einfügen
          </button>
          <button type="button" role="menuitem" className="link-menu-item" onClick={() => void copy()}>
            Kopieren
          </button>
        </div>
      )}
    </section>
  );
}

function MediaCard({ media }: { media: AnalyzedMedia }) {
  const title = cleanValue(media.title);
  return (
    <div className="media-card" data-testid="media-card">
      <div className="media-thumb">
        {media.thumbnail ? <img src={media.thumbnail} alt="" /> : <span aria-hidden="true">▶</span>}
      </div>
      <div className="media-body">
        <div className="card-kicker">Erkanntes Medium</div>
        {title ? <UserText className="media-title">{title}</UserText> : <span className="media-title">Noch nicht analysiert</span>}
        <div className="media-line">
          {mediaCardLine(media).map((part, i) => (part.userData ? <UserText key={i}>{part.text}</UserText> : <span key={i}>{part.text}</span>))}
        </div>
        <div className="media-chips">
          {mediaCardChips(media).map((chip) => (
            <span key={chip} className="chip">
              {chip}
            </span>
          ))}
        </div>
      </div>
    </div>
  );
}

function TitlePicker({ media }: { media: AnalyzedMedia }) {
  const frame = useFrame();
  const { state, controller } = useAnalysis();
  const entries = pickerEntries(media);
  if (entries.length === 0) return null;
  const excluded = state.excludedEntries;
  const selected = entries.length - entries.filter((_, i) => excluded.has(i)).length;
  const queueing = frame.ui.downloadBusy && !state.running;
  return (
    <div className="title-picker" data-testid="title-picker">
      <div className="title-picker-header">
        <div>
          <h3 className="title-picker-heading">Titelauswahl</h3>
          <p className="card-text">{`${selected} von ${entries.length} ausgewählt`}</p>
          {media.skippedLiveCount > 0 && (
            <p className="card-text">{`${media.skippedLiveCount} übersprungen (Premieren oder Livestreams)`}</p>
          )}
        </div>
        <div className="title-picker-actions">
          <button type="button" className="button" disabled={queueing || excluded.size === 0} onClick={() => controller.setAllEntries(true, entries.length)}>
            Alle auswählen
          </button>
          <button type="button" className="button" disabled={queueing || selected === 0} onClick={() => controller.setAllEntries(false, entries.length)}>
            Auswahl aufheben
          </button>
        </div>
      </div>
      <ul className="title-picker-list">
        {entries.map((entry, position) => (
          <li key={position}>
            <label className="title-picker-entry">
              <input
                type="checkbox"
                checked={!excluded.has(position)}
                disabled={queueing}
                onChange={(event) => controller.setEntryExcluded(position, !event.target.checked)}
              />
              <UserText>{cleanValue(entry.title) || entry.webpage}</UserText>
            </label>
          </li>
        ))}
      </ul>
    </div>
  );
}
