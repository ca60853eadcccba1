// Pieces of the library page: the thumbnail, the list row, the tile, the
// detail panel and the context menu.
import { memo, useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { noI18n, twin } from '../i18n';

twin('Playlist aufklappen', 'Expand playlist');
twin('Playlist einklappen', 'Collapse playlist');
import { Pill } from '../ui/Pill';
import { LIBRARY_ITEM_STATUSES, type LibraryItem, type LibraryItemStatus } from './libraryItems';
import { choiceLabel } from '../state/choices';
import { libraryItemDisplayName, libraryItemFacts, libraryItemSubtitle, thumbnailSource } from './libraryFormat';
import { PathText } from '../ui/PathText';
import { isMissing } from './missingFiles';
import type { Tone } from '../state/components';

export function statusLabel(status: LibraryItemStatus): string {
  return choiceLabel(LIBRARY_ITEM_STATUSES, status);
}

/** A missing file's badge warns; every other entry's says it is there. */
export function StatusPill({ item }: { item: LibraryItem }) {
  const tone: Tone = isMissing(item) ? 'danger' : 'success';
  return <Pill tone={tone}>{statusLabel(item.status)}</Pill>;
}

export function playLabel(item: LibraryItem): string {
  if (item.isPlaylistContainer) return 'Playlist abspielen';
  return item.type === 'Audio' || item.type === 'Video' ? 'Abspielen' : 'Öffnen';
}

/**
 * The picture of an item; the browser loads it only when the row is drawn and in view. A picture that
 * cannot be had (gone since the listing, or no picture after all) shows the item's icon instead.
 */
export function Thumb({ item, className }: { item: LibraryItem; className?: string }) {
  const src = thumbnailSource(item);
  const [failed, setFailed] = useState('');
  const shown = src !== '' && failed !== src;
  return (
    <span className={`library-thumb${className ? ` ${className}` : ''}`} aria-hidden="true">
      {shown ? (
        <img src={src} alt="" loading="lazy" decoding="async" draggable={false} onError={() => setFailed(src)} />
      ) : (
        <span className="library-thumb-icon">{item.type === 'Audio' ? '♪' : '▶'}</span>
      )}
    </span>
  );
}

export interface RowHandlers {
  onSelect(item: LibraryItem): void;
  onToggle(item: LibraryItem): void;
  onMenu(item: LibraryItem, element: HTMLElement, pointer: { x: number; y: number } | null): void;
}

function rowKeys(item: LibraryItem, handlers: RowHandlers) {
  return (event: KeyboardEvent<HTMLElement>) => {
    if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
      event.preventDefault();
      handlers.onMenu(item, event.currentTarget, null);
    } else if ((event.key === 'Enter' || event.key === ' ') && event.target === event.currentTarget) {
      event.preventDefault();
      handlers.onSelect(item);
      if (item.isPlaylistContainer) handlers.onToggle(item);
    }
  };
}

function rowMenu(item: LibraryItem, handlers: RowHandlers) {
  return (event: MouseEvent<HTMLElement>) => {
    event.preventDefault();
    handlers.onMenu(item, event.currentTarget, { x: event.clientX, y: event.clientY });
  };
}

// A row is drawn again only when what it shows changes: a scroll step of
// the list then draws the rows it brings into view, not every row in view.
export const ListRow = memo(function ListRow({
  item,
  selected,
  open,
  child,
  language,
  handlers,
}: {
  item: LibraryItem;
  selected: boolean;
  open: boolean;
  child: boolean;
  language: string;
  handlers: RowHandlers;
}) {
  const container = !!item.isPlaylistContainer;
  return (
    <div
      className={`library-row${selected ? ' selected' : ''}${child ? ' child' : ''}`}
      role="row"
      tabIndex={0}
      aria-selected={selected}
      aria-expanded={container ? open : undefined}
      data-library-id={item.id}
      onClick={() => {
        handlers.onSelect(item);
        if (container) handlers.onToggle(item);
      }}
      onKeyDown={rowKeys(item, handlers)}
      onContextMenu={rowMenu(item, handlers)}
    >
      <span className="library-fold" role="gridcell">
        {container && (
          <button
            type="button"
            className="icon-button library-fold-button"
            aria-label={open ? 'Playlist einklappen' : 'Playlist aufklappen'}
            title={open ? 'Playlist einklappen' : 'Playlist aufklappen'}
            tabIndex={-1}
            onClick={(event) => {
              event.stopPropagation();
              handlers.onSelect(item);
              handlers.onToggle(item);
            }}
          >
            {open ? '▾' : '▸'}
          </button>
        )}
      </span>
      <Thumb item={item} />
      <span className="library-row-text" role="gridcell">
        <span className="library-row-name" {...noI18n} title={libraryItemDisplayName(item)}>
          {libraryItemDisplayName(item)}
        </span>
        <span className="library-row-sub" {...noI18n}>
          {child ? [item.category, item.source].filter(Boolean).join(' · ') : libraryItemSubtitle(item, language)}
        </span>
      </span>
      <span className="library-row-type" role="gridcell">
        {item.type}
      </span>
      <span className="library-row-status" role="gridcell">
        <StatusPill item={item} />
      </span>
    </div>
  );
});

export function Tile({ item, selected, language, handlers }: { item: LibraryItem; selected: boolean; language: string; handlers: RowHandlers }) {
  const facts = libraryItemFacts(item, language);
  return (
    <div
      className={`library-tile${selected ? ' selected' : ''}`}
      role="gridcell"
      tabIndex={0}
      aria-selected={selected}
      data-library-id={item.id}
      onClick={() => handlers.onSelect(item)}
      onKeyDown={rowKeys(item, handlers)}
      onContextMenu={rowMenu(item, handlers)}
    >
      <Thumb item={item} className="library-tile-thumb" />
      <span className="library-tile-name" {...noI18n} title={libraryItemDisplayName(item)}>
        {libraryItemDisplayName(item)}
      </span>
      <span className="library-row-sub" {...noI18n}>
        {libraryItemSubtitle(item, language)}
      </span>
      <span className="library-tile-facts">
        <span {...noI18n}>{facts.duration}</span>
        <span {...noI18n}>{facts.size}</span>
        <span>{item.type}</span>
        <StatusPill item={item} />
      </span>
    </div>
  );
}

export interface ItemActions {
  play(item: LibraryItem): void;
  openFolder(item: LibraryItem): void;
  reveal(item: LibraryItem): void;
  rename(item: LibraryItem): void;
  remove(item: LibraryItem): void;
}

export function DetailPanel({ item, empty, language, actions }: { item: LibraryItem | null; empty: boolean; language: string; actions: ItemActions }) {
  if (!item) {
    return (
      <aside className="card library-detail library-detail-empty">
        <h2 className="card-title">{empty ? 'Noch keine Bibliothekseinträge' : 'Nichts ausgewählt'}</h2>
        <p className="card-text">
          {empty
            ? 'Sobald im Bibliotheksordner geladene Medien gefunden werden, erscheinen sie hier automatisch.'
            : 'Wähle links einen Bibliothekseintrag aus, um Details und Aktionen zu sehen.'}
        </p>
      </aside>
    );
  }
  const facts = libraryItemFacts(item, language);
  const container = !!item.isPlaylistContainer;
  const showCollection = item.playlist !== '';
  return (
    <aside className="card library-detail" data-testid="library-detail">
      <Thumb item={item} className="library-detail-thumb" />
      <h2 className="card-title library-detail-name" {...noI18n}>
        {libraryItemDisplayName(item)}
      </h2>
      <p className="card-text" {...noI18n}>
        {libraryItemSubtitle(item, language)}
      </p>
      <StatusPill item={item} />
      <dl className="status-rows">
        <div className="status-row">
          <dt>Dauer</dt>
          <dd {...noI18n}>{facts.duration}</dd>
        </div>
        <div className="status-row">
          <dt>Dateigröße</dt>
          <dd {...noI18n}>{facts.size}</dd>
        </div>
        <div className="status-row">
          <dt>Heruntergeladen</dt>
          <dd {...noI18n}>{facts.date}</dd>
        </div>
        <div className="status-row">
          <dt>Dateityp</dt>
          <dd>{[item.type, item.container].filter(Boolean).join(' · ')}</dd>
        </div>
        <div className="status-row">
          <dt>Qualität</dt>
          <dd>{facts.quality || '—'}</dd>
        </div>
        {showCollection && (
          <div className="status-row">
            <dt>Sammlung</dt>
            <dd {...noI18n}>{item.playlist}</dd>
          </div>
        )}
        <div className="status-row">
          <dt>Speicherort</dt>
          <PathText as="dd" path={item.path} />
        </div>
      </dl>
      {isMissing(item) ? (
        <div className="library-detail-actions">
          <button type="button" className="button" onClick={() => actions.reveal(item)}>
            Im Ordner zeigen
          </button>
          <button type="button" className="button" data-testid="library-forget" onClick={() => actions.remove(item)}>
            Aus Liste entfernen
          </button>
        </div>
      ) : (
        <div className="library-detail-actions">
          <button type="button" className="button primary" onClick={() => actions.play(item)}>
            {playLabel(item)}
          </button>
          {container && (
            <button type="button" className="button" onClick={() => actions.openFolder(item)}>
              Playlist-Ordner öffnen
            </button>
          )}
          <button type="button" className="button" onClick={() => actions.reveal(item)}>
            Im Ordner zeigen
          </button>
          <button type="button" className="button" data-testid="library-rename" onClick={() => actions.rename(item)}>
            Umbenennen
          </button>
          <button type="button" className="button danger" data-testid="library-delete" onClick={() => actions.remove(item)}>
            {container ? 'Playlist entfernen' : 'Entfernen'}
          </button>
        </div>
      )}
    </aside>
  );
}

export const MENU_WIDTH = 224;
/** The menu's height for placing it: a missing file's menu has its one entry. */
export const menuHeight = (item: LibraryItem) => (isMissing(item) ? 50 : item.isPlaylistContainer ? 206 : 158);

export function ContextMenu({
  item,
  x,
  y,
  actions,
  onClose,
}: {
  item: LibraryItem;
  x: number;
  y: number;
  actions: ItemActions;
  onClose(returnFocus: boolean): void;
}) {
  const menuRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    menuRef.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    const outside = (event: globalThis.MouseEvent) => {
      if (menuRef.current && !menuRef.current.contains(event.target as Node)) onClose(false);
    };
    const close = () => onClose(false);
    document.addEventListener('mousedown', outside, true);
    window.addEventListener('resize', close);
    window.addEventListener('scroll', close, true);
    return () => {
      document.removeEventListener('mousedown', outside, true);
      window.removeEventListener('resize', close);
      window.removeEventListener('scroll', close, true);
    };
  }, [onClose]);

  const choose = (action: (item: LibraryItem) => void) => () => {
    onClose(false);
    action(item);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const entries = Array.from(menuRef.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? []);
    const at = entries.indexOf(document.activeElement as HTMLElement);
    const go = (i: number) => entries[(i + entries.length) % entries.length]?.focus();
    if (event.key === 'ArrowDown') go(at + 1);
    else if (event.key === 'ArrowUp') go(at - 1);
    else if (event.key === 'Home') go(0);
    else if (event.key === 'End') go(entries.length - 1);
    else if (event.key === 'Escape') onClose(true);
    else if (event.key === 'Tab') onClose(false);
    else return;
    event.preventDefault();
  };
  return (
    <div ref={menuRef} className="library-menu" role="menu" style={{ left: x, top: y, width: MENU_WIDTH }} onKeyDown={onKeyDown} data-testid="library-menu">
      {!isMissing(item) && (
        <>
          <button type="button" role="menuitem" onClick={choose(actions.rename)}>
            Umbenennen
          </button>
          <div className="library-menu-separator" role="separator" />
          <button type="button" role="menuitem" onClick={choose(actions.play)}>
            {playLabel(item)}
          </button>
        </>
      )}
      {item.isPlaylistContainer && (
        <button type="button" role="menuitem" onClick={choose(actions.openFolder)}>
          Playlist-Ordner öffnen
        </button>
      )}
      <button type="button" role="menuitem" onClick={choose(actions.reveal)}>
        Im Ordner zeigen
      </button>
    </div>
  );
}
