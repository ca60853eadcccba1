// The page's own reading of source errors, as data: the codes it knows, the
// aliases other error shapes use, how a source text names a provider, the
// labels, the dialog texts in both languages and the retry decisions. The
// logic that applies them is in sourceErrors.ts.
import { SOURCE_ERROR_CODE_WORDS, type SourceErrorCode } from '../bridge/records';

/** The codes the back end sends: its own declaration, so the two never differ. */
export const SOURCE_ERROR_CODES: readonly SourceErrorCode[] = SOURCE_ERROR_CODE_WORDS;
export type { SourceErrorCode };

export const UNKNOWN_SOURCE_ERROR: SourceErrorCode = 'UNKNOWN_SOURCE_ERROR';

/** Other spellings of a code, compared after code normalisation. */
export const SOURCE_ERROR_CODE_ALIASES: Readonly<Record<string, SourceErrorCode>> = {
  BOT_CHECK: 'YOUTUBE_BOT_CHECK',
  YOUTUBE_BOT: 'YOUTUBE_BOT_CHECK',
  YOUTUBE_BOTCHECK: 'YOUTUBE_BOT_CHECK',
  DRM: 'DRM_PROTECTED',
  GEO_BLOCK: 'GEO_BLOCKED',
  GEOBLOCKED: 'GEO_BLOCKED',
  REMOVED: 'CONTENT_REMOVED',
  PRIVATE: 'CONTENT_PRIVATE',
  COMPONENT_MISSING: 'COMPONENT_UNAVAILABLE',
  TOOL_UNAVAILABLE: 'COMPONENT_UNAVAILABLE',
  UNKNOWN: 'UNKNOWN_SOURCE_ERROR',
};

export type ProviderId = 'youtube' | 'ard' | 'zdf' | 'orf' | 'arte' | 'generic';

/** A source text reduced to a to z and 0 to 9 that names a provider by itself. */
export const PROVIDER_KEYS: Readonly<Record<string, ProviderId>> = {
  youtube: 'youtube',
  yt: 'youtube',
  youtu: 'youtube',
  ard: 'ard',
  ardmediathek: 'ard',
  daserste: 'ard',
  zdf: 'zdf',
  orf: 'orf',
  orfon: 'orf',
  arte: 'arte',
  artetv: 'arte',
};

/**
 * Host rules, tried in order: a host equal to a domain or ending in "." and
 * the domain. Fewer domains than the back end knows; a back-end record
 * carries the provider id itself, which the keys above resolve.
 */
export const PROVIDER_HOST_RULES: ReadonlyArray<{ provider: ProviderId; domains: readonly string[] }> = [
  { provider: 'youtube', domains: ['youtube.com', 'youtube-nocookie.com', 'youtu.be'] },
  { provider: 'ard', domains: ['ardmediathek.de', 'daserste.de', 'ard.de'] },
  { provider: 'zdf', domains: ['zdf.de'] },
  { provider: 'orf', domains: ['orf.at'] },
  { provider: 'arte', domains: ['arte.tv'] },
];

export const PROVIDER_LABELS: Readonly<Record<string, string>> = {
  youtube: 'YouTube',
  ard: 'ARD',
  zdf: 'ZDF',
  orf: 'ORF',
  arte: 'Arte',
};
/** Label of "generic" and of every provider without a label of its own. */
export const GENERIC_PROVIDER_LABEL = 'Quelle';

export type DialogLanguage = 'de' | 'en';

export interface SourceErrorTexts {
  heading: string;
  subtitle: string;
  message: string;
}

export const SOURCE_ERROR_TEXTS: Readonly<Record<DialogLanguage, Readonly<Record<SourceErrorCode, SourceErrorTexts>>>> = {
  de: {
    QUICKTIME_MP4_FAILED: {
      heading: 'QuickTime-MP4',
      subtitle: 'Die Nachbearbeitung oder die Wiedergabeprüfung ist fehlgeschlagen.',
      message: 'Die MP4 konnte nicht für QuickTime vorbereitet werden. Die Ursache findest du unter „Technische Details“.',
    },
    YOUTUBE_CHANNEL_NO_VIDEOS: {
      heading: 'Keine Kanalvideos verfügbar',
      subtitle: 'Im Videobereich dieses Kanals stehen derzeit keine veröffentlichten Videos zum Download bereit.',
      message: 'Bei einer geplanten Premiere kannst du den Kanal nach der Veröffentlichung erneut öffnen.',
    },
    AGE_RESTRICTED: {
      heading: 'Jugendschutz-Sperre',
      subtitle: 'Dieser Inhalt ist aufgrund einer Altersbeschränkung gesperrt.',
      message: 'Dieser Inhalt ist aufgrund einer Altersbeschränkung gesperrt. Bitte prüfe die Freigabebedingungen direkt beim Anbieter.',
    },
    COLLECTION_INCOMPLETE: {
      heading: 'Sammlung unvollständig',
      subtitle: 'Die Folgenliste konnte nicht vollständig aufgelöst werden.',
      message: 'Es wurden keine Folgen zur Warteschleife hinzugefügt. Bitte analysiere den Link erneut.',
    },
    YOUTUBE_BOT_CHECK: {
      heading: 'YouTube fordert eine Prüfung an',
      subtitle: 'Die Anfrage wurde vorübergehend durch eine Bot-Prüfung blockiert.',
      message:
        'Warte etwas und versuche es später erneut. YouTube kann Anfragen für deine öffentliche IP-Adresse vorübergehend begrenzen. Bleibt die Meldung bestehen, kannst du deinen Router neu starten.',
    },
    DRM_PROTECTED: {
      heading: 'Geschützter Inhalt',
      subtitle: 'Dieser Inhalt ist durch DRM geschützt.',
      message: 'KAVRIN kann diesen Inhalt nicht herunterladen.',
    },
    GEO_BLOCKED: {
      heading: 'Inhalt regional nicht verfügbar',
      subtitle: 'Die erkannte Quelle beschränkt die Wiedergabe nach Region.',
      message: 'Dieser Inhalt ist an deinem aktuellen Standort nicht verfügbar.',
    },
    CONTENT_REMOVED: {
      heading: 'Inhalt entfernt',
      subtitle: 'Die erkannte Quelle stellt diesen Inhalt nicht mehr bereit.',
      message: 'Dieser Inhalt wurde entfernt und kann nicht heruntergeladen werden.',
    },
    CONTENT_PRIVATE: {
      heading: 'Privater Inhalt',
      subtitle: 'Die erkannte Quelle erlaubt keinen öffentlichen Zugriff.',
      message: 'Dieser Inhalt ist privat und kann mit KAVRIN nicht heruntergeladen werden.',
    },
    COMPONENT_UNAVAILABLE: {
      heading: 'Komponente nicht verfügbar',
      subtitle: 'Eine für diesen Vorgang benötigte KAVRIN-Komponente fehlt oder ist nicht einsatzbereit.',
      message: 'Bitte prüfe die Komponenten unter „App & System“ und versuche es anschließend erneut.',
    },
    TARGET_FOLDER_MISSING: {
      heading: 'Zielordner nicht gefunden',
      subtitle: 'Die fertige Datei konnte nicht im Zielordner gespeichert werden.',
      message:
        'Der Zielordner wurde während des Downloads gelöscht oder verschoben. Die fertige Datei bleibt erhalten und wird gespeichert, sobald du den Download erneut startest.',
    },
    TARGET_FOLDER_READ_ONLY: {
      heading: 'Zielordner schreibgeschützt',
      subtitle: 'Die fertige Datei konnte nicht im Zielordner gespeichert werden.',
      message:
        'In den Zielordner kann nicht geschrieben werden: Er ist schreibgeschützt oder dir fehlen die Schreibrechte. Die fertige Datei bleibt erhalten und wird gespeichert, sobald du den Download erneut startest.',
    },
    TARGET_FOLDER_FULL: {
      heading: 'Zielordner voll',
      subtitle: 'Die fertige Datei konnte nicht im Zielordner gespeichert werden.',
      message:
        'Auf dem Datenträger des Zielordners ist nicht genug Platz frei. Die fertige Datei bleibt erhalten und wird gespeichert, sobald du Platz geschaffen und den Download erneut gestartet hast.',
    },
    FILE_NAME_TOO_LONG: {
      heading: 'Dateiname zu lang',
      subtitle: 'Das Dateisystem lehnt den Dateinamen ab.',
      message: 'Der Dateiname ist für das Dateisystem zu lang. Bitte ein kürzeres Dateimuster wählen.',
    },
    STAGING_FOLDER_FULL: {
      heading: 'Temporärer Ordner voll',
      subtitle: 'Der Download konnte nicht zwischengespeichert werden.',
      message: 'Auf dem Datenträger des temporären Download-Ordners ist nicht genug Platz frei. Bitte schaffe dort Platz und starte den Download erneut.',
    },
    SAVE_FAILED: {
      heading: 'Datei nicht gespeichert',
      subtitle: 'Die fertige Datei konnte nicht im Zielordner gespeichert werden.',
      message: 'Die fertige Datei konnte nicht im Zielordner gespeichert werden. Die Ursache findest du unter „Technische Details“.',
    },
    TARGET_NAME_TAKEN: {
      heading: 'Name im Zielordner belegt',
      subtitle: 'Unter dem Dateinamen liegt im Zielordner etwas, das keine Datei ist.',
      message: 'Im Zielordner liegt unter dem Dateinamen bereits etwas, das keine Datei ist. Es wurde nichts gespeichert.',
    },
    UNKNOWN_SOURCE_ERROR: {
      heading: 'Quelle konnte nicht verarbeitet werden',
      subtitle: 'Bei der Verarbeitung der Quelle ist ein unerwartetes Problem aufgetreten.',
      message: 'Bitte versuche es später erneut. Weitere Informationen findest du unter „Technische Details“.',
    },
    STREAM_INCOMPLETE: {
      heading: 'Stream unvollständig',
      subtitle: 'Ein Teil des Streams war beim Anbieter nicht verfügbar.',
      message: 'Ein Teil des Streams war beim Anbieter nicht verfügbar. Der Download wurde abgebrochen; es wurde keine unvollständige Datei gespeichert.',
    },
    SOURCE_AUDIO_ONLY: {
      heading: 'Nur Audio verfügbar',
      subtitle: 'Diese Quelle enthält keine Videospur.',
      message: 'Diese Quelle enthält nur Audio und kann nicht als Video geladen werden. Bitte wähle den Audio-Modus.',
    },
    SOURCE_WITHOUT_AUDIO: {
      heading: 'Keine Tonspur',
      subtitle: 'Diese Quelle enthält keine Tonspur.',
      message: 'Diese Quelle enthält keine Tonspur und kann nicht als Audio geladen werden. Bitte wähle den Video-Modus.',
    },
    QUALITY_UNAVAILABLE: {
      heading: 'Qualität nicht verfügbar',
      subtitle: 'Die Quelle bietet die gewählte Qualität nicht an.',
      message: 'Die gewählte Qualität ist bei dieser Quelle nicht verfügbar. Bitte wähle eine andere Qualität.',
    },
    SOURCE_NOT_FOUND: {
      heading: 'Nicht gefunden',
      subtitle: 'Unter diesem Link gibt es beim Anbieter nichts (mehr).',
      message: 'Unter diesem Link wurde nichts gefunden: Der Anbieter hat die Seite oder Datei nicht (mehr). Bitte prüfe den Link.',
    },
    CERTIFICATE_UNTRUSTED: {
      heading: 'Zertifikat nicht vertrauenswürdig',
      subtitle: 'Dem Zertifikat der Seite vertraut dieses System nicht.',
      message:
        'Die Seite weist sich mit einem Zertifikat aus, dem dieses System nicht vertraut. Zu deinem Schutz wurde nichts geladen. Bitte prüfe, ob der Link auf die richtige Seite führt.',
    },
    NO_MEDIA_FOUND: {
      heading: 'Kein Medium gefunden',
      subtitle: 'Unter diesem Link liegt kein Video und kein Audio.',
      message: 'Unter diesem Link wurde kein Video und kein Audio gefunden, das sich laden lässt.',
    },
    DOWNLOAD_EMPTY: {
      heading: 'Leere Datei',
      subtitle: 'Die Quelle hat eine leere Datei geliefert.',
      message: 'Die Quelle hat eine leere Datei geliefert. Es wurde nichts gespeichert.',
    },
    HOST_NOT_FOUND: {
      heading: 'Server nicht gefunden',
      subtitle: 'Der Servername im Link lässt sich nicht auflösen.',
      message: 'Der Servername im Link lässt sich nicht auflösen. Bitte prüfe den Link auf Tippfehler und ob dein Rechner mit dem Internet verbunden ist.',
    },
    CONNECTION_REFUSED: {
      heading: 'Verbindung abgelehnt',
      subtitle: 'Unter dieser Adresse nimmt kein Dienst Anfragen an.',
      message:
        'Der Server hat die Verbindung abgelehnt: Unter dieser Adresse nimmt kein Dienst Anfragen an. Bitte prüfe den Link (Adresse und Port) oder versuche es später erneut.',
    },
    ACCESS_FORBIDDEN: {
      heading: 'Zugriff verweigert',
      subtitle: 'Der Server verweigert den Zugriff auf diesen Inhalt (HTTP 403).',
      message:
        'Der Server verweigert den Zugriff auf diesen Inhalt (HTTP 403). Oft ist der Link abgelaufen oder nur mit Anmeldung gültig. Bitte analysiere den Link erneut oder öffne ihn im Browser.',
    },
    TLS_NOT_SPOKEN: {
      heading: 'Keine sichere Verbindung',
      subtitle: 'Der Server spricht unter dieser Adresse kein HTTPS.',
      message:
        'Der Server spricht unter dieser Adresse kein HTTPS. Bitte prüfe den Link: Vielleicht beginnt er mit „http://“ statt „https://“ oder nennt den falschen Port.',
    },
    SERVER_ERROR: {
      heading: 'Störung beim Anbieter',
      subtitle: 'Der Server des Anbieters hat einen Fehler gemeldet (HTTP 5xx).',
      message:
        'Der Server des Anbieters hat einen Fehler gemeldet (HTTP 5xx). Das vergeht meist von selbst: Ein Download wird automatisch erneut versucht. Klappt es auch dann nicht, versuche es später noch einmal.',
    },
    CONNECTION_LOST: {
      heading: 'Verbindung unterbrochen',
      subtitle: 'Die Verbindung zum Server ist während der Übertragung abgebrochen.',
      message:
        'Die Verbindung zum Server ist während der Übertragung abgebrochen. Das vergeht meist von selbst: Ein Download wird automatisch erneut versucht. Klappt es auch dann nicht, prüfe deine Internetverbindung.',
    },
  },
  en: {
    QUICKTIME_MP4_FAILED: {
      heading: 'QuickTime MP4',
      subtitle: 'Post-processing or playback verification failed.',
      message: 'The MP4 could not be prepared for QuickTime. Open “Technical details” for the cause.',
    },
    YOUTUBE_CHANNEL_NO_VIDEOS: {
      heading: 'No channel videos available',
      subtitle: 'This channel currently has no published videos available to download in its Videos tab.',
      message: 'For a scheduled premiere, check the channel again after the video is published.',
    },
    AGE_RESTRICTED: {
      heading: 'Age restriction',
      subtitle: 'This content is blocked due to an age restriction.',
      message: 'This content is blocked due to an age restriction. Please check the access requirements directly with the provider.',
    },
    COLLECTION_INCOMPLETE: {
      heading: 'Incomplete collection',
      subtitle: 'The episode list could not be fully resolved.',
      message: 'No episodes were added to the queue. Please analyze the link again.',
    },
    YOUTUBE_BOT_CHECK: {
      heading: 'YouTube requires an additional check',
      subtitle: 'The request was temporarily blocked by a bot check.',
      message:
        'Wait a while and try again later. YouTube may temporarily limit requests from your public IP address. If the message persists, you can restart your router.',
    },
    DRM_PROTECTED: {
      heading: 'Protected content',
      subtitle: 'This content is protected by DRM.',
      message: 'KAVRIN cannot download this content.',
    },
    GEO_BLOCKED: {
      heading: 'Content unavailable in your region',
      subtitle: 'The detected source restricts playback by region.',
      message: 'This content is not available at your current location.',
    },
    CONTENT_REMOVED: {
      heading: 'Content removed',
      subtitle: 'The detected source no longer provides this content.',
      message: 'This content has been removed and cannot be downloaded.',
    },
    CONTENT_PRIVATE: {
      heading: 'Private content',
      subtitle: 'The detected source does not permit public access.',
      message: 'This content is private and cannot be downloaded with KAVRIN.',
    },
    COMPONENT_UNAVAILABLE: {
      heading: 'Component unavailable',
      subtitle: 'A KAVRIN component required for this operation is missing or not ready.',
      message: 'Please check the components under “App & System” and try again.',
    },
    TARGET_FOLDER_MISSING: {
      heading: 'Target folder not found',
      subtitle: 'The finished file could not be saved in the target folder.',
      message: 'The target folder was deleted or moved during the download. The finished file is kept and saved as soon as you start the download again.',
    },
    TARGET_FOLDER_READ_ONLY: {
      heading: 'Target folder is read-only',
      subtitle: 'The finished file could not be saved in the target folder.',
      message:
        'The target folder cannot be written to: it is read-only or you lack write permission. The finished file is kept and saved as soon as you start the download again.',
    },
    TARGET_FOLDER_FULL: {
      heading: 'Target folder full',
      subtitle: 'The finished file could not be saved in the target folder.',
      message:
        'There is not enough free space on the drive of the target folder. The finished file is kept and saved once you have freed some space and started the download again.',
    },
    FILE_NAME_TOO_LONG: {
      heading: 'File name too long',
      subtitle: 'The file system refuses the file name.',
      message: 'The file name is too long for the file system. Please choose a shorter file name pattern.',
    },
    STAGING_FOLDER_FULL: {
      heading: 'Temporary folder full',
      subtitle: 'The download could not be stored temporarily.',
      message: 'There is not enough free space on the drive of the temporary download folder. Please free some space there and start the download again.',
    },
    SAVE_FAILED: {
      heading: 'File not saved',
      subtitle: 'The finished file could not be saved in the target folder.',
      message: 'The finished file could not be saved in the target folder. The cause is shown under “Technical details”.',
    },
    TARGET_NAME_TAKEN: {
      heading: 'Name taken in the target folder',
      subtitle: 'Something that is not a file holds the file name in the target folder.',
      message: 'Something that is not a file already holds the file name in the target folder. Nothing was saved.',
    },
    UNKNOWN_SOURCE_ERROR: {
      heading: 'Source could not be processed',
      subtitle: 'An unexpected problem occurred while processing the source.',
      message: 'Please try again later. More information is available under “Technical details”.',
    },
    STREAM_INCOMPLETE: {
      heading: 'Stream incomplete',
      subtitle: 'Part of the stream was not available from the provider.',
      message: 'Part of the stream was not available from the provider. The download was stopped; no incomplete file was saved.',
    },
    SOURCE_AUDIO_ONLY: {
      heading: 'Audio only',
      subtitle: 'This source has no video track.',
      message: 'This source has audio only and cannot be downloaded as video. Please choose audio mode.',
    },
    SOURCE_WITHOUT_AUDIO: {
      heading: 'No audio track',
      subtitle: 'This source has no audio track.',
      message: 'This source has no audio track and cannot be downloaded as audio. Please choose video mode.',
    },
    QUALITY_UNAVAILABLE: {
      heading: 'Quality not available',
      subtitle: 'The source does not offer the chosen quality.',
      message: 'The chosen quality is not available from this source. Please choose another quality.',
    },
    SOURCE_NOT_FOUND: {
      heading: 'Not found',
      subtitle: 'The provider has nothing (any more) at this link.',
      message: 'Nothing was found at this link: the provider does not have the page or file (any more). Please check the link.',
    },
    CERTIFICATE_UNTRUSTED: {
      heading: 'Certificate not trusted',
      subtitle: 'This system does not trust the site’s certificate.',
      message:
        'The site identifies itself with a certificate this system does not trust. Nothing was loaded, for your protection. Please check that the link leads to the right site.',
    },
    NO_MEDIA_FOUND: {
      heading: 'No media found',
      subtitle: 'There is no video or audio at this link.',
      message: 'No video or audio that can be loaded was found at this link.',
    },
    DOWNLOAD_EMPTY: {
      heading: 'Empty file',
      subtitle: 'The source delivered an empty file.',
      message: 'The source delivered an empty file. Nothing was saved.',
    },
    HOST_NOT_FOUND: {
      heading: 'Server not found',
      subtitle: 'The server name in the link cannot be resolved.',
      message: 'The server name in the link cannot be resolved. Please check the link for typos and whether your computer is connected to the internet.',
    },
    CONNECTION_REFUSED: {
      heading: 'Connection refused',
      subtitle: 'No service accepts requests at this address.',
      message: 'The server refused the connection: no service accepts requests at this address. Please check the link (address and port) or try again later.',
    },
    ACCESS_FORBIDDEN: {
      heading: 'Access denied',
      subtitle: 'The server refuses access to this content (HTTP 403).',
      message:
        'The server refuses access to this content (HTTP 403). Often the link has expired or is valid only when signed in. Please analyze the link again or open it in your browser.',
    },
    TLS_NOT_SPOKEN: {
      heading: 'No secure connection',
      subtitle: 'The server does not speak HTTPS at this address.',
      message:
        'The server does not speak HTTPS at this address. Please check the link: perhaps it should begin with “http://” instead of “https://”, or it names the wrong port.',
    },
    SERVER_ERROR: {
      heading: 'Provider server error',
      subtitle: 'The provider’s server reported an error (HTTP 5xx).',
      message:
        'The provider’s server reported an error (HTTP 5xx). This usually passes by itself: a download is retried automatically. If it still fails, try again later.',
    },
    CONNECTION_LOST: {
      heading: 'Connection lost',
      subtitle: 'The connection to the server dropped during the transfer.',
      message:
        'The connection to the server dropped during the transfer. This usually passes by itself: a download is retried automatically. If it still fails, check your internet connection.',
    },
  },
};

/**
 * The message of an unknown failure marked as not to be tried again on its
 * own: the back end marks so the failures that answer the same on every try
 * (a missing file, an unsupported link, a name the disk refuses), for which
 * "try again later" would not be true.
 */
export const UNKNOWN_NOT_RETRIED_MESSAGE: Readonly<Record<DialogLanguage, string>> = {
  de: 'Weitere Informationen findest du unter „Technische Details“.',
  en: 'More information is available under “Technical details”.',
};

/**
 * An unknown failure the back end knows to fail the same on every try (a
 * missing page, no media at the link, a refused certificate): no "try
 * later", and no retry offered.
 */
export const UNKNOWN_PERMANENT_TEXTS: Readonly<Record<DialogLanguage, { subtitle: string; message: string }>> = {
  de: {
    subtitle: 'Unter diesem Link lässt sich kein Medium laden.',
    message: 'Ein erneuter Versuch ändert daran nichts. Die Ursache findest du unter „Technische Details“.',
  },
  en: {
    subtitle: 'No media can be loaded from this link.',
    message: 'Trying again will not change this. Open “Technical details” for the cause.',
  },
};

/** Rows that replace the general row of a code for one provider. */
export const PROVIDER_SOURCE_ERROR_TEXTS: ReadonlyArray<{
  code: SourceErrorCode;
  provider: ProviderId;
  texts: Readonly<Record<DialogLanguage, SourceErrorTexts>>;
}> = [
  {
    code: 'CONTENT_REMOVED',
    provider: 'ard',
    texts: {
      de: {
        heading: 'ARD-Link nicht mehr verfügbar',
        subtitle: 'Suche in der ARD Mediathek nach einem aktuellen Link zur Sendung.',
        message: 'Die ARD Mediathek stellt den Inhalt unter diesem Link nicht mehr bereit.',
      },
      en: {
        heading: 'ARD link no longer available',
        subtitle: 'Search the ARD Mediathek for a current link to the programme.',
        message: 'This content is no longer available at this link in the ARD Mediathek.',
      },
    },
  },
];

/**
 * Codes whose record's own message is the one shown: it names what no fixed
 * text can (the qualities the source offers instead of the chosen one, an
 * MP4 that failed its check but lies in the target folder, what holds a
 * file's name in the target folder). The table's
 * text stands in when a record has none.
 */
export const OWN_MESSAGE_CODES: readonly SourceErrorCode[] = ['QUALITY_UNAVAILABLE', 'QUICKTIME_MP4_FAILED', 'TARGET_NAME_TAKEN'];

/** Which effective codes a user may retry by hand, and the fallback for the rest. */
export const MANUAL_RETRY_RULES: Readonly<{
  always: readonly SourceErrorCode[];
  never: readonly SourceErrorCode[];
  /** Used only when the record has no `retryable` of its own. */
  byDefault: readonly SourceErrorCode[];
}> = {
  always: ['YOUTUBE_BOT_CHECK', 'AGE_RESTRICTED', 'COLLECTION_INCOMPLETE'],
  never: [
    'DRM_PROTECTED',
    'GEO_BLOCKED',
    'CONTENT_REMOVED',
    'CONTENT_PRIVATE',
    'STREAM_INCOMPLETE',
    'SOURCE_AUDIO_ONLY',
    'SOURCE_WITHOUT_AUDIO',
    'QUALITY_UNAVAILABLE',
    'SOURCE_NOT_FOUND',
    'CERTIFICATE_UNTRUSTED',
    'NO_MEDIA_FOUND',
    'DOWNLOAD_EMPTY',
    'TLS_NOT_SPOKEN',
  ],
  byDefault: [
    'QUICKTIME_MP4_FAILED',
    'COMPONENT_UNAVAILABLE',
    'TARGET_FOLDER_MISSING',
    'TARGET_FOLDER_READ_ONLY',
    'TARGET_FOLDER_FULL',
    'STAGING_FOLDER_FULL',
    'SAVE_FAILED',
    'TARGET_NAME_TAKEN',
    'UNKNOWN_SOURCE_ERROR',
    'HOST_NOT_FOUND',
    'CONNECTION_REFUSED',
    'ACCESS_FORBIDDEN',
    'SERVER_ERROR',
    'CONNECTION_LOST',
  ],
};

/** Effective codes the queue never retries on its own; the rest only with `autoRetryable` exactly true. */
export const NO_AUTO_RETRY_CODES: readonly SourceErrorCode[] = [
  'YOUTUBE_BOT_CHECK',
  'QUICKTIME_MP4_FAILED',
  'AGE_RESTRICTED',
  'COLLECTION_INCOMPLETE',
  'YOUTUBE_CHANNEL_NO_VIDEOS',
  'DRM_PROTECTED',
  'GEO_BLOCKED',
  'CONTENT_REMOVED',
  'CONTENT_PRIVATE',
  'COMPONENT_UNAVAILABLE',
  // The same attempt fails the same way until the user mends the disk.
  'TARGET_FOLDER_MISSING',
  'TARGET_FOLDER_READ_ONLY',
  'TARGET_FOLDER_FULL',
  'FILE_NAME_TOO_LONG',
  'STAGING_FOLDER_FULL',
  'SAVE_FAILED',
  'TARGET_NAME_TAKEN',
  'STREAM_INCOMPLETE',
  'SOURCE_AUDIO_ONLY',
  'SOURCE_WITHOUT_AUDIO',
  'QUALITY_UNAVAILABLE',
  // The same link answers the same way on every try.
  'SOURCE_NOT_FOUND',
  'CERTIFICATE_UNTRUSTED',
  'NO_MEDIA_FOUND',
  'DOWNLOAD_EMPTY',
  // Causes that do not pass by themselves: the user mends the link or the
  // network, or asks again later by hand.
  'HOST_NOT_FOUND',
  'CONNECTION_REFUSED',
  'ACCESS_FORBIDDEN',
  'TLS_NOT_SPOKEN',
];
