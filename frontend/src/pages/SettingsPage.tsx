// The page "App & System": readiness, language, version and updates, the
// library folder, the components with the diagnostic report, and the reset
// of the application.
import { useEffect, useRef, useState } from 'react';
import { AnalysisModal } from '../analysis/AnalysisModal';
import { useAnalysis } from '../analysis/analysisContext';
import { call, hasMethod, runtime } from '../bridge/runtime';
import { reportWindowMetrics } from '../state/checks';
import { libraryFolderTone } from '../state/components';
import { ComponentRows } from './ComponentRows';
import { useFrameController, useFrameState, useUiField, useLibrarySnapshot, useReadiness, useUpdateView } from '../state/FrameContext';
import { pageStorage } from '../state/storedState';
import { LANGUAGES, pick, useLanguage, type LanguageCode } from '../i18n';
import { useDownloadSetup } from '../download/setupContext';
import { queueStore } from '../queue/queueStore';
import { savedQueue } from '../queue/savedQueue';
import { canRestartApp, resetApplication, resetBlockedByJobs } from '../settings/reset';
import { keepingFocus } from '../ui/focus';
import { Pill } from '../ui/Pill';
import { updateBadge } from '../update/updateBadge';
import { formatUpdateDate, manualUpdateSource } from '../update/updateFormat';
import { ManualUpdate } from '../update/UpdateDialog';
import { type LibraryItem } from '../library/libraryItems';
import { dateText } from '../library/libraryFormat';
import { isMissing } from '../library/missingFiles';
import { libraryEntryCount } from '../library/startLibrary';
import '../settings/settings.css';
import { PathText } from '../ui/PathText';

function LanguageCard() {
  const frame = useFrameController();
  const language = useUiField('language');
  const current = LANGUAGES.find((l) => l.code === language) ?? LANGUAGES[0];
  return (
    <section className="card" data-testid="language-card">
      <h2 className="card-title">Sprache</h2>
      <p className="card-text">Wähle die Sprache für Menüs, Schaltflächen und Hinweise.</p>
      <div className="status-row">
        <span>Aktuelle Sprache</span>
        <span data-no-i18n>{current.label}</span>
      </div>
      <div className="language-buttons" role="group" aria-label="Oberflächensprache">
        {LANGUAGES.map((l) => (
          <button
            key={l.code}
            type="button"
            className={`button language-button${l.code === language ? ' active' : ''}`}
            aria-pressed={l.code === language}
            data-language={l.code}
            onClick={() => frame.chooseLanguage(l.code)}
          >
            <span className="language-short" data-no-i18n>
              {l.shortLabel}
            </span>
            <span data-no-i18n>{l.label}</span>
          </button>
        ))}
      </div>
    </section>
  );
}

function folderPill(state: string): string {
  if (state === 'found') return 'Bibliotheksordner gesetzt';
  if (state === 'invalid') return 'Ordner ungültig';
  return 'Ordner fehlt';
}

function OverviewCard() {
  const readiness = useReadiness();
  const update = useUpdateView();
  const libraryFolderState = useFrameState((s) => s.libraryFolderState);
  const badge = updateBadge(update);
  return (
    <section className="card" data-testid="settings-overview">
      <div className="card-kicker">App-Übersicht</div>
      <h2 className="card-title">{readiness.headline}</h2>
      <p className="card-text">{readiness.sentence}</p>
      <div className="pill-row">
        <Pill tone={badge.tone}>{badge.label}</Pill>
        <Pill tone={readiness.componentsPill.tone}>{readiness.componentsPill.label}</Pill>
        <Pill tone={libraryFolderTone(libraryFolderState.state)}>{folderPill(libraryFolderState.state)}</Pill>
      </div>
    </section>
  );
}

function checkedAtText(value: unknown, language: LanguageCode): string {
  if (typeof value !== 'string' || value.trim() === '') return 'Noch keine';
  return formatUpdateDate(value, language);
}

function AppCard({ onReset }: { onReset(): void }) {
  const frame = useFrameController();
  const update = useUpdateView();
  const readiness = useReadiness();
  const versionLabel = useFrameState((s) => s.versionLabel);
  const badge = updateBadge(update);
  const busy = update.checking || update.installing;
  const manual = manualUpdateSource(update.result);
  const { language } = useLanguage();
  return (
    <section className="card" data-testid="settings-app">
      <h2 className="card-title">App & Updates</h2>
      <p className="card-text">Versionsstand, Build-Informationen und schnelle App-Aktionen.</p>
      <dl className="status-rows">
        <div className="status-row">
          <dt>Installierte Version</dt>
          <dd data-no-i18n>{versionLabel}</dd>
        </div>
        <div className="status-row">
          <dt>Status</dt>
          <dd className={`tone-text-${readiness.tone}`}>{readiness.shortLabel}</dd>
        </div>
        <div className="status-row">
          <dt>Update-Status</dt>
          <dd>
            <Pill tone={badge.tone}>{badge.label}</Pill>
          </dd>
        </div>
        <div className="status-row">
          <dt>Letzte Prüfung</dt>
          <dd>{checkedAtText(update.result?.checkedAtUtc, language)}</dd>
        </div>
      </dl>
      {manual && <ManualUpdate source={manual} t={(text) => pick(text, language)} testId="settings-manual-update" />}
      <div className="card-actions">
        <button type="button" className="button" disabled={busy} onClick={() => void frame.updates.runUpdateCheck(true)}>
          {update.checking ? 'Prüfe…' : update.installing ? 'Starte Aktualisierung…' : 'Auf Updates prüfen'}
        </button>
        <button type="button" className="button danger" disabled={update.installing} onClick={onReset}>
          App zurücksetzen
        </button>
      </div>
    </section>
  );
}

function latestAdded(items: readonly LibraryItem[]): string {
  let latest = '';
  for (const item of items) {
    if (item.addedAt > latest) latest = item.addedAt;
  }
  return latest;
}

function LibraryFilesCard() {
  const frame = useFrameController();
  const [refreshing, setRefreshing] = useState(false);
  const folder = useUiField('libraryFolder').trim();
  const state = useFrameState((s) => s.libraryFolderState);
  const found = state.state === 'found';
  const snapshot = useLibrarySnapshot();
  const { items } = snapshot;
  const latest = latestAdded(items);
  const language = useUiField('language');
  const latestText = !found ? 'Ordner nicht gefunden' : latest ? dateText(latest, language) : 'Noch keine Medien';
  const refresh = async () => {
    if (!folder || refreshing) return;
    setRefreshing(true);
    try {
      await frame.refreshLibrary(folder);
    } finally {
      setRefreshing(false);
    }
  };
  return (
    <section className="card" data-testid="settings-library">
      <h2 className="card-title">Bibliothek & Dateien</h2>
      <p className="card-text">Ordner, Bibliothek und Dateiverwaltung an einem Ort.</p>
      <dl className="status-rows">
        <div className="status-row">
          <dt>Bibliotheksordner</dt>
          <dd>{folder ? <PathText path={folder} /> : 'Noch nicht gesetzt'}</dd>
        </div>
        <div className="status-row">
          <dt>Ordnerstatus</dt>
          <dd>
            <Pill tone={libraryFolderTone(state.state)}>{state.label || 'Unbekannt'}</Pill>
          </dd>
        </div>
        <div className="status-row">
          <dt>Einträge in der Bibliothek</dt>
          <dd>{found ? libraryEntryCount(snapshot) : 0}</dd>
        </div>
        <div className="status-row">
          <dt>Fehlende Dateien</dt>
          <dd>{found ? items.filter(isMissing).length : '—'}</dd>
        </div>
        <div className="status-row">
          <dt>Letzte Aktualisierung</dt>
          <dd>{latestText}</dd>
        </div>
      </dl>
      <div className="card-actions">
        <button type="button" className="button" onClick={() => void frame.chooseLibraryFolder()}>
          Bibliotheksordner wählen
        </button>
        <button type="button" className="button" disabled={!folder || refreshing} onClick={() => void refresh()}>
          {refreshing ? 'Aktualisiere…' : 'Bibliothek aktualisieren'}
        </button>
      </div>
    </section>
  );
}

function ComponentsCard() {
  const frame = useFrameController();
  const componentsChecking = useFrameState((s) => s.componentsChecking);
  const [creating, setCreating] = useState(false);
  const [failed, setFailed] = useState(false);
  const creatingRef = useRef(false);
  const checkButton = useRef<HTMLButtonElement>(null);
  const reportButton = useRef<HTMLButtonElement>(null);
  const checkComponents = () => {
    if (componentsChecking) return;
    void keepingFocus(() => checkButton.current, frame.runComponentCheck);
  };
  const createReport = () => {
    if (creatingRef.current || !hasMethod('CreateDiagnosticReport')) return;
    void keepingFocus(() => reportButton.current, writeReport);
  };
  const writeReport = async () => {
    creatingRef.current = true;
    setCreating(true);
    frame.setStatusText('Diagnosebericht wird erstellt …');
    try {
      // Calls run side by side in the back end: the report must only start
      // once the window's current size is stored.
      await reportWindowMetrics(window.innerWidth, window.innerHeight, window.devicePixelRatio);
      // The save dialog asks in the page's language.
      const answer = await call('CreateDiagnosticReport', { language: frame.readUi().language });
      setFailed(false);
      frame.setStatusText(answer?.path ? 'Diagnosebericht gespeichert.' : 'Diagnosebericht wurde abgebrochen.');
    } catch {
      setFailed(true);
      frame.setStatusText('Diagnosebericht konnte nicht erstellt werden.');
    } finally {
      creatingRef.current = false;
      setCreating(false);
    }
  };
  return (
    <section className="card" data-testid="settings-components">
      <h2 className="card-title">Komponenten</h2>
      <p className="card-text">Verfügbare Download-Werkzeuge und Laufzeitkomponenten.</p>
      <dl className="status-rows">
        <ComponentRows />
      </dl>
      <div className="card-actions">
        {/* Busy, not disabled: the focus stays on the button that started the work. */}
        <button type="button" className="button" ref={checkButton} aria-disabled={componentsChecking || undefined} onClick={checkComponents}>
          {componentsChecking ? 'Prüfe…' : 'Komponenten prüfen'}
        </button>
        <button type="button" className="button" ref={reportButton} aria-disabled={creating || undefined} onClick={createReport}>
          {creating ? 'Diagnosebericht wird erstellt …' : 'Diagnosebericht erstellen'}
        </button>
      </div>
      {failed && <p className="danger-text">Diagnosebericht konnte nicht erstellt werden.</p>}
    </section>
  );
}

type ResetDialog = 'confirm' | 'blocked' | 'done' | null;

export function SettingsPage() {
  const frame = useFrameController();
  const { controller } = useAnalysis();
  const setup = useDownloadSetup();
  const [dialog, setDialog] = useState<ResetDialog>(null);
  const [resetting, setResetting] = useState(false);
  const { setTourBlocker } = frame;
  useEffect(() => {
    setTourBlocker('confirmDialog', dialog === 'confirm');
    setTourBlocker('infoDialog', dialog === 'blocked' || dialog === 'done');
  }, [setTourBlocker, dialog]);
  useEffect(
    () => () => {
      setTourBlocker('confirmDialog', false);
      setTourBlocker('infoDialog', false);
    },
    [setTourBlocker],
  );

  const reset = async () => {
    if (resetting) return;
    setResetting(true);
    try {
      const outcome = await resetApplication({
        store: queueStore,
        savedQueueOpen: () => queueStore.isSavedQueueOpen(),
        savedQueueOff: () => savedQueue.showSwitchedOff(),
        storage: pageStorage(),
        setStatus: (text) => frame.setStatusText(text),
        resetPage: (status) => frame.resetPageState(status),
        clearPageWork: () => {
          controller.clear();
          setup.closeLocationDialog();
        },
      });
      if (outcome === 'jobs-active') setDialog('blocked');
      else if (outcome === 'done') setDialog('done');
    } finally {
      setResetting(false);
    }
  };

  const restartable = canRestartApp();
  return (
    <section className="page page-settings">
      <OverviewCard />
      <div className="settings-grid">
        <LanguageCard />
        <AppCard onReset={() => setDialog(resetBlockedByJobs(queueStore) ? 'blocked' : 'confirm')} />
        <LibraryFilesCard />
        <ComponentsCard />
      </div>
      {dialog === 'confirm' && (
        <AnalysisModal label="App wirklich zurücksetzen?" onDismiss={() => setDialog(null)} testId="reset-dialog">
          <h2 className="analysis-modal-heading">App wirklich zurücksetzen?</h2>
          <p className="analysis-modal-subtitle">Eigene Vorlagen, Bibliotheksordner und lokale App-Daten werden auf Standard zurückgesetzt.</p>
          <p className="analysis-modal-text">KAVRIN wird auf den Auslieferungszustand zurückgesetzt.</p>
          <p className="card-text">
            Die Bibliothek, die Warteschleife und eigene Vorlagen werden aus der lokalen App-Konfiguration entfernt. Bereits vorhandene Mediendateien auf der
            Festplatte bleiben unangetastet.
          </p>
          <div className="analysis-modal-actions">
            <button type="button" className="button" data-autofocus onClick={() => setDialog(null)}>
              Abbrechen
            </button>
            <button type="button" className="button danger-fill" disabled={resetting} onClick={() => void reset()}>
              Jetzt zurücksetzen
            </button>
          </div>
        </AnalysisModal>
      )}
      {dialog === 'blocked' && (
        <AnalysisModal label="App kann gerade nicht zurückgesetzt werden" onDismiss={() => setDialog(null)} testId="reset-blocked-dialog">
          <h2 className="analysis-modal-heading">App kann gerade nicht zurückgesetzt werden</h2>
          <p className="analysis-modal-subtitle">Bitte laufende oder wartende Downloads zuerst beenden.</p>
          <p className="analysis-modal-text">KAVRIN</p>
          <p className="card-text">Beende zuerst alle laufenden oder wartenden Jobs. Danach kann die App sicher auf Standard zurückgesetzt werden.</p>
          <div className="analysis-modal-actions">
            <button type="button" className="button primary" data-autofocus onClick={() => setDialog(null)}>
              OK
            </button>
          </div>
        </AnalysisModal>
      )}
      {dialog === 'done' && (
        <AnalysisModal label="App wurde zurückgesetzt" onDismiss={() => setDialog(null)} testId="reset-done-dialog">
          <h2 className="analysis-modal-heading">App wurde zurückgesetzt</h2>
          <p className="analysis-modal-subtitle">KAVRIN startet nach einem Neustart wieder im Standardzustand.</p>
          <p className="analysis-modal-text">Bitte starte die App jetzt einmal neu.</p>
          <p className="card-text">
            Beim nächsten Start wird KAVRIN mit den Standardeinstellungen geladen. Eigene Vorlagen und der Bibliotheksordner wurden aus der App-Konfiguration
            entfernt.
          </p>
          <div className="analysis-modal-actions">
            <button
              type="button"
              className={`button${restartable ? '' : ' primary'}`}
              data-autofocus={!restartable || undefined}
              onClick={() => setDialog(null)}
            >
              Verstanden
            </button>
            {restartable && (
              <button type="button" className="button primary" data-autofocus data-testid="restart-app" onClick={() => runtime()?.window.restart?.()}>
                Jetzt neu starten
              </button>
            )}
          </div>
        </AnalysisModal>
      )}
    </section>
  );
}
