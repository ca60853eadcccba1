import { describe, expect, it } from 'vitest';
import {
  normalizeSourceError,
  normalizeSourceErrorCode,
  presentSourceError,
  providerOfSource,
  sourceErrorIsAutoRetryable,
  sourceErrorIsRetryable,
  sourceErrorMessage,
} from './sourceErrors';
import { SOURCE_ERROR_CODES, SOURCE_ERROR_TEXTS } from './sourceErrorTables';

describe('code normalisation', () => {
  it.each([
    ['GEO_BLOCKED', 'GEO_BLOCKED'],
    ['  drm_protected ', 'DRM_PROTECTED'],
    ['geo-block', 'GEO_BLOCKED'],
    ['GeoBlocked', 'GEO_BLOCKED'],
    ['component missing', 'COMPONENT_UNAVAILABLE'],
    ['Tool.Unavailable', 'COMPONENT_UNAVAILABLE'],
    ['--bot check--', 'YOUTUBE_BOT_CHECK'],
    ['youtube_botcheck', 'YOUTUBE_BOT_CHECK'],
    ['removed', 'CONTENT_REMOVED'],
    ['private', 'CONTENT_PRIVATE'],
    ['drm', 'DRM_PROTECTED'],
    ['unknown', 'UNKNOWN_SOURCE_ERROR'],
    ['', 'UNKNOWN_SOURCE_ERROR'],
    ['SOMETHING_ELSE', 'UNKNOWN_SOURCE_ERROR'],
    [undefined, 'UNKNOWN_SOURCE_ERROR'],
    [{ code: 'DRM' }, 'UNKNOWN_SOURCE_ERROR'],
  ])('%j gives %s', (input, code) => {
    expect(normalizeSourceErrorCode(input)).toBe(code);
  });
});

describe('provider of a source text', () => {
  it.each([
    ['', 'generic'],
    ['  ', 'generic'],
    ['youtube', 'youtube'],
    ['YT', 'youtube'],
    ['ARD Mediathek', 'ard'],
    ['Das Erste', 'ard'],
    ['orf-on', 'orf'],
    ['arte.tv', 'arte'],
    ['https://www.youtube.com/watch?v=abc', 'youtube'],
    ['https://music.youtube.com/watch?v=abc', 'youtube'],
    ['HTTPS://YOUTU.BE/abc', 'youtube'],
    ['www.youtube-nocookie.com/embed/x', 'youtube'],
    ['youtube.com:443/watch', 'youtube'],
    ['https://www.ardmediathek.de/video/x', 'ard'],
    ['https://www.daserste.de/x', 'ard'],
    ['https://www.zdf.de/x', 'zdf'],
    ['on.orf.at/video/1', 'orf'],
    ['https://www.arte.tv/de/videos/1', 'arte'],
    // Known to the back end, not to the page's shorter host list.
    ['https://www.3sat.de/x', 'generic'],
    ['https://www.br.de/x', 'generic'],
    // A host that only ends in the same letters is another host.
    ['https://notyoutube.com/x', 'generic'],
    ['https://example.org/youtube.com', 'generic'],
    ['generic', 'generic'],
  ])('%j is %s', (text, provider) => {
    expect(providerOfSource(text)).toBe(provider);
  });
});

describe('normalising error shapes', () => {
  it.each([
    {
      name: 'a back-end record',
      error: { code: 'CONTENT_REMOVED', source: 'ard', title: 'x', message: 'Backend', technicalDetails: 'HTTP 404', retryable: false, autoRetryable: false },
      context: { source: 'https://www.zdf.de/x' },
      want: { code: 'CONTENT_REMOVED', source: 'ard', provider: 'ard', technicalDetails: 'HTTP 404', retryable: false, autoRetryable: false },
    },
    {
      name: 'alias fields and the context link',
      error: { errorCode: 'geo-block', rawMessage: '  blocked  ' },
      context: { source: 'https://youtu.be/abc' },
      want: { code: 'GEO_BLOCKED', source: 'https://youtu.be/abc', provider: 'youtube', technicalDetails: 'blocked' },
    },
    {
      name: 'a plain failure text',
      error: '  yt-dlp exited 1 ',
      context: { source: 'https://www.arte.tv/x' },
      want: { code: 'UNKNOWN_SOURCE_ERROR', source: 'https://www.arte.tv/x', provider: 'arte', technicalDetails: 'yt-dlp exited 1' },
    },
    {
      name: 'an exception object',
      error: new Error('Analyse fehlgeschlagen'),
      context: undefined,
      want: { code: 'UNKNOWN_SOURCE_ERROR', source: '', provider: 'generic', technicalDetails: 'Analyse fehlgeschlagen' },
    },
    {
      name: 'a nested exception and context flags',
      error: { category: 'private', error: new Error('login required'), url: 'https://www.youtube.com/watch?v=x' },
      context: { retryable: true, autoRetryable: 'yes', code: 'DRM' },
      want: { code: 'CONTENT_PRIVATE', source: 'https://www.youtube.com/watch?v=x', provider: 'youtube', technicalDetails: 'login required', retryable: true },
    },
    {
      name: 'the code from the context when the error has none',
      error: { message: '' },
      context: { errorCode: 'component_missing', technicalDetails: 'ffmpeg fehlt' },
      want: { code: 'COMPONENT_UNAVAILABLE', source: '', provider: 'generic', technicalDetails: 'ffmpeg fehlt' },
    },
    {
      name: 'nothing at all',
      error: null,
      context: null,
      want: { code: 'UNKNOWN_SOURCE_ERROR', source: '', provider: 'generic', technicalDetails: '' },
    },
  ])('$name', ({ error, context, want }) => {
    expect(normalizeSourceError(error, context)).toEqual(want);
  });
});

describe('retry decisions', () => {
  // [code, source, own retryable, own autoRetryable, retryable, auto]
  it.each([
    ['YOUTUBE_BOT_CHECK', 'youtube', false, true, true, false],
    ['YOUTUBE_BOT_CHECK', 'generic', undefined, false, true, false],
    ['YOUTUBE_BOT_CHECK', 'generic', false, false, false, false],
    ['YOUTUBE_BOT_CHECK', 'generic', true, true, true, true],
    ['AGE_RESTRICTED', 'youtube', false, undefined, true, false],
    ['COLLECTION_INCOMPLETE', 'ard', undefined, true, true, false],
    ['DRM_PROTECTED', 'arte', true, true, false, false],
    ['GEO_BLOCKED', 'zdf', true, undefined, false, false],
    ['CONTENT_REMOVED', 'ard', true, undefined, false, false],
    ['CONTENT_PRIVATE', 'youtube', undefined, undefined, false, false],
    ['YOUTUBE_CHANNEL_NO_VIDEOS', 'youtube', undefined, true, false, false],
    ['YOUTUBE_CHANNEL_NO_VIDEOS', 'youtube', true, undefined, true, false],
    ['QUICKTIME_MP4_FAILED', 'generic', undefined, true, true, false],
    ['QUICKTIME_MP4_FAILED', 'generic', false, undefined, false, false],
    ['COMPONENT_UNAVAILABLE', 'generic', undefined, undefined, true, false],
    ['UNKNOWN_SOURCE_ERROR', 'generic', undefined, undefined, true, false],
    ['UNKNOWN_SOURCE_ERROR', 'generic', false, true, false, true],
    ['UNKNOWN_SOURCE_ERROR', 'generic', undefined, 'true', true, false],
    // The disk's failures: the same attempt fails the same way.
    ['TARGET_FOLDER_MISSING', 'generic', undefined, true, true, false],
    ['TARGET_FOLDER_READ_ONLY', 'youtube', true, true, true, false],
    ['TARGET_FOLDER_FULL', 'generic', undefined, undefined, true, false],
    ['FILE_NAME_TOO_LONG', 'generic', false, true, false, false],
    ['STAGING_FOLDER_FULL', 'ard', undefined, true, true, false],
    ['SAVE_FAILED', 'generic', undefined, true, true, false],
    // The same link answers the same way on every try, whatever the flags say.
    ['SOURCE_NOT_FOUND', 'generic', true, true, false, false],
    ['CERTIFICATE_UNTRUSTED', 'generic', true, true, false, false],
    ['NO_MEDIA_FOUND', 'youtube', undefined, true, false, false],
    ['DOWNLOAD_EMPTY', 'generic', true, true, false, false],
    ['TLS_NOT_SPOKEN', 'generic', true, true, false, false],
    // The way to the source: the user may ask again, the queue does not on its own.
    ['HOST_NOT_FOUND', 'generic', true, true, true, false],
    ['CONNECTION_REFUSED', 'generic', undefined, undefined, true, false],
    ['ACCESS_FORBIDDEN', 'generic', true, true, true, false],
    // What passes by itself is retried on its own, as its back-end record says.
    ['SERVER_ERROR', 'generic', true, true, true, true],
    ['CONNECTION_LOST', 'zdf', true, true, true, true],
    ['SERVER_ERROR', 'generic', true, false, true, false],
  ])('%s from %s (retryable %j, auto %j)', (code, source, retryable, autoRetryable, manual, auto) => {
    const error = { code, source, retryable, autoRetryable };
    expect(sourceErrorIsRetryable(error)).toBe(manual);
    expect(sourceErrorIsAutoRetryable(error)).toBe(auto);
    const shown = presentSourceError(error);
    expect([shown.retryable, shown.autoRetryable]).toEqual([manual, auto]);
  });

  it('takes the flags of the context when the error has none', () => {
    expect(sourceErrorIsAutoRetryable('timeout', { autoRetryable: true })).toBe(true);
    expect(sourceErrorIsAutoRetryable({ autoRetryable: false }, { autoRetryable: true })).toBe(false);
    expect(sourceErrorIsRetryable('x', { retryable: false })).toBe(false);
  });
});

describe('presentation', () => {
  it('shows a bot check of another provider as unknown and keeps the original code', () => {
    const shown = presentSourceError({ code: 'YOUTUBE_BOT_CHECK', source: 'generic', autoRetryable: false });
    expect(shown).toMatchObject({
      code: 'UNKNOWN_SOURCE_ERROR',
      originalCode: 'YOUTUBE_BOT_CHECK',
      heading: 'Quelle konnte nicht verarbeitet werden',
      title: 'Quelle konnte nicht verarbeitet werden',
      providerLabel: 'Quelle',
      retryable: true,
      autoRetryable: false,
      hasTechnicalDetails: false,
    });
    expect(shown.technicalDetails).toBe('Code: YOUTUBE_BOT_CHECK\nProvider: generic\nSource: generic');
  });

  it.each([
    ['ard', 'de', 'ARD-Link nicht mehr verfügbar', 'Die ARD Mediathek stellt den Inhalt unter diesem Link nicht mehr bereit.'],
    ['ard', 'en', 'ARD link no longer available', 'This content is no longer available at this link in the ARD Mediathek.'],
    ['https://www.ardmediathek.de/video/1', 'en-GB', 'ARD link no longer available', 'This content is no longer available at this link in the ARD Mediathek.'],
    ['zdf', 'de', 'Inhalt entfernt', 'Dieser Inhalt wurde entfernt und kann nicht heruntergeladen werden.'],
    ['zdf', 'EN', 'Content removed', 'This content has been removed and cannot be downloaded.'],
    ['zdf', 'fr', 'Inhalt entfernt', 'Dieser Inhalt wurde entfernt und kann nicht heruntergeladen werden.'],
    ['zdf', '', 'Inhalt entfernt', 'Dieser Inhalt wurde entfernt und kann nicht heruntergeladen werden.'],
  ])('removed content from %s in %j', (source, language, heading, message) => {
    const shown = presentSourceError({ code: 'CONTENT_REMOVED', source }, language);
    expect([shown.heading, shown.message]).toEqual([heading, message]);
    expect(sourceErrorMessage({ code: 'CONTENT_REMOVED', source }, language)).toBe(message);
  });

  it.each([
    ['TARGET_FOLDER_MISSING', 'de', 'Zielordner nicht gefunden', 'Der Zielordner wurde während des Downloads gelöscht oder verschoben.'],
    ['TARGET_FOLDER_FULL', 'en', 'Target folder full', 'There is not enough free space on the drive of the target folder.'],
    ['STAGING_FOLDER_FULL', 'de', 'Temporärer Ordner voll', 'Auf dem Datenträger des temporären Download-Ordners ist nicht genug Platz frei.'],
    ['FILE_NAME_TOO_LONG', 'en', 'File name too long', 'The file name is too long for the file system.'],
  ])("a failure of the disk, %s, names the folder's problem in %s", (code, language, heading, start) => {
    const shown = presentSourceError({ code, source: 'https://example.org/v' }, language);
    expect(shown.code).toBe(code);
    expect(shown.heading).toBe(heading);
    expect(shown.message.startsWith(start)).toBe(true);
  });

  it('shows a message only the record can word (the qualities offered, where an MP4 lies, what holds a name) in either language, and retries nothing', () => {
    const record = {
      code: 'QUALITY_UNAVAILABLE',
      source: 'https://example.org/sendung',
      message: 'Die gewählte Qualität 720p ist bei dieser Quelle nicht verfügbar. Die Quelle bietet: 1080p, 540p.',
      technicalDetails: 'ERROR: Requested format is not available',
      retryable: false,
      autoRetryable: false,
    };
    expect(presentSourceError(record, 'de').message).toBe(record.message);
    expect(presentSourceError(record, 'en').message).toBe('The chosen quality 720p is not available from this source. The source offers: 1080p, 540p.');
    // Read back from the page's own record (the saved queue keeps it).
    expect(presentSourceError(normalizeSourceError(record), 'de').message).toBe(record.message);
    // Without a message of its own, the fixed text.
    expect(presentSourceError({ code: 'QUALITY_UNAVAILABLE' }, 'en').message).toBe(
      'The chosen quality is not available from this source. Please choose another quality.',
    );
    // Whatever the record says, neither the user nor the queue is offered a retry.
    const lenient = { ...record, retryable: true, autoRetryable: true };
    expect([sourceErrorIsRetryable(lenient), sourceErrorIsAutoRetryable(lenient)]).toEqual([false, false]);
    // An MP4 that failed its check but was published says where it is.
    const mp4 = {
      code: 'QUICKTIME_MP4_FAILED',
      message: 'Die MP4 konnte nicht für QuickTime vorbereitet werden; die Datei liegt im Zielordner.',
      retryable: false,
      autoRetryable: false,
    };
    expect(presentSourceError(mp4, 'en').message).toBe('The MP4 could not be prepared for QuickTime; the file is in the target folder.');
    expect([sourceErrorIsRetryable(mp4), sourceErrorIsAutoRetryable(mp4)]).toEqual([false, false]);
    // What holds a file's name in the target folder, the name kept as it is.
    const taken = {
      code: 'TARGET_NAME_TAKEN',
      message: 'Es wurde nichts gespeichert. Im Zielordner hat bereits ein Ordner diesen Namen: Clip: Teil 1.mp4',
      retryable: true,
      autoRetryable: false,
    };
    expect(presentSourceError(taken, 'en').message).toBe('Nothing was saved. A folder in the target folder already has this name: Clip: Teil 1.mp4');
    expect([sourceErrorIsRetryable(taken), sourceErrorIsAutoRetryable({ ...taken, autoRetryable: true })]).toEqual([true, false]);
    // Another code's message stays a detail.
    expect(presentSourceError({ ...record, code: 'SOURCE_AUDIO_ONLY' }, 'de').message).not.toContain('720p');
  });

  it('says what failed, and asks for no other try, where no try can help', () => {
    const cases: Array<[string, string, string]> = [
      ['SOURCE_NOT_FOUND', 'Nicht gefunden', 'Not found'],
      ['CERTIFICATE_UNTRUSTED', 'Zertifikat nicht vertrauenswürdig', 'Certificate not trusted'],
      ['NO_MEDIA_FOUND', 'Kein Medium gefunden', 'No media found'],
      ['DOWNLOAD_EMPTY', 'Leere Datei', 'Empty file'],
    ];
    for (const [code, de, en] of cases) {
      const german = presentSourceError({ code, retryable: false, autoRetryable: false }, 'de');
      const english = presentSourceError({ code, retryable: false, autoRetryable: false }, 'en');
      expect([german.heading, english.heading]).toEqual([de, en]);
      expect(`${german.subtitle} ${german.message}`).not.toMatch(/erneut|später/i);
      expect(`${english.subtitle} ${english.message}`).not.toMatch(/again|later/i);
    }
  });

  it('names the way to the source in both languages, and promises an automatic retry only where one comes', () => {
    const cases: Array<[string, string, string, boolean]> = [
      ['HOST_NOT_FOUND', 'Server nicht gefunden', 'Server not found', false],
      ['CONNECTION_REFUSED', 'Verbindung abgelehnt', 'Connection refused', false],
      ['ACCESS_FORBIDDEN', 'Zugriff verweigert', 'Access denied', false],
      ['TLS_NOT_SPOKEN', 'Keine sichere Verbindung', 'No secure connection', false],
      ['SERVER_ERROR', 'Störung beim Anbieter', 'Provider server error', true],
      ['CONNECTION_LOST', 'Verbindung unterbrochen', 'Connection lost', true],
    ];
    for (const [code, de, en, auto] of cases) {
      const record = { code, retryable: true, autoRetryable: auto };
      const german = presentSourceError(record, 'de');
      const english = presentSourceError(record, 'en');
      expect([german.heading, english.heading]).toEqual([de, en]);
      expect(/automatisch erneut/.test(german.message), code).toBe(auto);
      expect(/retried automatically/.test(english.message), code).toBe(auto);
      expect(`${german.subtitle} ${german.message}`).not.toMatch(/unbekannt|unerwartet/i);
      expect(german.autoRetryable).toBe(auto);
      // The message alone (a queue row's line) names the cause too.
      for (const shown of [german, english]) expect(shown.message.toLowerCase(), code).toContain(shown.subtitle.replace(/\.$/u, '').toLowerCase());
    }
  });

  it('has a row in both languages for every code', () => {
    for (const code of SOURCE_ERROR_CODES) {
      for (const lang of ['de', 'en'] as const) {
        const texts = SOURCE_ERROR_TEXTS[lang][code];
        expect(texts.heading && texts.subtitle && texts.message, `${lang} ${code}`).toBeTruthy();
      }
      expect(SOURCE_ERROR_TEXTS.de[code].message).not.toBe(SOURCE_ERROR_TEXTS.en[code].message);
    }
  });

  it('builds the details text from the normalised record', () => {
    const plain = presentSourceError('ERROR: HTTP Error 404: Not Found');
    expect(plain.technicalDetails).toBe('Code: UNKNOWN_SOURCE_ERROR\nProvider: generic\nSource: generic\n\nERROR: HTTP Error 404: Not Found');
    expect(plain.hasTechnicalDetails).toBe(true);

    const withLink = presentSourceError('boom', 'de', { source: 'https://youtu.be/abcdefghijk' });
    expect(withLink.technicalDetails).toBe('Code: UNKNOWN_SOURCE_ERROR\nProvider: youtube\nSource: https://youtu.be/abcdefghijk\n\nboom');
    expect(withLink.providerLabel).toBe('YouTube');

    // The back end's own message is only a detail, never the page's text.
    const backend = presentSourceError({ code: 'DRM_PROTECTED', source: 'youtube', message: 'Dieser Inhalt ist DRM-geschützt.' });
    expect(backend.message).toBe('KAVRIN kann diesen Inhalt nicht herunterladen.');
    expect(backend.technicalDetails).toBe('Code: DRM_PROTECTED\nProvider: youtube\nSource: youtube\n\nDieser Inhalt ist DRM-geschützt.');
  });
});
