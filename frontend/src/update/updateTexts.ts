// Texts of the update views, each German text with its English twin. The
// dialog and the sidebar's line pick theirs by language; texts that travel
// as German strings (the status line, the back end's messages) are
// declared as twins so the footer can show them in either language.

import { twin, twins, type Twin } from '../i18n';

export const PHASE_TEXTS: Readonly<Record<string, Twin>> = {
  downloading: twins('Update wird heruntergeladen...', 'Downloading update...'),
  'verifying-file': twins('Datei wird geprüft...', 'Checking file...'),
  'verifying-signature': twins('Signatur wird geprüft...', 'Checking signature...'),
  'starting-installer': twins('Installer wird gestartet...', 'Starting installer...'),
  done: twins('Update wurde vorbereitet.', 'The update has been prepared.'),
  failed: twins('Update konnte nicht vorbereitet werden.', 'The update could not be prepared.'),
};
export const PHASE_PREPARING = twins('Update wird vorbereitet...', 'Preparing update...');

/** The text of a progress phase; "preparing" and any unknown phase prepare. */
export function updatePhaseText(phase: string): Twin {
  return PHASE_TEXTS[phase] ?? PHASE_PREPARING;
}

export const BADGE_TITLES = {
  checking: twins('Update wird geprüft', 'Checking for updates'),
  installing: twins('Starte Aktualisierung…', 'Starting update...'),
  details: twins('Update-Details öffnen', 'Open update details'),
  check: twins('Auf Updates prüfen', 'Check for updates'),
} as const;

/** The badge's long and short labels. */
export const BADGE_LABELS: Readonly<Record<string, Twin>> = Object.fromEntries(
  (
    [
      ['Update wird geprüft', 'Checking for updates'],
      ['Wird geprüft', 'Checking'],
      ['Noch nicht geprüft', 'Not checked yet'],
      ['Updateprüfung nicht möglich', 'Update check not possible'],
      ['Prüfung nicht möglich', 'Check not possible'],
      ['Kritisches Update erforderlich', 'Critical update required'],
      ['Kritisches Update', 'Critical update'],
      ['Update verfügbar', 'Update available'],
      ['Aktuell', 'Up to date'],
    ] as const
  ).map(([de, en]) => [de, twins(de, en)]),
);

/** A badge label in the language (the German label when it has no twin). */
export function badgeLabel(german: string, language: string): string {
  const t = BADGE_LABELS[german];
  return t ? (language === 'en' ? t.en : t.de) : german;
}

export const INSTALLED_VERSION = twins('Installierte Version', 'Installed version');

export const DIALOG_TEXTS = {
  critical: {
    title: twins('Kritisches Update erforderlich', 'Critical update required'),
    subtitle: twins(
      'Diese KAVRIN-Version muss aktualisiert werden, damit alle Funktionen zuverlässig weiterarbeiten.',
      'This KAVRIN version must be updated so that all features keep working reliably.',
    ),
  },
  available: {
    title: twins('Update verfügbar', 'Update available'),
    subtitle: twins('Eine neue KAVRIN-Version steht zum Herunterladen bereit.', 'A new KAVRIN version is ready to download.'),
  },
  current: {
    title: twins('KAVRIN ist aktuell', 'KAVRIN is up to date'),
    subtitle: twins('Deine installierte Version ist aktuell.', 'Your installed version is up to date.'),
  },
  failed: {
    title: twins('Update-Prüfung fehlgeschlagen', 'Update check failed'),
    subtitle: twins('Der Update-Server konnte nicht vollständig geprüft werden.', 'The update server could not be checked completely.'),
  },
  // The check got no answer at all (no connection, none in time).
  notReachedSubtitle: twins('Der Update-Server war nicht erreichbar.', 'The update server could not be reached.'),
  serverUnreachable: twins('Der Update-Server ist momentan nicht erreichbar.', 'The update server is currently unavailable.'),
  serverVersion: twins('Server-Version', 'Server version'),
  checkedAt: twins('Geprüft am', 'Checked on'),
  published: twins('Veröffentlicht', 'Published'),
  installFailed: twins('Update-Installation fehlgeschlagen', 'Update installation failed'),
  notes: twins('Änderungen in dieser Version', 'Changes in this version'),
  later: twins('Später', 'Later'),
  close: twins('Schließen', 'Close'),
  installing: twins('Starte Aktualisierung…', 'Starting update...'),
  retry: twins('Erneut versuchen', 'Try again'),
  install: twins('Jetzt aktualisieren', 'Update now'),
  of: twins('von', 'of'),
} as const;

// Where this system installs no update from inside the program: what the
// dialog and the settings say instead of offering an installation.
export const MANUAL_UPDATE_TEXTS = {
  unavailable: twins(
    'Die Installation von Updates aus KAVRIN heraus ist auf diesem System nicht verfügbar.',
    'Installing updates from within KAVRIN is not available on this system.',
  ),
  version: twins('Veröffentlichte Version', 'Published version'),
  location: twins('Veröffentlicht unter', 'Published at'),
} as const;

// Status lines of the checks and installations.
export const STATUS = {
  unavailable: twin('Update-Prüfung ist in dieser Umgebung nicht verfügbar.', 'Update checks are not available in this environment.'),
  checkFailed: twin('Update-Prüfung fehlgeschlagen.', 'Update check failed.'),
  available: twin('Update verfügbar.', 'Update available.'),
  current: twin('KAVRIN ist aktuell.', 'KAVRIN is up to date.'),
  downloading: twin('Update wird heruntergeladen…', 'Downloading update…'),
  installFailed: twin('Update konnte nicht installiert werden.', 'The update could not be installed.'),
  downloaded: twin('Update wurde heruntergeladen.', 'The update has been downloaded.'),
  installed: twin('Update erfolgreich installiert.', 'Update installed successfully.'),
} as const;

// The back end's messages of the check and the installation.
for (const [de, en] of [
  ['Update-Server momentan nicht erreichbar.', 'Update server currently unavailable.'],
  ['Update-Informationen sind ungültig.', 'The update information is invalid.'],
  ['Keine Update-Datei für diese Plattform verfügbar.', 'No update file is available for this platform.'],
  ['Die Update-Version ist ungültig.', 'The update version is invalid.'],
  ['Update-Datei unvollständig. Bitte erneut prüfen.', 'The update file is incomplete. Please check again.'],
  ['Die Update-Datei ist ungültig.', 'The update file is invalid.'],
  ['Das Update konnte nicht sicher gestartet werden. Bitte versuche es später erneut.', 'The update could not be started safely. Please try again later.'],
  [
    'Die Installation von Updates aus KAVRIN heraus ist auf diesem System nicht verfügbar.',
    'Installing updates from within KAVRIN is not available on this system.',
  ],
  ['KAVRIN Updater wird gestartet...', 'Starting KAVRIN Updater...'],
  ['KAVRIN Updater wurde geöffnet. Das Update wird automatisch installiert.', 'KAVRIN Updater has been opened. The update will be installed automatically.'],
] as const) {
  twin(de, en);
}

/** The text of the last installation's outcome, by its failure category. */
export const INSTALL_FAILURE_TEXTS: Readonly<Record<string, string>> = {
  'installer-missing': twin(
    'Die heruntergeladene Update-Datei wurde nicht gefunden. Bitte versuche das Update erneut.',
    'The downloaded update file was not found. Please try the update again.',
  ),
  'app-close-timeout': twin(
    'KAVRIN konnte für die Update-Installation nicht rechtzeitig beendet werden. Bitte schließe KAVRIN und versuche es erneut.',
    'KAVRIN could not be closed in time for the update installation. Please close KAVRIN and try again.',
  ),
  'installer-start-failed': twin('Der Update-Installer konnte nicht gestartet werden.', 'The update installer could not be started.'),
  'installer-exit': twin('Die Update-Installation wurde nicht erfolgreich abgeschlossen.', 'The update installation did not complete successfully.'),
  'verification-failed': twin('Die heruntergeladene Update-Datei konnte nicht verifiziert werden.', 'The downloaded update file could not be verified.'),
  'app-restart-missing': twin(
    'KAVRIN konnte nach dem Update nicht automatisch neu gestartet werden. Bitte starte KAVRIN manuell oder führe den Installer erneut aus.',
    'KAVRIN could not be restarted automatically after the update. Please start KAVRIN manually or run the installer again.',
  ),
  'version-mismatch': twin(
    'Die installierte Version stimmt nicht mit dem angebotenen Update überein. Bitte führe das Update erneut aus.',
    'The installed version does not match the offered update. Please run the update again.',
  ),
  'status-stale': twin(
    'Das Ergebnis der Update-Installation konnte nicht bestätigt werden. Bitte prüfe die installierte Version und versuche es bei Bedarf erneut.',
    'The result of the update installation could not be confirmed. Please check the installed version and try again if needed.',
  ),
};
export const INSTALL_FAILURE_FALLBACK = INSTALL_FAILURE_TEXTS['installer-exit'];
