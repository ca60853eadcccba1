import type { PageId } from '../frame/uiState';
import { PAGES } from '../frame/uiState';
import { SettingsPage } from './SettingsPage';
import { StartPage } from './StartPage';
import { SupportPage } from './SupportPage';
import { DownloadPage } from '../download/DownloadPage';
import { PresetsPage } from '../download/PresetsPage';
import { QueuePage } from '../queue/QueuePage';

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
      return <DownloadPage />;
    case 'presets':
      return <PresetsPage />;
    case 'queue':
      return <QueuePage />;
    case 'library':
      // These pages have no title in a top bar; their views start with it.
      return (
        <section className={`page page-${page}`}>
          <h1 className="page-title">{PAGES.find((p) => p.id === page)?.title}</h1>
        </section>
      );
    default:
      return <section className={`page page-${page}`} />;
  }
}
