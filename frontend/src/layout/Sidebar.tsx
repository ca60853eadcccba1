import { Icon } from '../ui/Icon';
import { UpdateLine } from '../update/UpdateLine';
import { useFrameController, useUiField } from '../state/FrameContext';
import { PAGES, type PageId } from '../state/uiState';

const NAV_ICONS: Record<PageId, string> = {
  start: 'home',
  download: 'download',
  queue: 'queue',
  library: 'folder',
  presets: 'presets',
  support: 'help',
  settings: 'settings',
};

export interface LibrarySourceEntry {
  id: string;
  label: string;
  count: number;
}

/**
 * Navigation, version and update state. `librarySources` is the library
 * page's list of sources with counts, shown while that page is open.
 */
export function Sidebar({ librarySources = [] }: { librarySources?: readonly LibrarySourceEntry[] }) {
  const frame = useFrameController();
  const page = useUiField('page');
  const librarySourceFilter = useUiField('librarySourceFilter');

  return (
    <aside className="sidebar">
      <SidebarBrand />
      <nav className="sidebar-nav" aria-label="Navigation">
        {PAGES.map((p) => {
          const active = page === p.id;
          return (
            <div key={p.id} className="nav-group">
              <button
                type="button"
                className={`nav-item${active ? ' active' : ''}`}
                aria-current={active ? 'page' : undefined}
                data-tour-target={p.id}
                onClick={() => frame.navigate(p.id, p.id === 'library' ? { librarySourceFilter: 'all' } : undefined)}
              >
                <Icon name={NAV_ICONS[p.id]} size={20} />
                <span>{p.title}</span>
              </button>
              {p.id === 'library' && active && librarySources.length > 0 && (
                <ul className="nav-sub">
                  {librarySources.map((s) => (
                    <li key={s.id}>
                      <button
                        type="button"
                        className={`nav-sub-item${librarySourceFilter === s.id ? ' active' : ''}`}
                        onClick={() => frame.updateUi({ librarySourceFilter: s.id })}
                      >
                        <span>{s.label}</span>
                        <span className="nav-sub-count">{s.count}</span>
                      </button>
                    </li>
                  ))}
                </ul>
              )}
            </div>
          );
        })}
      </nav>
      <div className="sidebar-meta">
        <UpdateLine />
      </div>
    </aside>
  );
}

/**
 * The mark and the name. index.html draws the same markup before the page's
 * script runs, so the window shows its frame at once and the script's first
 * frame draws over it in place.
 */
export function SidebarBrand() {
  return (
    <div className="sidebar-brand">
      <Logo />
      <span className="sidebar-brand-text">KAVRIN</span>
    </div>
  );
}

/**
 * The mark, drawn in the page itself: as an image file it would cost the
 * engine a document of its own and an XML parse at every start.
 */
function Logo() {
  return (
    <svg className="sidebar-logo" viewBox="0 0 64 64" role="img" aria-label="KAVRIN">
      <rect width="64" height="64" rx="14" fill="#0d0f12" />
      <path d="M18 14h8v15l14-15h10L35 30l16 20H40L29 36l-3 3v11h-8z" fill="#e8eaee" />
      <circle cx="48" cy="16" r="5" fill="#3ab6ff" />
    </svg>
  );
}
