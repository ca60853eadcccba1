import type { PageId } from '../state/uiState';
import { StartPage } from './StartPage';
import { laterPart } from './laterPart';

// Only the start page is drawn at the window's start; the others are parts
// of their own, loaded once the first frame is painted.
const SettingsPage = laterPart(() => import('./SettingsPage').then((m) => m.SettingsPage));
const SupportPage = laterPart(() => import('./SupportPage').then((m) => m.SupportPage));
const DownloadPage = laterPart(() => import('../download/DownloadPage').then((m) => m.DownloadPage));
const PresetsPage = laterPart(() => import('../download/PresetsPage').then((m) => m.PresetsPage));
const QueuePage = laterPart(() => import('../queue/QueuePage').then((m) => m.QueuePage));
const LibraryPage = laterPart(() => import('../library/LibraryPage').then((m) => m.LibraryPage));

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
