import { describe, expect, it } from 'vitest';
import { BACKEND_FRAGMENTS } from './backendFragments';
import { PAGE_PHRASES, PHRASE_TABLE } from './phrases';
import { ENGLISH_TO_GERMAN_RULES, GERMAN_TO_ENGLISH_RULES, PAGE_ENGLISH_TO_GERMAN_RULES, PAGE_GERMAN_TO_ENGLISH_RULES } from './rules';
import { applyBackendFragments, translate, translateDynamic } from './translate';

describe('translate into English', () => {
  it.each([
    // exact phrases, a repeated German text keeps its later English
    ['Startseite', 'Home'],
    ['Schliessen', 'Close'],
    ['Komponenten werden geprüft …', 'Checking components...'],
    ['Download starten', 'Start download'],
    // anchored rules with and without groups
    ['Komponentenprüfung fehlgeschlagen: timeout after 5s', 'Component check failed: timeout after 5s'],
    ['Update verfügbar: V1.9.30', 'Update available: V1.9.30'],
    ['Bibliothek aktualisiert.', 'Library refreshed.'],
    ['1 Eintrag', '1 entry'],
    ['12 Einträge', '12 entries'],
    ['Job eingeplant. Maximal 2 Downloads gleichzeitig.', 'Job scheduled. Maximum 2 downloads at the same time.'],
    ['Warteschleifen-Gruppen 3 · Bibliothek 14 · Fehlende Dateien 0', 'Queue groups 3 · Library 14 · Missing files 0'],
    ['2. Video-Link einfügen', '2. Paste video link'],
    // rules that replace every match, chained with each other
    ['2 aktiv · 3 aktiv', '2 active · 3 active'],
    ['3 Einträge in dieser Gruppe.', '3 entries in this group.'],
    ['Versuch 2/3 · Warte auf automatischen erneuten Versuch', 'attempt 2/3 · Waiting for automatic retry'],
    ['1080p verfügbar · Quelle Audio ca. 128 kbit/s', '1080p available · Source audio approx. 128 kbit/s'],
    ['Qualität: beste über Quelle', 'Qualität: best above source'],
    ['bestehende Datei', 'bestehende Datei'],
    // texts of the frame the tables once missed
    [
      'Für Downloads fehlen noch benötigte Komponenten wie yt-dlp, ffmpeg oder ffprobe.',
      'Required download components such as yt-dlp, ffmpeg, or ffprobe are still missing.',
    ],
    ['Die Komponentenprüfung konnte nicht erfolgreich abgeschlossen werden.', 'The component check could not be completed successfully.'],
    ['noch nicht ausgeführt', 'not run yet'],
    ['Letzter Lauf: noch nicht ausgeführt', 'Letzter Lauf: not run yet'],
    ['Noch nicht ausgeführt', 'Not run yet'],
    ['Zielordner gewählt: /home/ana/Videos', 'Destination folder selected: /home/ana/Videos'],
    ['Fehlende Komponente: deno, Python-Modul mutagen (python3-mutagen)', 'Missing component: deno, Python module mutagen (python3-mutagen)'],
    [
      'Dem von KAVRIN verwendeten yt-dlp fehlt das Python-Modul „mutagen“ (Paket python3-mutagen). Installiere es und starte den Download danach erneut.',
      'The yt-dlp that KAVRIN uses lacks the Python module “mutagen” (package python3-mutagen). Install it and start the download again.',
    ],
    // unknown texts and English texts stay
    ['Ganz neuer Satz.', 'Ganz neuer Satz.'],
    ['Library refreshed.', 'Library refreshed.'],
    ['', ''],
  ])('%j -> %j', (german, english) => {
    expect(translate(german, 'en')).toBe(english);
  });

  it('replaces back-end fragments inside longer German messages and leaves the rest', () => {
    const message = 'Start fehlgeschlagen: Ungültiger Download-Tempordner. Details: Ungültiger Download-Tempordner.';
    expect(translate(message, 'en')).toBe('Start fehlgeschlagen: Invalid download staging folder. Details: Invalid download staging folder.');
    expect(applyBackendFragments(message, 'de')).toBe(message);
    expect(applyBackendFragments('Metadaten-Cache ist leer; Metadaten-Cache ist beschädigt: x', 'en')).toBe(
      'The metadata cache is empty; The metadata cache is corrupted: x',
    );
  });

  it.each([
    [
      'Dieses Laufwerk erlaubt kein sicheres Verschieben in den Papierkorb; die Datei bleibt, wo sie ist. Lösche die Datei im Dateimanager endgültig oder verschiebe sie auf ein anderes Laufwerk.',
      'This drive does not allow a safe move to the trash; the file stays where it is. Delete the file permanently in the file manager or move it to another drive.',
    ],
    [
      'Datei konnte nicht umbenannt werden: rename /m/a.mp3 /m/b.mp3: sicheres Umbenennen von Dateien wird von diesem Dateisystem nicht unterstützt; die Datei bleibt, wo sie ist',
      'File could not be renamed: rename /m/a.mp3 /m/b.mp3: this file system does not support safe file renaming; the file stays where it is',
    ],
    [
      'Playlist- oder Sammlungsordner konnte nicht umbenannt werden: rename /m/A /m/B: sicheres Umbenennen von Ordnern wird von diesem Dateisystem nicht unterstützt; der Ordner bleibt, wo er ist',
      'Playlist or collection folder could not be renamed: rename /m/A /m/B: this file system does not support safe folder renaming; the folder stays where it is',
    ],
    ['Der Pfad liegt außerhalb des Bibliotheksordners.', 'The path is outside the library folder.'],
    ['Nur reguläre Mediendateien können gelöscht werden.', 'Only regular media files can be deleted.'],
    ['Es wurde eine Datei erwartet, aber ein Ordner übergeben.', 'A file was expected, but a folder was given.'],
    ['Datei hat sich während des Löschens geändert: x', 'The file changed during the delete: x'],
    ['Playlist-Datei hat sich während des Löschens geändert: x', 'A playlist file changed during the delete: x'],
    [
      'Der Pfad ist nicht eindeutig oder führt über eine symbolische Verknüpfung; es wurde nichts verändert.',
      'The path is ambiguous or leads through a symbolic link; nothing was changed.',
    ],
    [
      'Der Papierkorb dieses Laufwerks ist nicht sicher verwendbar: „.Trash-1000/info“ ist kein eigener Ordner; die Datei bleibt, wo sie ist. Benenne „.Trash-1000/info“ im Dateimanager um; beim nächsten Löschen wird dann ein neuer Ordner angelegt.',
      'The trash on this drive cannot be used safely: „.Trash-1000/info” is not a folder of your own; the file stays where it is. Rename „.Trash-1000/info” in the file manager; the next delete then makes a new folder.',
    ],
    [
      'Dein Papierkorb ist nicht sicher verwendbar: „Trash/files“ ist kein eigener Ordner; die Datei bleibt, wo sie ist. Benenne „Trash/files“ im Dateimanager um; beim nächsten Löschen wird dann ein neuer Ordner angelegt.',
      'Your trash cannot be used safely: „Trash/files” is not a folder of your own; the file stays where it is. Rename „Trash/files” in the file manager; the next delete then makes a new folder.',
    ],
    [
      'Dieses Laufwerk hat keinen Papierkorb, den die Arbeitsoberfläche anzeigt; der Ordner bleibt, wo er ist. Lösche den Ordner im Dateimanager endgültig oder verschiebe ihn auf ein anderes Laufwerk.',
      'This drive has no trash that the desktop shows; the folder stays where it is. Delete the folder permanently in the file manager or move it to another drive.',
    ],
    [
      'Das Laufwerk ist schreibgeschützt; die Datei bleibt, wo sie ist. Wähle ein beschreibbares Laufwerk oder hebe den Schreibschutz auf.',
      'The drive is read-only; the file stays where it is. Choose a writable drive or remove the write protection.',
    ],
    [
      'Das Laufwerk ist schreibgeschützt; die Datei behält ihren Namen. Wähle ein beschreibbares Laufwerk oder hebe den Schreibschutz auf.',
      'The drive is read-only; the file keeps its name. Choose a writable drive or remove the write protection.',
    ],
    [
      'Das Laufwerk ist schreibgeschützt; der Ordner behält seinen Namen. Wähle ein beschreibbares Laufwerk oder hebe den Schreibschutz auf.',
      'The drive is read-only; the folder keeps its name. Choose a writable drive or remove the write protection.',
    ],
    [
      'Das Vorschaubild „Clip.jpg“ kann nicht mitgenommen werden: „Film.mp4.jpg“ ist schon vergeben; die Datei behält ihren Namen. Wähle einen anderen Namen.',
      'The picture „Clip.jpg” cannot go along: „Film.mp4.jpg” is already taken; the file keeps its name. Choose another name.',
    ],
    [
      'Dieses Laufwerk kann den Namen „Über.mp4“ nicht speichern: Umlaute und andere Sonderzeichen sind hier nicht möglich; die Datei behält ihren Namen. Wähle einen Namen ohne Umlaute und Sonderzeichen.',
      'This drive cannot store the name „Über.mp4“: umlauts and other special characters are not possible here; the file keeps its name. Choose a name without umlauts or special characters.',
    ],
  ])('a refused library change in English: %j', (german, english) => {
    expect(translate(german, 'en')).toBe(english);
  });
});

describe('translate back into German', () => {
  it.each([
    // shared English goes back to the later German row
    ['Close', 'Schließen'],
    ['Close window', 'Fenster schließen'],
    ['Start', 'Starten'],
    ['Download', 'Download'],
    ['Presets', 'Presets'],
    ['Cancel all', 'Alle abbrechen'],
    ['Missing', 'Fehlen'],
    ['Checking components...', 'Komponenten werden geprüft …'],
    ['not run yet', 'noch nicht ausgeführt'],
    // rules, some ignoring case
    ['Detected content · 4 entries', 'Erkannter Inhalt · 4 entries'],
    ['Preset 3', 'Vorlage 3'],
    ['3. Summary', '3. Zusammenfassung'],
    ['Skip existing files, then Number on conflicts', 'Vorhandene Dateien überspringen, then Nummerierung bei Konflikten'],
    ['7 JOBS', '7 Jobs'],
    ['4 Issues', '4 Probleme'],
    ['1 issue', '1 Problem'],
    ['2   active', '2 aktiv'],
    ['5 entries in this group.', '5 Einträge in dieser Gruppe.'],
    ['Queue groups 1 · Library 2 · Missing files 3', 'Warteschleifen-Gruppen 1 · Bibliothek 2 · Fehlende Dateien 3'],
    ['Library folder selected: /media/usb', 'Bibliotheksordner gewählt: /media/usb'],
    // German stays German, fragments never apply
    ['Ungültiger Download-Tempordner.', 'Ungültiger Download-Tempordner.'],
  ])('%j -> %j', (english, german) => {
    expect(translate(english, 'de')).toBe(german);
  });
});

describe("users' names inside messages", () => {
  it.each([
    ['en', 'Datei gelöscht: Die beste Playlist mit 3 Einträgen.mp4', 'File deleted: Die beste Playlist mit 3 Einträgen.mp4'],
    ['en', 'Bibliotheksordner gewählt: /Medien/2 aktiv', 'Library folder selected: /Medien/2 aktiv'],
    ['en', 'Gruppe pausiert: Ungültiger Download-Tempordner.', 'Group paused: Ungültiger Download-Tempordner.'],
    ['en', 'Vorlage gespeichert: Quelle analysiert.', 'Preset saved: Quelle analysiert.'],
    ['de', 'Library folder selected: /mnt/Skip existing files', 'Bibliotheksordner gewählt: /mnt/Skip existing files'],
    ['de', 'Destination folder selected: /srv/Number on conflicts', 'Zielordner gewählt: /srv/Number on conflicts'],
  ] as const)('%s: %j keeps the name', (language, text, expected) => {
    expect(translate(text, language)).toBe(expected);
  });
});

describe('translateDynamic', () => {
  it.each([
    ['  Bibliothek aktualisiert.  ', 'en', '  Library refreshed.  '],
    ['\n\tSchließen ', 'en', '\n\tClose '],
    [' Close', 'de', ' Schließen'],
    ['   ', 'en', '   '],
    ['', 'en', ''],
    ['  Kein Eintrag im Katalog  ', 'en', '  Kein Eintrag im Katalog  '],
  ] as const)('%j in %s -> %j', (text, language, expected) => {
    expect(translateDynamic(text, language)).toBe(expected);
  });
});

describe('translation data', () => {
  it('has the fixed sizes of its tables', () => {
    expect([PHRASE_TABLE.length, GERMAN_TO_ENGLISH_RULES.length, ENGLISH_TO_GERMAN_RULES.length, BACKEND_FRAGMENTS.length]).toEqual([489, 164, 18, 148]);
  });

  it('adds page phrases without changing what the table means in either direction', () => {
    const tableGerman = new Set(PHRASE_TABLE.map(([german]) => german));
    const tableEnglish = new Set(PHRASE_TABLE.map(([, english]) => english));
    for (const [german, english] of PAGE_PHRASES) {
      expect(tableGerman.has(german), german).toBe(false);
      expect(tableEnglish.has(english), english).toBe(false);
    }
  });

  it('brings every English phrase back to a German text with that same English', () => {
    for (const [german] of [...PHRASE_TABLE, ...PAGE_PHRASES]) {
      const english = translate(german, 'en');
      expect(translate(translate(english, 'de'), 'en'), german).toBe(english);
    }
  });

  it('marks only anchored single-match rules as keeping user text', () => {
    const all = [...GERMAN_TO_ENGLISH_RULES, ...ENGLISH_TO_GERMAN_RULES, ...PAGE_GERMAN_TO_ENGLISH_RULES, ...PAGE_ENGLISH_TO_GERMAN_RULES];
    for (const rule of all) {
      expect(rule.pattern.unicode, rule.pattern.source).toBe(true);
      if (rule.keepsUserText) {
        expect(rule.pattern.global, rule.pattern.source).toBe(false);
        expect(rule.pattern.source, rule.pattern.source).toMatch(/^\^.*\(\.\+\)\$$/);
      }
    }
  });

  it('answers repeated texts the same way (cached answers match fresh ones)', () => {
    const text = 'Download abgeschlossen: 2 Einträge';
    const first = translate(text, 'en');
    expect(first).toBe('Download completed: 2 entries');
    expect(translate(text, 'en')).toBe(first);
    expect(translate(text, 'de')).toBe(text);
  });
});

describe('English twins written beside the German', () => {
  it('answer the exact lookups both ways, even for a text looked up before its twin was declared', async () => {
    const { twin, twins, pick } = await import('./twins');
    const german = 'Dieser Satz hat erst später einen Zwilling.';
    expect(translate(german, 'en')).toBe(german);
    expect(twin(german, 'This sentence gets its twin later.')).toBe(german);
    expect(translate(german, 'en')).toBe('This sentence gets its twin later.');
    expect(translate('This sentence gets its twin later.', 'de')).toBe(german);
    expect(translateDynamic(`  ${german} `, 'en')).toBe('  This sentence gets its twin later. ');
    const pair = twins('Titelauswahl', 'Title selection');
    expect([pick(pair, 'en'), pick(pair, 'de'), pick(pair, 'fr')]).toEqual(['Title selection', 'Titelauswahl', 'Titelauswahl']);
  });
});
