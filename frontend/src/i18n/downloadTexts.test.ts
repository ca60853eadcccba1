// Every text the download setup, the queue, the enqueue, the quick
// download and the settings page put on the page reads as English on an
// English page (users' names aside).
import { describe, expect, it } from 'vitest';
import { LOCATION_TEXTS } from '../download/LocationUnavailableDialog';
import { PREVIEW_TEXTS } from '../download/filenamePreview';
import { CHANNEL_TEXTS, addedMissingText } from '../queue/channelMissing';
import { ENQUEUE_TEXTS, entryWaitingText } from '../queue/enqueue';
import { QUEUE_TEXTS } from '../queue/queueRules';
import { QUICK_TEXTS } from '../quickload/quickload';
import { RESET_DONE_STATUS, SAVE_ERROR } from '../settings/reset';
import { twin } from './twins';
import { translate, translateDynamic } from './translate';

const GERMAN =
  /[äöüßÄÖÜ]|\b(?:der|die|das|und|nicht|wird|werden|wurde|ist|Download wird|Warteschleife|Vorlage|Ordner|erneut|Versuch|Eintrag|wartet|abgebrochen|fehlgeschlagen|läuft|Restzeit|bereit|Jobs? (?:eingeplant|entfernt))\b/u;

const texts = [
  ...Object.values(QUEUE_TEXTS),
  ...Object.values(ENQUEUE_TEXTS).map((t) => (typeof t === 'string' ? t : t.de)),
  ...Object.values(LOCATION_TEXTS),
  ...Object.values(PREVIEW_TEXTS),
  ...Object.values(CHANNEL_TEXTS).map((t) => t.de),
  ...Object.values(QUICK_TEXTS).map((t) => t.de),
  addedMissingText(1).de,
  addedMissingText(4).de,
  RESET_DONE_STATUS,
  SAVE_ERROR,
  'Download wird vorbereitet (Versuch 1/3)...',
  'Download wird erneut vorbereitet (Versuch 2/3)...',
  'Download wird fortgesetzt (Versuch 1/3)...',
  'Warte auf automatischen erneuten Versuch (Versuch 2/3)...',
  'Automatischer erneuter Versuch startet (Versuch 2/3)...',
  'Wartet auf freien Slot (2 parallel).',
  'Job eingeplant. Maximal 2 Downloads gleichzeitig.',
  'Neu eingeplant',
  entryWaitingText(3, 5),
  'Playlist wird an Warteschleife übergeben… (12 Einträge)',
  '3 unvollständige Download-Reste entfernt.',
  'Ø 3.2 MiB/s · Restzeit 00:12',
  'Download läuft',
  'Vorbereitung',
  'Nachbearbeitung',
  'Download abgeschlossen',
  'Vorhandene Dateien werden übersprungen.',
  'Vorhandene Dateien werden automatisch nummeriert.',
  'Wartender Job abgebrochen.',
  'Job entfernt.',
  'Job erneut eingeplant.',
  '12 Jobs',
  '3 Jobs betroffen. Es werden maximal 2 Downloads gleichzeitig gestartet.',
  '1 Job betroffen. Es werden maximal 2 Downloads gleichzeitig gestartet.',
];

// The progress texts and history lines that the download itself makes: the
// pattern above cannot see every German word, so each is named.
const DOWNLOAD_PROGRESS: ReadonlyArray<[string, string]> = [
  ['Download wird vorbereitet …', 'Preparing download …'],
  ['Download-Vorbereitung gestartet', 'Download preparation started'],
  ['Übertragung wird gestartet …', 'Starting transfer …'],
  ['yt-dlp gestartet', 'yt-dlp started'],
  ['Download vorbereitet', 'Download prepared'],
  ['Zieldatei vorbereitet', 'Destination file prepared'],
  ['Dateien werden nachbearbeitet …', 'Post-processing files …'],
  ['Nachbearbeitung gestartet', 'Post-processing started'],
  ['Bibliothek wird aktualisiert …', 'Updating library …'],
  ['Vorschaubild ergänzt', 'Thumbnail added'],
  ['Vorschaubild repariert', 'Thumbnail repaired'],
  ['Vorschaubild konnte nicht erzeugt werden', 'Thumbnail could not be created'],
  ['Tatsächliche Videoqualität erkannt: 720p', 'Actual video quality detected: 720p'],
  ['Download pausiert.', 'Download paused.'],
];

describe('the download texts in English', () => {
  it.each(texts.map((t) => [t]))('%j', (german) => {
    const english = translateDynamic(german, 'en');
    expect(english, english).not.toMatch(GERMAN);
  });

  it.each(DOWNLOAD_PROGRESS)('the download says %j as %j', (german, english) => {
    expect(translateDynamic(german, 'en')).toBe(english);
    expect(translateDynamic(german, 'de')).toBe(german);
  });

  it('keeps a name the way the user wrote it', () => {
    twin('Download abgeschlossen: Über den Wolken', 'Download completed: Über den Wolken');
    expect(translate('Download abgeschlossen: Über den Wolken', 'en')).toBe('Download completed: Über den Wolken');
  });
});
