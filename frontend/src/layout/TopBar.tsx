import { queueStore } from '../queue/queueStore';
import { SavedQueueOption } from '../queue/SavedQueueOption';
import { isMissing } from '../library/missingFiles';
import { useFrameController, useUiField } from '../state/FrameContext';
import { maintenanceReportText } from '../state/format';
import { PAGES } from '../state/uiState';
import { SearchField } from '../ui/SearchField';

function titleOf(page: string): string {
  return PAGES.find((p) => p.id === page)?.title ?? '';
}

/** The bar above the content; which pages have one, and what it holds, is fixed per page. */
export function TopBar() {
  const frame = useFrameController();
  const page = useUiField('page');
  const globalSearch = useUiField('globalSearch');
  switch (page) {
    case 'start':
    case 'library':
      return null;
    case 'download':
      return <header className="top-bar top-bar-empty" />;
    case 'queue': {
      const onFind = async () => {
        // Favourites and collections are counted over every entry.
        await frame.library.openList(frame.readUi().libraryFolder);
        const jobs = queueStore.snapshot();
        const libraryItems = frame.library.items;
        const missingFiles = libraryItems.filter(isMissing).length;
        const queueWarnings = jobs.filter((j) => j.status === 'failed' || j.status === 'canceled').length;
        const collections = new Set(libraryItems.map((i) => i.collectionId).filter((id) => id !== ''));
        const report = maintenanceReportText(
          {
            jobGroups: new Set(jobs.map((j) => j.group ?? '')).size,
            libraryEntries: libraryItems.length,
            favourites: libraryItems.filter((i) => i.favorite).length,
            missingEntries: missingFiles,
            collectionPages: collections.size,
            queueWarnings,
          },
          new Date(),
        );
        frame.updateUi({
          maintenanceReport: report,
          maintenanceResults: { missingFiles, queueWarnings, temporaryFiles: 0, lastRun: 'gerade eben' },
          statusText: 'Wartungsbericht erzeugt.',
        });
      };
      return (
        <header className="top-bar">
          <h1 className="top-bar-title">{titleOf('queue')}</h1>
          <div className="top-bar-tools">
            <SavedQueueOption />
            <form
              className="search-form"
              role="search"
              onSubmit={(e) => {
                e.preventDefault();
                void onFind();
              }}
            >
              <SearchField
                className="search-input"
                value={globalSearch}
                placeholder="Suchen in Bibliothek & Warteschleife"
                aria-label="Suchen in Bibliothek & Warteschleife"
                onSearch={(text) => frame.updateUi({ globalSearch: text })}
              />
              <button type="submit" className="button">
                Finden
              </button>
            </form>
          </div>
        </header>
      );
    }
    default:
      return (
        <header className="top-bar">
          <h1 className="top-bar-title">{titleOf(page)}</h1>
        </header>
      );
  }
}
