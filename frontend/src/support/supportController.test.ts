import { afterEach, describe, expect, it } from 'vitest';
import { installFakeRuntime, removeFakeRuntime, type FakeHandlers } from '../testing/fakeRuntime';
import { formatScreenshotSize, SupportController, supportFailureText, type ChosenFile } from './supportController';

const UNREACHABLE = 'Der Server ist momentan nicht erreichbar. Bitte versuche es später erneut.';
const OFFLINE = 'Internetverbindung erforderlich. Bitte stelle eine Internetverbindung her und versuche es erneut.';
const UNCONFIRMED =
  'Die Supportanfrage wurde versendet, aber der Diagnosebericht wurde vom Server nicht als Anhang bestätigt. Bitte versuche es später erneut oder hänge einen gespeicherten Diagnosebericht manuell an.';

function filled(handlers: FakeHandlers, online = true) {
  const rt = installFakeRuntime(handlers);
  const status: string[] = [];
  const order: string[] = [];
  const controller = new SupportController();
  controller.setField('name', ' Anna ');
  controller.setField('email', 'anna@example.org');
  controller.setField('subject', 'Frage');
  controller.setField('message', 'Hallo');
  const ctx = {
    versionLabel: 'V1.9.24',
    language: 'en',
    setStatusText: (t: string) => {
      status.push(t);
      order.push('status');
    },
    online: () => online,
    pushWindowMetrics: async () => {
      order.push('metrics');
    },
  };
  return { rt, status, order, controller, ctx };
}

function file(name: string, type: string, size: number, data = 'data:image/png;base64,iVBORw0KGgo='): ChosenFile {
  return { name, type, size, readDataUrl: async () => data };
}

afterEach(() => removeFakeRuntime());

describe('sending a support request', () => {
  it.each([
    ['a message of blanks', { message: '   ' }, 'Bitte Name, E-Mail, Betreff und Nachricht ausfüllen.'],
    ['an address without a dot after the @', { email: 'a@b' }, 'Bitte gib eine gültige E-Mail-Adresse ein.'],
  ] as const)('%s is refused before any call', async (_name, change, text) => {
    const { rt, controller, ctx } = filled({ SubmitSupportRequest: () => ({ ok: true }) });
    for (const [k, v] of Object.entries(change)) controller.setField(k as 'message', v);
    await controller.submit(ctx);
    expect([controller.snapshot().error, rt.callsOf('SubmitSupportRequest').length]).toEqual([text, 0]);
  });

  it('says when the program cannot send or the web view is offline', async () => {
    const none = filled({});
    await none.controller.submit(none.ctx);
    expect(none.controller.snapshot().error).toBe('Supportversand ist in dieser Umgebung nicht verfügbar.');
    removeFakeRuntime();
    const offline = filled({ SubmitSupportRequest: () => ({ ok: true }) }, false);
    await offline.controller.submit(offline.ctx);
    expect([offline.controller.snapshot().error, offline.status, offline.rt.callsOf('SubmitSupportRequest').length]).toEqual([OFFLINE, [OFFLINE], 0]);
  });

  it('sends the trimmed form with the report and clears what was sent', async () => {
    const { rt, status, order, controller, ctx } = filled({ SubmitSupportRequest: () => ({ ok: true, message: 'Danke' }) });
    await controller.chooseScreenshot(file('', 'image/png', 2048));
    controller.setIncludeReport(true);
    await controller.submit(ctx);
    expect(rt.callsOf('SubmitSupportRequest')).toEqual([
      [
        {
          name: 'Anna',
          email: 'anna@example.org',
          subject: 'Frage',
          message: 'Hallo',
          appVersion: 'V1.9.24',
          appLanguage: 'en',
          screenshotFileName: 'kavrin-screenshot.png',
          screenshotMimeType: 'image/png',
          screenshotBase64: 'iVBORw0KGgo=',
          includeDiagnostic: true,
        },
      ],
    ]);
    expect(order).toEqual(['status', 'metrics', 'status']);
    expect(status).toEqual(['Diagnosebericht wird erstellt und Anfrage gesendet …', 'Supportanfrage wurde gesendet.']);
    const s = controller.snapshot();
    expect([s.name, s.email, s.subject, s.message, s.screenshot, s.includeReport, s.sent, s.sending]).toEqual([
      ' Anna ',
      'anna@example.org',
      '',
      '',
      null,
      false,
      true,
      false,
    ]);
    controller.setField('subject', 'x');
    expect(controller.snapshot().sent).toBe(false);
  });

  // Decided by the error's kind, never by its words: a text that reads like
  // a network failure but is the server's own stays as it is.
  const failure = (message: string, kind = 'failed') => Object.assign(new Error(message), { kind });
  it.each([
    [failure('Serverantwort ungültig: the answer is not JSON', 'unreachable'), true, UNREACHABLE],
    [failure('Serverantwort ungültig: the answer is not JSON', 'unreachable'), false, OFFLINE],
    [failure('HTTP 503', 'unreachable'), true, UNREACHABLE],
    [failure('HTTP 404'), true, 'HTTP 404'],
    [failure(''), true, UNREACHABLE],
    [failure('Postfach voll: connection refused beim Zustellen'), true, 'Postfach voll: connection refused beim Zustellen'],
    [failure(UNCONFIRMED), true, UNCONFIRMED],
  ])('a failure %s (online %s) shows its text', (error, online, text) => {
    expect(supportFailureText(error, !online)).toBe(text);
  });

  it('keeps the whole form after a failure', async () => {
    const { controller, ctx, status } = filled({
      SubmitSupportRequest: () => {
        throw Object.assign(new Error('HTTP 502'), { kind: 'unreachable' });
      },
    });
    controller.setIncludeReport(true);
    await controller.submit(ctx);
    const s = controller.snapshot();
    expect([s.error, s.subject, s.includeReport, s.sending, status.at(-1)]).toEqual([UNREACHABLE, 'Frage', true, false, UNREACHABLE]);
  });
});

describe('choosing a screenshot', () => {
  it.each([
    ['a GIF', file('a.gif', 'image/gif', 10), 'Bitte wähle einen Screenshot als PNG, JPG oder WebP aus.'],
    ['5 MB', file('big.png', 'image/png', 5 * 1024 * 1024), 'Der Screenshot ist zu groß. Bitte maximal 4 MB anhängen.'],
    [
      'an unreadable file',
      { ...file('a.png', 'image/png', 10), readDataUrl: () => Promise.reject(new Error('x')) },
      'Der Screenshot konnte nicht gelesen werden.',
    ],
    ['no data in it', file('a.png', 'image/png', 10, 'data:image/png,'), 'Der Screenshot konnte nicht gelesen werden.'],
  ])('%s is refused and no screenshot stays', async (_name, chosen, text) => {
    const controller = new SupportController();
    await controller.chooseScreenshot(file('ok.png', 'image/png', 10));
    await controller.chooseScreenshot(chosen);
    expect([controller.snapshot().screenshot, controller.snapshot().error]).toEqual([null, text]);
  });

  it.each([
    [0, ''],
    [300, '1 KB'],
    [2048, '2 KB'],
    [2.5 * 1048576, '2.5 MB'],
  ])('size %d shows as "%s"', (bytes, text) => {
    expect(formatScreenshotSize(bytes)).toBe(text);
  });
});
