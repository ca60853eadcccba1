// "3. Zusammenfassung" of the download page: what will be downloaded, where
// and how, with the start button ("Download starten").

import { analysisSucceeded, selectedEntries, useAnalysis } from '../analysis/analysisContext';
import { pickerEntries } from '../analysis/analyzedMedia';
import { playlistDisplayTitle } from '../analysis/playlistTitle';
import { longQualityLabel } from '../analysis/qualityLabels';
import { useFrameState } from '../state/FrameContext';
import { UserText, pickedLanguage, twins, useLanguage } from '../i18n';
import { channelMessageText } from '../queue/enqueue';
import { useChannelMessage, useEnqueuer } from '../queue/QueueProvider';
import { PathText } from '../ui/PathText';
import { previewDisplay } from './filenamePreview';
import { cleanFolderSegment, jobFolder } from './folderRules';
import { useDownloadSetup } from './setupContext';

export const ONLY_MISSING = twins('Nur fehlende Titel ergänzen', 'Add missing titles only');

/** "3. Zusammenfassung" of the download page, with the start button. */
export function SummaryCard() {
  // The summary shows most of the UI state's download fields.
  const ui = useFrameState((s) => s.ui);
  const { state } = useAnalysis();
  const setup = useDownloadSetup();
  const enqueuer = useEnqueuer();
  const channel = useChannelMessage();
  const { language } = useLanguage();
  const media = state.media;
  const preview = setup.preview;
  const allDeselected = !!media && media.isPlaylist && pickerEntries(media).length > 0 && selectedEntries(state).length === 0;
  const mayStart = analysisSucceeded(state) && preview.success && !preview.loading && !allDeselected;
  const busy = ui.downloadStarted && ui.downloadBusy;
  const audio = ui.isAudioMode;
  const folder = media
    ? jobFolder({
        targetFolder: ui.targetFolder,
        libraryFolder: ui.libraryFolder,
        rule: ui.selectedFolderRule,
        isPlaylist: media.isPlaylist,
        playlistTitle: (() => {
          const title = playlistDisplayTitle({ title: media.title, playlistTitle: media.playlist, entries: media.entries });
          return ui.filenameCompatibilityFilter ? cleanFolderSegment(title, 'Playlist', true) : title;
        })(),
        source: media.source,
        audio,
        language,
        compatibility: ui.filenameCompatibilityFilter,
      })
    : '';
  const shownPreview = previewDisplay(preview);
  const start = (onlyMissing: boolean) => void enqueuer.enqueue({ onlyMissing });
  const channelText = channel && channel.media === media ? channelMessageText(channel, language) : '';
  return (
    <section className={`card summary-card${mayStart ? '' : ' inactive'}`} aria-disabled={!mayStart} data-testid="summary-card">
      <div className="card-header">
        <div>
          <h2 className="card-title">3. Zusammenfassung</h2>
          <p className="card-text">Vor dem Start noch einmal die wichtigsten Werte prüfen.</p>
        </div>
      </div>
      <dl className="status-rows">
        <div className="status-row">
          <dt>Format</dt>
          <dd>{(audio ? ui.audioFormat : ui.videoFormat).toUpperCase()}</dd>
        </div>
        <div className="status-row">
          <dt>Qualität</dt>
          <dd>{longQualityLabel(audio ? ui.audioQuality : ui.videoQuality, language)}</dd>
        </div>
        <div className="status-row summary-wide">
          <dt>Speicherort</dt>
          <dd>{folder ? <PathText path={folder} /> : '—'}</dd>
        </div>
        <div className="status-row summary-wide">
          <dt>Dateiname</dt>
          <dd>{shownPreview.userText ? <UserText className="path">{shownPreview.text}</UserText> : <span>{shownPreview.text}</span>}</dd>
        </div>
      </dl>
      <p className="control-hint">
        {ui.selectedConflictRule === 'skip' ? 'Vorhandene Dateien werden übersprungen.' : 'Vorhandene Dateien werden automatisch nummeriert.'}
      </p>
      <button type="button" className="button primary start-button" data-testid="start-download" disabled={!mayStart || busy} onClick={() => start(false)}>
        {busy && <span className="spinner" aria-hidden="true" />}
        {busy ? (ui.downloadPhase === 'queueing' ? 'Warteschleife wird vorbereitet…' : 'Download wird vorbereitet…') : 'Download starten'}
      </button>
      {media?.isYouTubeChannel && (
        <>
          <button type="button" className="button" disabled={!mayStart || busy} onClick={() => start(true)}>
            {ONLY_MISSING.de}
          </button>
          {channelText && (
            <p className="control-hint" {...pickedLanguage}>
              {channelText}
            </p>
          )}
        </>
      )}
      {busy && <p className="control-hint">Bitte warten. Der Download wird zur Warteschleife hinzugefügt.</p>}
    </section>
  );
}
