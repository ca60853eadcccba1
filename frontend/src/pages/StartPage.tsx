import { useFrameController, useFrameState, useUiField, useReadiness } from '../state/FrameContext';
import { Icon } from '../ui/Icon';
import { Pill } from '../ui/Pill';
import { RecentDownloads, StartLibraryCard } from '../library/StartLibrary';
import { StartQueueCard } from '../queue/QueueCards';
import { QuickDownloadCard } from '../quickload/QuickDownloadCard';
import { StartUpdateNotice } from '../update/StartUpdateNotice';
import { PathText } from '../ui/PathText';
import { ComponentRows } from './ComponentRows';

function LibrarySetupNotice() {
  const frame = useFrameController();
  const libraryFolder = useUiField('libraryFolder');
  const hasFolder = libraryFolder.trim() !== '';
  return (
    <section className="notice notice-warning" data-tour-target="library-folder">
      <div className="notice-icon">
        <Icon name="folder" />
      </div>
      <div className="notice-body">
        <div className="notice-heading">
          <h2>{hasFolder ? 'Bibliotheksordner prüfen' : 'Bibliotheksordner festlegen'}</h2>
          <Pill tone="warning">{hasFolder ? 'Pfad prüfen' : 'Einmalig nötig'}</Pill>
        </div>
        <p>
          {hasFolder
            ? 'Der zuletzt gespeicherte Bibliotheksordner ist aktuell nicht erreichbar. Wähle ihn erneut aus oder lege einen neuen Ordner fest.'
            : 'Wähle den Ordner, in dem heruntergeladene Videos und Audiodateien gespeichert werden.'}
        </p>
        {hasFolder && <PathText as="p" path={libraryFolder} />}
      </div>
      <div className="notice-actions">
        <button type="button" className="button primary" onClick={() => void frame.chooseLibraryFolder()}>
          {hasFolder ? 'Ordner erneut wählen' : 'Ordner wählen'}
        </button>
        <button type="button" className="button" onClick={() => frame.navigate('download')}>
          Zum Download
        </button>
      </div>
    </section>
  );
}

function AppStatusCard() {
  const versionLabel = useFrameState((s) => s.versionLabel);
  const readiness = useReadiness();
  return (
    <section className="card status-card" data-testid="app-status">
      <div className="card-header">
        <div>
          <div className="card-kicker">App-Status</div>
          <h2 className="card-title">{readiness.headline}</h2>
        </div>
        <Pill tone={readiness.tone}>{readiness.shortLabel}</Pill>
      </div>
      <p className="card-text">{readiness.sentence}</p>
      <dl className="status-rows">
        <div className="status-row">
          <dt>Version</dt>
          <dd data-no-i18n>{versionLabel}</dd>
        </div>
        <ComponentRows marked />
      </dl>
    </section>
  );
}

export function StartPage() {
  const libraryFolder = useUiField('libraryFolder');
  const folderState = useFrameState((s) => s.libraryFolderState.state);
  const needsSetup = libraryFolder.trim() === '' || folderState === 'missing' || folderState === 'invalid';
  return (
    <section className="page page-start">
      {/* One notice at a time: the library folder comes first. */}
      {needsSetup ? <LibrarySetupNotice /> : <StartUpdateNotice />}
      <QuickDownloadCard />
      <StartQueueCard />
      <div className="start-grid">
        <AppStatusCard />
        <StartLibraryCard />
      </div>
      <RecentDownloads />
    </section>
  );
}
