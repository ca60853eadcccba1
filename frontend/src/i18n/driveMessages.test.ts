// The messages of a change the drive refused, as the back end words them
// (its cause, what stays as it was, what to do), in both of the page's
// languages: German as it came, English whole, with no German left and no
// system text in either. The same for the trash's refusals, a picture or a
// name a rename cannot take, an open that failed, and a rename or a trash
// move that a check stopped.
import { describe, expect, it } from 'vitest';
import { translate } from './translate';

const MESSAGES: readonly (readonly [german: string, english: string])[] = [
  [
    'Das Laufwerk ist voll; die Datei bleibt, wo sie ist. Gib Speicherplatz frei und versuche es dann erneut.',
    'The drive is full; the file stays where it is. Free some space, then try again.',
  ],
  [
    'Das Laufwerk ist voll; die Dateien bleiben, wo sie sind. Gib Speicherplatz frei und versuche es dann erneut.',
    'The drive is full; the files stay where they are. Free some space, then try again.',
  ],
  [
    'Das Laufwerk ist schreibgeschützt; die Datei behält ihren Namen. Wähle ein beschreibbares Laufwerk oder hebe den Schreibschutz auf.',
    'The drive is read-only; the file keeps its name. Choose a writable drive or remove the write protection.',
  ],
  [
    'Das Laufwerk ist schreibgeschützt; die Datei bleibt, wo sie ist. Wähle ein beschreibbares Laufwerk oder hebe den Schreibschutz auf.',
    'The drive is read-only; the file stays where it is. Choose a writable drive or remove the write protection.',
  ],
  [
    'Das Laufwerk ist schreibgeschützt; der Ordner behält seinen Namen. Wähle ein beschreibbares Laufwerk oder hebe den Schreibschutz auf.',
    'The drive is read-only; the folder keeps its name. Choose a writable drive or remove the write protection.',
  ],
  [
    'Die Datei oder ihr Ordner wurde inzwischen verschoben, umbenannt oder gelöscht; die Datei behält ihren Namen. Aktualisiere die Bibliothek und versuche es dann erneut.',
    'The file or its folder was moved, renamed or deleted meanwhile; the file keeps its name. Refresh the library, then try again.',
  ],
  [
    'Dir fehlen die Schreibrechte in diesem Ordner; der Ordner behält seinen Namen. Prüfe die Rechte des Ordners und versuche es dann erneut.',
    "You lack write permission in this folder; the folder keeps its name. Check the folder's permissions, then try again.",
  ],
  [
    'Die Datei oder ihr Ordner wurde inzwischen verschoben, umbenannt oder gelöscht; der Ordner behält seinen Namen. Aktualisiere die Bibliothek und versuche es dann erneut.',
    'The file or its folder was moved, renamed or deleted meanwhile; the folder keeps its name. Refresh the library, then try again.',
  ],
  [
    'Das Laufwerk meldet einen Lese- oder Schreibfehler; die Datei bleibt, wo sie ist. Prüfe das Laufwerk und versuche es dann erneut.',
    'The drive reports a read or write error; the file stays where it is. Check the drive, then try again.',
  ],
  [
    'Dieses Laufwerk kann nicht sicher umbenennen; der Ordner behält seinen Namen. Benenne es im Dateimanager um oder nutze ein anderes Laufwerk.',
    'This drive cannot rename safely; the folder keeps its name. Rename it in the file manager or use another drive.',
  ],
  [
    'Der Name ist für dieses Laufwerk zu lang; die Datei behält ihren Namen. Wähle einen kürzeren Namen.',
    'The name is too long for this drive; the file keeps its name. Choose a shorter name.',
  ],
  [
    'Das Laufwerk hat die Änderung abgelehnt; die Datei behält ihren Namen. Die Details nennen die Antwort des Laufwerks.',
    "The drive refused the change; the file keeps its name. The details give the drive's answer.",
  ],
  [
    'Der Zielordner konnte nicht erstellt werden. Das Laufwerk ist schreibgeschützt; der Download wurde nicht gestartet. Wähle ein beschreibbares Laufwerk oder hebe den Schreibschutz auf.',
    'The target folder could not be created. The drive is read-only; the download was not started. Choose a writable drive or remove the write protection.',
  ],
  [
    'Der Zielordner konnte nicht erstellt werden. Das Laufwerk ist voll; die fertige Datei bleibt erhalten. Gib Speicherplatz frei und versuche es dann erneut.',
    'The target folder could not be created. The drive is full; the finished file is kept. Free some space, then try again.',
  ],
  [
    'Der Zielordner konnte nicht erstellt werden: Ein Teil seines Pfads ist eine Datei oder fehlt; der Download wurde nicht gestartet. Wähle einen anderen Zielordner.',
    'The target folder could not be created: part of its path is a file or missing; the download was not started. Choose another target folder.',
  ],
  [
    'Der temporäre Download-Ordner konnte nicht erstellt werden. Das Laufwerk des temporären Ordners ist voll; der Download wurde nicht gestartet. Gib Speicherplatz frei und versuche es dann erneut.',
    'The temporary download folder could not be created. The drive of the temporary folder is full; the download was not started. Free some space, then try again.',
  ],
  [
    'Der temporäre Download-Ordner konnte nicht erstellt werden; die fertige Datei bleibt erhalten. Prüfe den temporären Ordner des Systems (TMPDIR) und versuche es dann erneut.',
    "The temporary download folder could not be created; the finished file is kept. Check the system's temporary folder (TMPDIR), then try again.",
  ],
  [
    'Die Reste des letzten Download-Versuchs konnten nicht entfernt werden; der Download wurde nicht gestartet. Prüfe den temporären Ordner des Systems (TMPDIR) und versuche es dann erneut.',
    "What the last download attempt left could not be removed; the download was not started. Check the system's temporary folder (TMPDIR), then try again.",
  ],
  // The thumbnail repair's reasons and the videos it skipped.
  [
    'Bibliothek aktualisiert · 2 Vorschaubilder konnten nicht erstellt werden (1× Laufwerk voll: Speicherplatz freigeben und erneut aktualisieren; 1× Ordner nicht beschreibbar: Schreibrechte prüfen und erneut aktualisieren) · 1 Video übersprungen (Verknüpfung oder unsicherer Pfad).',
    'Library refreshed · 2 thumbnails could not be created (1× drive full: free some space and refresh again; 1× folder not writable: check its write permissions and refresh again) · 1 video skipped (a link or an unsafe path).',
  ],
  [
    'Bibliothek aktualisiert · 1 Vorschaubild konnte nicht erstellt werden (1× Datei nicht lesbar: Leserechte prüfen und erneut aktualisieren) · 3 Videos übersprungen (Verknüpfung oder unsicherer Pfad).',
    'Library refreshed · 1 thumbnail could not be created (1× file not readable: check its read permissions and refresh again) · 3 videos skipped (a link or an unsafe path).',
  ],
];

// Words only the German texts have; none may be left in an English one.
const GERMAN_WORDS = /\b(der|die|das|ist|und|nicht|Laufwerk|Datei|Ordner|bleibt|erneut|versuche)\b/u;
// What the system says: an operation with a path, or its error text.
const SYSTEM_TEXT = /(\b(write|rename|lstat|mkdir|open) \/|No such file|Read-only file system|No space left|Auf dem Gerät)/u;

describe('a refused change to the drive', () => {
  it.each(MESSAGES)('reads in both languages: %s', (german, english) => {
    expect(translate(german, 'de')).toBe(german);
    expect(translate(german, 'en')).toBe(english);
    expect(english).not.toMatch(GERMAN_WORDS);
    expect(german).not.toMatch(SYSTEM_TEXT);
  });
});

// Each ends with what the user can do.
const TRASH_PICTURE_AND_OPEN: readonly (readonly [german: string, english: string])[] = [
  [
    'Dieses Laufwerk erlaubt kein sicheres Verschieben in den Papierkorb; der Ordner bleibt, wo er ist. Lösche den Ordner im Dateimanager endgültig oder verschiebe ihn auf ein anderes Laufwerk.',
    'This drive does not allow a safe move to the trash; the folder stays where it is. Delete the folder permanently in the file manager or move it to another drive.',
  ],
  [
    'Auf diesem Laufwerk kann kein Papierkorb angelegt werden; die Datei bleibt, wo sie ist. Prüfe die Schreibrechte im obersten Ordner des Laufwerks und versuche es dann erneut.',
    "No trash can be created on this drive; the file stays where it is. Check the write permissions of the drive's top folder, then try again.",
  ],
  [
    'Die Datei liegt auf einem anderen Laufwerk als der Papierkorb; die Datei bleibt, wo sie ist. Lösche die Datei im Dateimanager endgültig oder verschiebe sie auf ein anderes Laufwerk.',
    'The file is on another drive than the trash; the file stays where it is. Delete the file permanently in the file manager or move it to another drive.',
  ],
  [
    'Der Ordner liegt auf einem anderen Laufwerk als der Papierkorb; der Ordner bleibt, wo er ist. Lösche den Ordner im Dateimanager endgültig oder verschiebe ihn auf ein anderes Laufwerk.',
    'The folder is on another drive than the trash; the folder stays where it is. Delete the folder permanently in the file manager or move it to another drive.',
  ],
  [
    'Der Papierkorb dieses Laufwerks ist nicht sicher verwendbar: „.Trash-1000/files“ ist kein eigener Ordner; der Ordner bleibt, wo er ist. Benenne „.Trash-1000/files“ im Dateimanager um; beim nächsten Löschen wird dann ein neuer Ordner angelegt.',
    'The trash on this drive cannot be used safely: „.Trash-1000/files” is not a folder of your own; the folder stays where it is. Rename „.Trash-1000/files” in the file manager; the next delete then makes a new folder.',
  ],
  [
    'Dieses Laufwerk hat keinen Papierkorb, den die Arbeitsoberfläche anzeigt; die Datei bleibt, wo sie ist. Lösche die Datei im Dateimanager endgültig oder verschiebe sie auf ein anderes Laufwerk.',
    'This drive has no trash that the desktop shows; the file stays where it is. Delete the file permanently in the file manager or move it to another drive.',
  ],
  [
    'Im Papierkorb ist kein freier Name mehr; die Datei bleibt, wo sie ist. Leere den Papierkorb und versuche es dann erneut.',
    'The trash has no free name left; the file stays where it is. Empty the trash, then try again.',
  ],
  [
    'Dein Papierkorb wurde nicht gefunden, weil kein Benutzerordner bekannt ist. Melde dich neu an und versuche es dann erneut.',
    'Your trash was not found because no home folder is known. Log in again, then try again.',
  ],
  [
    'Das Vorschaubild „Lied.jpg“ kann nicht mitgenommen werden: „Neu.mp3.jpg“ ist schon vergeben; die Datei behält ihren Namen. Wähle einen anderen Namen.',
    'The picture „Lied.jpg” cannot go along: „Neu.mp3.jpg” is already taken; the file keeps its name. Choose another name.',
  ],
  [
    'Dieses Laufwerk kann den Namen „Größe“ nicht speichern: Umlaute und andere Sonderzeichen sind hier nicht möglich; der Ordner behält seinen Namen. Wähle einen Namen ohne Umlaute und Sonderzeichen.',
    'This drive cannot store the name „Größe“: umlauts and other special characters are not possible here; the folder keeps its name. Choose a name without umlauts or special characters.',
  ],
  [
    'Der Name ist für dieses Laufwerk zu lang (höchstens 255 Bytes); die Datei behält ihren Namen. Wähle einen kürzeren Namen.',
    'The name is too long for this drive (at most 255 bytes); the file keeps its name. Choose a shorter name.',
  ],
  [
    'Die Datei ist nicht mehr vorhanden. Prüfe, ob ihr Laufwerk angeschlossen ist, und aktualisiere die Bibliothek.',
    'The file is no longer there. Check that its drive is connected, then refresh the library.',
  ],
  [
    'Der Ordner ist nicht mehr vorhanden. Prüfe, ob sein Laufwerk angeschlossen ist, und aktualisiere die Bibliothek.',
    'The folder is no longer there. Check that its drive is connected, then refresh the library.',
  ],
  [
    'Dir fehlen die Rechte, diese Datei zu öffnen. Prüfe ihre Rechte und versuche es dann erneut.',
    'You lack the permission to open this file. Check its permissions, then try again.',
  ],
  [
    'Dir fehlen die Rechte, diesen Ordner zu öffnen. Prüfe seine Rechte und versuche es dann erneut.',
    'You lack the permission to open this folder. Check its permissions, then try again.',
  ],
  [
    'Zum Öffnen fehlt das Programm „xdg-open“. Installiere das Paket xdg-utils und versuche es dann erneut.',
    'The program „xdg-open” needed for opening is missing. Install the package xdg-utils, then try again.',
  ],
  [
    'Die Datei konnte nicht geöffnet werden. Die Details nennen die Antwort des Systems.',
    "The file could not be opened. The details give the system's answer.",
  ],
  [
    'Der Ordner konnte nicht geöffnet werden. Die Details nennen die Antwort des Systems.',
    "The folder could not be opened. The details give the system's answer.",
  ],
  [
    'Die Playlist konnte nicht gestartet werden. Die Details nennen die Antwort des Systems.',
    "The playlist could not be started. The details give the system's answer.",
  ],
  // A check that stopped a rename or a trash move: another program changed
  // the file or folder meanwhile, or the item cannot go to the trash at all.
  [
    'Vorschaubild hat sich während des Umbenennens geändert; die Datei behält ihren Namen. Aktualisiere die Bibliothek und versuche es dann erneut.',
    'Thumbnail changed during the rename; the file keeps its name. Refresh the library, then try again.',
  ],
  [
    'Mediendatei hat sich während des Umbenennens geändert; die Datei behält ihren Namen. Aktualisiere die Bibliothek und versuche es dann erneut.',
    'Media file changed during the rename; the file keeps its name. Refresh the library, then try again.',
  ],
  [
    'Mediendatei hat sich während des Umbenennens geändert; zusätzlich konnte das Vorschaubild nicht zurückgesetzt werden. Prüfe das Vorschaubild „Hit.mp3.jpg“ im Dateimanager und aktualisiere dann die Bibliothek.',
    'Media file changed during the rename; the thumbnail also could not be restored. Check the thumbnail „Hit.mp3.jpg” in the file manager, then refresh the library.',
  ],
  [
    'Datei konnte nicht umbenannt werden; zusätzlich konnte das Vorschaubild nicht zurückgesetzt werden. Prüfe das Vorschaubild „Hit.jpg“ im Dateimanager und aktualisiere dann die Bibliothek.',
    'File could not be renamed; the thumbnail also could not be restored. Check the thumbnail „Hit.jpg” in the file manager, then refresh the library.',
  ],
  [
    'Zieldatei entspricht nach dem Umbenennen nicht der geprüften Quelldatei; die Datei trägt womöglich schon den neuen Namen. Prüfe den Ordner im Dateimanager und aktualisiere dann die Bibliothek.',
    'The destination file does not match the validated source file after the rename; the file may already have its new name. Check the folder in the file manager, then refresh the library.',
  ],
  [
    'Ordner hat sich nach der Änderung der Groß-/Kleinschreibung geändert; die Datei trägt womöglich schon den neuen Namen. Prüfe den Ordner im Dateimanager und aktualisiere dann die Bibliothek.',
    'The folder changed after changing letter casing; the file may already have its new name. Check the folder in the file manager, then refresh the library.',
  ],
  [
    'Zieldatei entspricht nicht der geprüften Quelldatei; ein anderes Programm hat sie gerade verändert. Prüfe den Ordner im Dateimanager und aktualisiere dann die Bibliothek.',
    'The destination file does not match the validated source file; another program has just changed it. Check the folder in the file manager, then refresh the library.',
  ],
  [
    'Veröffentlichtes Vorschaubild entspricht nicht der geprüften temporären Datei; die Datei behält ihren Namen. Prüfe den Ordner im Dateimanager und aktualisiere dann die Bibliothek.',
    'The published thumbnail does not match the validated temporary file; the file keeps its name. Check the folder in the file manager, then refresh the library.',
  ],
  [
    'Groß-/Kleinschreibung konnte nicht geändert und nicht zurückgesetzt werden; geprüfte Datei verbleibt unter „.kavrin-rename-4711“. Benenne sie im Dateimanager zurück und aktualisiere dann die Bibliothek.',
    'Letter casing could not be changed or restored; the validated file remains at „.kavrin-rename-4711”. Rename it back in the file manager, then refresh the library.',
  ],
  [
    'Bibliotheksordner hat sich nach dem Umbenennen geändert; der Ordner trägt womöglich schon den neuen Namen. Prüfe den Ordner im Dateimanager und aktualisiere dann die Bibliothek.',
    'The library folder changed after the rename; the folder may already have its new name. Check the folder in the file manager, then refresh the library.',
  ],
  [
    'Zielordner entspricht nicht dem geprüften Quellordner; der Ordner trägt womöglich schon den neuen Namen. Prüfe den Ordner im Dateimanager und aktualisiere dann die Bibliothek.',
    'The destination folder does not match the validated source folder; the folder may already have its new name. Check the folder in the file manager, then refresh the library.',
  ],
  [
    'Zielordner entspricht nicht dem geprüften Quellordner; ein anderes Programm hat ihn gerade verändert. Prüfe den Ordner im Dateimanager und aktualisiere dann die Bibliothek.',
    'The destination folder does not match the validated source folder; another program has just changed it. Check the folder in the file manager, then refresh the library.',
  ],
  [
    'Zielordner entspricht nach der Änderung der Groß-/Kleinschreibung nicht dem geprüften Quellordner; der Ordner trägt womöglich schon den neuen Namen. Prüfe den Ordner im Dateimanager und aktualisiere dann die Bibliothek.',
    'The destination folder does not match the validated source folder after changing letter casing; the folder may already have its new name. Check the folder in the file manager, then refresh the library.',
  ],
  [
    'Temporärer Ordner entspricht nicht dem geprüften Quellordner; der Ordner verbleibt womöglich unter „.kavrin-container-rename-4711“. Benenne ihn im Dateimanager zurück und aktualisiere dann die Bibliothek.',
    'The temporary folder does not match the validated source folder; the folder may remain at „.kavrin-container-rename-4711”. Rename it back in the file manager, then refresh the library.',
  ],
  [
    'Groß-/Kleinschreibung konnte nicht geändert und nicht zurückgesetzt werden; geprüfter Ordner verbleibt unter „.kavrin-container-rename-4711“. Benenne ihn im Dateimanager zurück und aktualisiere dann die Bibliothek.',
    'Letter casing could not be changed or restored; the validated folder remains at „.kavrin-container-rename-4711”. Rename it back in the file manager, then refresh the library.',
  ],
  [
    'Metadaten konnten nicht migriert werden; zusätzlich konnte der Ordner nicht zurückgesetzt werden und verbleibt unter „Radio Serie“. Aktualisiere die Bibliothek.',
    'Metadata could not be migrated; the folder also could not be restored and remains at „Radio Serie”. Refresh the library.',
  ],
  [
    'Der Ordner enthält keine unterstützten Mediendateien und ist keine verwaltete Playlist oder Sammlung. Aktualisiere die Bibliothek oder benenne den Ordner im Dateimanager um.',
    'The folder contains no supported media files and is not a managed playlist or collection. Refresh the library or rename the folder in the file manager.',
  ],
  [
    'Dir fehlen die Rechte, den Bibliotheksordner zu lesen. Prüfe seine Rechte und aktualisiere dann die Bibliothek.',
    'You lack the permission to read the library folder. Check its permissions, then refresh the library.',
  ],
  [
    'Das Laufwerk des Bibliotheksordners meldet einen Lesefehler. Prüfe das Laufwerk und aktualisiere dann die Bibliothek.',
    "The library folder's drive reports a read error. Check the drive, then refresh the library.",
  ],
  [
    'Der Bibliotheksordner konnte nicht gelesen werden. Die Details nennen die Antwort des Systems.',
    "The library folder could not be read. The details give the system's answer.",
  ],
  [
    'Der oberste Ordner des Systems kann nicht in den Papierkorb verschoben werden; der Ordner bleibt, wo er ist. Wähle eine Datei oder einen Ordner darin.',
    "The system's top folder cannot be moved to the trash; the folder stays where it is. Choose a file or folder inside it.",
  ],
];

// A sentence of what to do (or where the system's answer is) ends the message.
const GERMAN_TO_DO = /(?:^|[.;] )(Gib|Wähle|Prüfe|Leere|Lösche|Benenne|Melde|Installiere|Aktualisiere|Die Details nennen)\b.*\.$/u;
const ENGLISH_TO_DO = /(?:^|[.;] )(Free|Choose|Check|Empty|Delete|Rename|Log in|Install|Refresh|The details give)\b.*\.$/u;

describe('a refused trash, picture, name, open or checked rename', () => {
  it.each(TRASH_PICTURE_AND_OPEN)('names its cause and what to do in both languages: %s', (german, english) => {
    expect(translate(german, 'de')).toBe(german);
    expect(translate(german, 'en')).toBe(english);
    expect(english).not.toMatch(GERMAN_WORDS);
    expect(german).not.toMatch(SYSTEM_TEXT);
    expect(german).toMatch(GERMAN_TO_DO);
    expect(english).toMatch(ENGLISH_TO_DO);
  });
});
