import type { PageId } from '../state/uiState';
import { SettingsPage } from './SettingsPage';
import { StartPage } from './StartPage';
import { SupportPage } from './SupportPage';
import { LibraryPage } from '../library/LibraryPage';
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
      return <LibraryPage />;
    default:
      return <section className={`page page-${page}`} />;
  }
}
