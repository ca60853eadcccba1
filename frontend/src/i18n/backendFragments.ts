// Fragments of the back end's German messages with their English text. In
// English every occurrence of each fragment is replaced, in this order, as
// plain text; the rest of the message stays as it is, so a longer German
// message keeps its German parts around a translated fragment.

/** One message fragment: German text and English text. */
export type FragmentPair = readonly [german: string, english: string];

export const BACKEND_FRAGMENTS: readonly FragmentPair[] = [
  ["Download-Tempordner wurde ersetzt; bitte erneut starten.", "The download staging folder was replaced; please restart the download."],
  ["Das Mac-Update konnte nicht sicher gestartet werden. Bitte versuche es später erneut.", "The Mac update could not be started securely. Please try again later."],
  ["Nur reguläre Mediendateien können abgespielt werden.", "Only regular media files can be played."],
  ["Dieser Download wird bereits ausgeführt.", "This download is already running."],
  ["Download ist noch beschäftigt. Bitte kurz warten und erneut versuchen.", "The download is still busy. Please wait briefly and try again."],
  ["Download-Tempordner darf keine Verknüpfung sein.", "The download staging folder must not be a link."],
  ["Download-Tempordner verweist auf einen anderen Ort.", "The download staging folder points to another location."],
  ["Ungültiger Download-Tempordner.", "Invalid download staging folder."],
  ["Die Playlist oder Sammlung kann während eines laufenden Downloads in diesem Ordner nicht umbenannt werden.", "The playlist or collection cannot be renamed while a download is running in this folder."],
  ["sicheres Umbenennen von Ordnern wird von diesem Dateisystem nicht unterstützt", "this file system does not support safe folder renaming"],
  ["Symbolische Verknüpfungen und Reparse-Points sind in einer verwalteten Playlist oder Sammlung nicht zulässig.", "Symbolic links and reparse points are not allowed in a managed playlist or collection."],
  ["Groß-/Kleinschreibung konnte nicht geändert und nicht zurückgesetzt werden; geprüfter Ordner verbleibt unter", "Letter casing could not be changed or restored; the validated folder remains at"],
  ["neuer Metadaten-Cache konnte nicht veröffentlicht und der bisherige Cache nicht zurückgesetzt werden; Sicherung liegt unter", "The new metadata cache could not be published and the previous cache could not be restored; the backup remains at"],
  ["Zielordner entspricht nach der Änderung der Groß-/Kleinschreibung nicht dem geprüften Quellordner:", "The destination folder does not match the validated source folder after changing letter casing:"],
  ["Zielordner entspricht nicht dem geprüften Quellordner:", "The destination folder does not match the validated source folder:"],
  ["Temporärer Ordner entspricht nicht dem geprüften Quellordner:", "The temporary folder does not match the validated source folder:"],
  ["Bibliotheksordner hat sich nach dem Umbenennen geändert:", "The library folder changed after the rename:"],
  ["Quell- und Zielordner liegen nicht im geprüften Bibliotheksordner", "Source and destination folders are not inside the validated library folder"],
  ["Ein Ordnereintrag konnte nicht sicher geprüft werden.", "A folder entry could not be validated safely."],
  ["Die Playlist oder Sammlung enthält einen nicht unterstützten Dateieintrag.", "The playlist or collection contains an unsupported file entry."],
  ["Eine Mediendatei liegt außerhalb des geprüften Sammlungsordners.", "A media file is outside the validated collection folder."],
  ["Es konnte kein sicherer temporärer Ordnername reserviert werden.", "No safe temporary folder name could be reserved."],
  ["Bibliotheksmetadaten enthalten einen ungültigen Ordnerpfad.", "Library metadata contain an invalid folder path."],
  ["Ein Bibliotheks-Metadatenpfad konnte nicht sicher migriert werden.", "A library metadata path could not be migrated safely."],
  ["Für den neuen Sammlungsordner existieren bereits Bibliotheksmetadaten.", "Library metadata already exist for the new collection folder."],
  ["Metadaten-Cache wurde während des Lesens verändert", "The metadata cache changed while it was being read"],
  ["Metadaten-Cache wurde seit dem Lesen verändert", "The metadata cache changed after it was read"],
  ["Metadaten-Cache hat eine nicht unterstützte Struktur", "The metadata cache has an unsupported structure"],
  ["Metadaten-Cache ist keine reguläre Datei", "The metadata cache is not a regular file"],
  ["Metadaten-Cache ist ein Reparse-Point", "The metadata cache is a reparse point"],
  ["Metadaten-Cache ist beschädigt:", "The metadata cache is corrupted:"],
  ["Metadaten-Cache ist leer", "The metadata cache is empty"],
  ["Pfad des Metadaten-Caches hat sich geändert", "The metadata cache path changed"],
  ["Verzeichnispfad enthält eine symbolische Verknüpfung", "The directory path contains a symbolic link"],
  ["Verzeichnispfad ist ein Reparse-Point", "The directory path is a reparse point"],
  ["Ordner wurde während der Prüfung ersetzt", "The folder was replaced during validation"],
  ["Ordner wurde seit der Prüfung ersetzt", "The folder was replaced after validation"],
  ["Ordneridentität fehlt", "Folder identity is missing"],
  ["es wurde kein Ordner gefunden", "no folder was found"],
  ["Metadaten-Writer fehlt.", "Metadata writer is missing."],
  // A volume that refuses even the safe fallback move, and calls outside the library folder.
  ["sicheres Umbenennen von Dateien wird von diesem Dateisystem nicht unterstützt", "this file system does not support safe file renaming"],
  ["Dieses Laufwerk erlaubt kein sicheres Verschieben in den Papierkorb;", "This drive does not allow a safe move to the trash;"],
  ["Auf diesem Laufwerk kann kein Papierkorb angelegt werden;", "No trash can be created on this drive;"],
  ["Die Datei liegt auf einem anderen Laufwerk als der Papierkorb;", "The file is on another drive than the trash;"],
  ["die Datei bleibt, wo sie ist", "the file stays where it is"],
  ["der Ordner bleibt, wo er ist", "the folder stays where it is"],
  ["Der Pfad liegt außerhalb des Bibliotheksordners.", "The path is outside the library folder."],
];
