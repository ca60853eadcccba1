// The messages of a change the drive refused, as the back end words them
// (its cause, what stays as it was, what to do), in both of the page's
// languages: German as it came, English whole, with no German left and no
// system text in either.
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
