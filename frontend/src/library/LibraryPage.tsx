// The "Bibliothek" page: search, tabs, list or tiles, detail panel, context
// menu, and the rename and delete dialogs. The list comes from the frame's
// library store; only the rows in view are drawn.
import { useCallback, useDeferredValue, useMemo, useState } from 'react';
import { useFrameController, useFrameState, useUiField, useLibrarySnapshot } from '../state/FrameContext';
import { returnFocus } from '../ui/focus';
import { deleteItem, openItem, openMissingItemFolder, playPlaylist, removedFromListText, showItemInFolder } from './libraryActions';
import { isMissing } from './missingFiles';
import { DeleteDialog, RenameDialog } from './LibraryDialogs';
import type { LibraryItem } from './libraryItems';
import { listedRootOf } from './libraryStore';
import { ContextMenu, DetailPanel, ListRow, MENU_WIDTH, menuHeight, Tile, type ItemActions, type RowHandlers } from './LibraryParts';
import {
  contextMenuPosition,
  LIBRARY_SORTS,
  LIBRARY_TABS,
  librarySearchBase,
  librarySort,
  libraryTab,
  libraryUnavailable,
  searchLibrary,
  selectedEntry,
} from './libraryView';
import { SearchField } from '../ui/SearchField';
import { VirtualRows } from '../ui/VirtualRows';
import './library.css';

const ROW_HEIGHT = 60;
const TILE_ROW_HEIGHT = 236;
const TILE_MIN_WIDTH = 190;

interface MenuState {
  item: LibraryItem;
  x: number;
  y: number;
  origin: HTMLElement;
}

export function LibraryPage() {
  const frame = useFrameController();
  const { library } = frame;
  const snap = useLibrarySnapshot();
  const libraryFolderState = useFrameState((s) => s.libraryFolderState);
  const ui = {
    libraryFolder: useUiField('libraryFolder'),
    libraryFilter: useUiField('libraryFilter'),
    librarySourceFilter: useUiField('librarySourceFilter'),
    globalSearch: useUiField('globalSearch'),
    librarySort: useUiField('librarySort'),
    selectedLibraryId: useUiField('selectedLibraryId'),
    libraryView: useUiField('libraryView'),
    language: useUiField('language'),
  };
  const folder = ui.libraryFolder.trim();
  // Listed paths, and the renames and deletes of them, use the folder with
  // its links resolved: the form in which the back end answers them.
  const listedRoot = listedRootOf(snap, folder);
  const unavailable = libraryUnavailable(folder, libraryFolderState.state);
  const [openIds, setOpenIds] = useState<ReadonlySet<string>>(new Set());
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [deleteTarget, setDeleteTarget] = useState<LibraryItem | null>(null);
  // A delete under way, and a refused one's message and details: the dialog
  // stays open with them.
  const [deleting, setDeleting] = useState(false);
  const [deleteFailure, setDeleteFailure] = useState({ text: '', details: '' });
  const [columns, setColumns] = useState(3);

  // The list follows the search at its own pace: a typed key shows in the
  // field at once, and the rows for it are drawn when the page gets to them
  // (a newer key drops a search not yet shown).
  const search = useDeferredValue(ui.globalSearch);
  const base = useMemo(
    () =>
      librarySearchBase({
        items: snap.items,
        libraryFolder: listedRoot,
        checkState: libraryFolderState.state,
        sourceFilter: ui.librarySourceFilter,
        sort: ui.librarySort,
      }),
    [snap.items, listedRoot, libraryFolderState.state, ui.librarySourceFilter, ui.librarySort],
  );
  const view = useMemo(() => searchLibrary(base, ui.libraryFilter, search), [base, ui.libraryFilter, search]);
  const selected = selectedEntry(view.entries, ui.selectedLibraryId);
  const grid = ui.libraryView === 'grid';

  // The list's rows: every entry, and below an open container its items in play order.
  const rows = useMemo(() => {
    const out: Array<{ item: LibraryItem; child: boolean }> = [];
    for (const item of view.entries) {
      out.push({ item, child: false });
      if (item.isPlaylistContainer && openIds.has(item.id)) for (const inner of item.playlistItems ?? []) out.push({ item: inner, child: true });
    }
    return out;
  }, [view.entries, openIds]);

  const select = useCallback((item: LibraryItem) => frame.updateUi({ selectedLibraryId: item.id }), [frame]);
  const toggle = useCallback((item: LibraryItem) => {
    setOpenIds((prev) => {
      const next = new Set(prev);
      if (next.has(item.id)) next.delete(item.id);
      else next.add(item.id);
      return next;
    });
  }, []);
  const closeMenu = useCallback((focusBack: boolean) => {
    setMenu((current) => {
      if (current && focusBack) requestAnimationFrame(() => returnFocus([current.origin]));
      return null;
    });
  }, []);
  const handlers: RowHandlers = {
    onSelect: select,
    onToggle: toggle,
    onMenu: (item, element, pointer) => {
      select(item);
      const rect = element.getBoundingClientRect();
      const at = contextMenuPosition(pointer, rect, { width: MENU_WIDTH, height: menuHeight(item) }, { width: window.innerWidth, height: window.innerHeight });
      setMenu({ item, ...at, origin: element });
    },
  };

  const status = frame.setStatusText;
  const actions: ItemActions = {
    // A missing file is never played, renamed or deleted: there is nothing on the disk to act on.
    play: (item) => void (isMissing(item) ? Promise.resolve() : (item.isPlaylistContainer ? playPlaylist(item) : openItem(item)).then(frame.showStatus)),
    openFolder: (item) => void openItem(item).then(frame.showStatus),
    reveal: (item) => void (isMissing(item) ? openMissingItemFolder(item) : showItemInFolder(item)).then(frame.showStatus),
    rename: (item) => !isMissing(item) && library.openRename(item),
    remove: (item) => {
      if (!isMissing(item)) {
        setDeleteFailure({ text: '', details: '' });
        return setDeleteTarget(item);
      }
      library.forgetMissing(item.path);
      status(removedFromListText(item));
    },
  };

  const confirmDelete = async (item: LibraryItem) => {
    setDeleting(true);
    setDeleteFailure({ text: '', details: '' });
    const { ok, text, details, removed } = await deleteItem(item, listedRoot);
    setDeleting(false);
    if (ok) setDeleteTarget(null);
    else setDeleteFailure({ text, details });
    if (removed.length > 0) library.removePaths(removed);
    else if (item.isPlaylistContainer) await library.load(folder, { showError: false });
    // Once the dialog is closed, the status line still leads to the details.
    frame.showStatus({ text, details });
  };

  const submitRename = async (item: LibraryItem, name: string) => {
    const wasOpen = openIds.has(item.id);
    const renamedId = await library.rename(name, folder);
    if (renamedId === null) return;
    frame.updateUi({ selectedLibraryId: renamedId });
    // An open container stays open under its new name.
    setOpenIds((prev) => {
      const next = new Set(prev);
      next.delete(item.id);
      if (wasOpen) next.add(renamedId);
      return next;
    });
  };

  const renameTarget = snap.renameTarget;
  const refresh = () => void frame.refreshLibrary(folder);

  const emptyText = !folder
    ? ['Noch kein Bibliotheksordner gewählt', 'Wähle zuerst einen Bibliotheksordner auf der Startseite oder im Downloadbereich.']
    : unavailable
      ? ['Bibliotheksordner nicht gefunden', 'Der gesetzte Bibliotheksordner ist aktuell nicht erreichbar oder existiert nicht.']
      : snap.busy && snap.items.length === 0
        ? ['Bibliothek wird geladen', 'Die Bibliotheksdateien werden gerade aus dem gewählten Ordner gelesen.']
        : snap.items.length === 0
          ? ['Noch keine Medien in der Bibliothek', 'Im gewählten Ordner wurden noch keine heruntergeladenen Audio- oder Videodateien gefunden.']
          : ['Keine Treffer in der Bibliothek', 'Passe Suche oder Filter an, um andere Einträge anzuzeigen.'];
  const tab = libraryTab(ui.libraryFilter);
  const tileRows = Math.ceil(view.entries.length / columns);

  return (
    <section className="page page-library" data-testid="library-page">
      <header className="library-header">
        <div>
          <h1 className="page-title">Bibliothek</h1>
          <p className="card-text">Alle heruntergeladenen Videos und Audiodateien an einem Ort.</p>
        </div>
        <div className="library-tools">
          <SearchField
            className="text-input library-search"
            placeholder="Suche nach Titel, Interpret, Album oder Dateityp"
            aria-label="Suche nach Titel, Interpret, Album oder Dateityp"
            value={ui.globalSearch}
            onSearch={(text) => frame.updateUi({ globalSearch: text })}
          />
          <button type="button" className="button" disabled={snap.busy || !folder} onClick={refresh} data-testid="library-refresh">
            {snap.busy ? 'Aktualisiere…' : 'Aktualisieren'}
          </button>
          <div className="segmented" role="group" aria-label="Ansicht wechseln">
            <button type="button" className={`segment${grid ? ' active' : ''}`} aria-pressed={grid} onClick={() => frame.updateUi({ libraryView: 'grid' })}>
              Kacheln
            </button>
            <button type="button" className={`segment${!grid ? ' active' : ''}`} aria-pressed={!grid} onClick={() => frame.updateUi({ libraryView: 'list' })}>
              Liste
            </button>
          </div>
          <select className="select" value={librarySort(ui.librarySort)} onChange={(event) => frame.updateUi({ librarySort: event.target.value })}>
            {LIBRARY_SORTS.map((s) => (
              <option key={s.id} value={s.id}>
                {s.label}
              </option>
            ))}
          </select>
        </div>
      </header>
      <div className="library-tabs" role="tablist" aria-label="Bibliotheksfilter">
        {LIBRARY_TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={tab === t.id}
            className={`library-tab${tab === t.id ? ' active' : ''}`}
            onClick={() => frame.updateUi({ libraryFilter: t.id })}
          >
            <span>{t.label}</span>{' '}
            <span className="library-tab-count" data-no-i18n>
              {view.counts[t.id]}
            </span>
          </button>
        ))}
      </div>
      <div className="library-body">
        <div className="library-main">
          {view.entries.length === 0 ? (
            <div className="card library-empty" data-testid="library-empty">
              <h2 className="card-title">{emptyText[0]}</h2>
              <p className="card-text">{emptyText[1]}</p>
            </div>
          ) : grid ? (
            renderGrid()
          ) : (
            <>
              <div className="library-columns" role="row">
                <span />
                <span />
                <span role="columnheader">Titel</span>
                <span role="columnheader">Typ</span>
                <span role="columnheader">Status</span>
              </div>
              <VirtualRows
                scrollBox
                count={rows.length}
                rowHeight={ROW_HEIGHT}
                testId="library-list"
                className="library-list"
                onScroll={() => menu && closeMenu(false)}
                render={(i) => (
                  <ListRow
                    item={rows[i].item}
                    child={rows[i].child}
                    open={openIds.has(rows[i].item.id)}
                    selected={selected?.id === rows[i].item.id}
                    language={ui.language}
                    handlers={handlers}
                  />
                )}
              />
            </>
          )}
        </div>
        <DetailPanel item={selected} empty={view.entries.length === 0} language={ui.language} actions={actions} />
      </div>
      {menu && <ContextMenu item={menu.item} x={menu.x} y={menu.y} actions={actions} onClose={closeMenu} />}
      {deleteTarget && (
        <DeleteDialog
          item={deleteTarget}
          busy={deleting}
          error={deleteFailure.text}
          errorDetails={deleteFailure.details}
          onCancel={() => setDeleteTarget(null)}
          onConfirm={() => void confirmDelete(deleteTarget)}
        />
      )}
      {renameTarget && (
        <RenameDialog
          item={renameTarget}
          libraryFolder={listedRoot}
          saving={snap.renameSaving}
          error={snap.renameError}
          errorDetails={snap.renameErrorDetails}
          onCancel={() => library.closeRename()}
          onSubmit={(name) => void submitRename(renameTarget, name)}
        />
      )}
    </section>
  );

  function renderGrid() {
    return (
      <VirtualRows
        scrollBox
        count={tileRows}
        rowHeight={TILE_ROW_HEIGHT}
        testId="library-grid"
        className="library-grid"
        onWidth={(width) => setColumns(Math.max(1, Math.floor(width / TILE_MIN_WIDTH)))}
        onScroll={() => menu && closeMenu(false)}
        render={(row) => (
          <div className="library-tile-row" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
            {view.entries.slice(row * columns, row * columns + columns).map((item) => (
              <Tile key={item.id} item={item} selected={selected?.id === item.id} language={ui.language} handlers={handlers} />
            ))}
          </div>
        )}
      />
    );
  }
}
