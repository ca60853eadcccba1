import type { PageId } from '../frame/uiState';
import { PAGES } from '../frame/uiState';
import { SettingsPage } from './SettingsPage';
import { StartPage } from './StartPage';
import { SupportPage } from './SupportPage';
import { AnalysisSection } from '../analysis/AnalysisSection';
import { LibraryPage } from '../library/LibraryPage';

/** The content of the current page. */
export function PageView({ page }: { page: PageId }) {
  switch (page) {
    case 'start':
      return <StartPage />;
    case 'settings':
      return <SettingsPage />;
    case 'support':
      return <SupportPage />;
    case 'download':
      return (
        <section className="page page-download">
          <h1 className="page-title">{PAGES.find((p) => p.id === page)?.title}</h1>
          <AnalysisSection />
        </section>
      );
    case 'library':
      return <LibraryPage />;
    default:
      return <section className={`page page-${page}`} />;
  }
}
