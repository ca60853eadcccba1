// The support form: its fields, the chosen screenshot, the checks before a
// request is sent, the request itself and what the page shows of its
// outcome. Outside React so the form survives a change of page and the
// rules can be tested against a fake runtime.

import { errorMessage } from '../state/checks';
import { bridgeErrorKind, call, hasMethod } from '../bridge/runtime';
import { SUPPORT_MESSAGES } from './supportTexts';

export const SCREENSHOT_TYPES = ['image/png', 'image/jpeg', 'image/webp'] as const;
export const SCREENSHOT_MAX_BYTES = 4_194_304;
const EMAIL_PATTERN = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;

export interface Screenshot {
  fileName: string;
  mimeType: string;
  size: number;
  base64: string;
}

export type SupportField = 'name' | 'email' | 'subject' | 'message';

export interface SupportFormState {
  name: string;
  email: string;
  subject: string;
  message: string;
  screenshot: Screenshot | null;
  includeReport: boolean;
  sending: boolean;
  sent: boolean;
  /** German text of the last failure; "" for none. */
  error: string;
}

export const INITIAL_SUPPORT_FORM: SupportFormState = {
  name: '',
  email: '',
  subject: '',
  message: '',
  screenshot: null,
  includeReport: false,
  sending: false,
  sent: false,
  error: '',
};

/** What a send needs from the frame. */
export interface SupportSendContext {
  versionLabel: string;
  language: string;
  setStatusText(text: string): void;
  /** False only when the web view says so explicitly. */
  online(): boolean;
  /** Hands the window's size to the back end before a report is made. */
  pushWindowMetrics(): Promise<void>;
}

/** A file as the page reads it: its name, type, size and content. */
export interface ChosenFile {
  name: string;
  type: string;
  size: number;
  /** The file as a data URL. */
  readDataUrl(): Promise<string>;
}

/**
 * The text the page shows for a failed request: the back end says by the
 * error's kind that the server could not take it (no answer, an unreadable
 * one, a failure without a word of its own); any other failure has its own
 * text.
 */
export function supportFailureText(error: unknown, offline: boolean): string {
  const trimmed = errorMessage(error).trim();
  const unreachable = trimmed === '' || bridgeErrorKind(error) === 'unreachable';
  if (!unreachable) return trimmed;
  return offline ? SUPPORT_MESSAGES.offline : SUPPORT_MESSAGES.unreachable;
}

/** "2.5 MB" from 1 MiB on, else whole KB (at least 1); "" for no size. */
export function formatScreenshotSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '';
  if (bytes >= 1_048_576) return `${(bytes / 1_048_576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

type Listener = () => void;

export class SupportController {
  private state: SupportFormState = INITIAL_SUPPORT_FORM;
  private readonly listeners = new Set<Listener>();

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly snapshot = (): SupportFormState => this.state;

  private set(patch: Partial<SupportFormState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  setField(field: SupportField, value: string): void {
    this.set({ [field]: value, sent: false, error: '' });
  }

  setIncludeReport(include: boolean): void {
    this.set({ includeReport: include, sent: false, error: '' });
  }

  removeScreenshot(): void {
    this.set({ screenshot: null, sent: false, error: '' });
  }

  /** A file from the picker (null when none was chosen). */
  async chooseScreenshot(file: ChosenFile | null): Promise<void> {
    this.set({ sent: false, error: '' });
    if (!file) {
      this.set({ screenshot: null });
      return;
    }
    if (!(SCREENSHOT_TYPES as readonly string[]).includes(file.type)) {
      this.set({ screenshot: null, error: SUPPORT_MESSAGES.screenshotType });
      return;
    }
    if (file.size > SCREENSHOT_MAX_BYTES) {
      this.set({ screenshot: null, error: SUPPORT_MESSAGES.screenshotSize });
      return;
    }
    let base64 = '';
    try {
      const url = await file.readDataUrl();
      const at = url.indexOf('base64,');
      base64 = at >= 0 ? url.slice(at + 'base64,'.length) : '';
    } catch {
      base64 = '';
    }
    if (!base64) {
      this.set({ screenshot: null, error: SUPPORT_MESSAGES.screenshotUnreadable });
      return;
    }
    this.set({ screenshot: { fileName: file.name || 'kavrin-screenshot.png', mimeType: file.type, size: file.size, base64 } });
  }

  /** "Anfrage senden": the page's own checks, then the request. */
  async submit(ctx: SupportSendContext): Promise<void> {
    const s = this.state;
    if (s.sending) return;
    const name = s.name.trim();
    const email = s.email.trim();
    const subject = s.subject.trim();
    const message = s.message.trim();
    if (!name || !email || !subject || !message) {
      this.set({ error: SUPPORT_MESSAGES.missingFields, sent: false });
      return;
    }
    if (!EMAIL_PATTERN.test(email)) {
      this.set({ error: SUPPORT_MESSAGES.badEmail, sent: false });
      return;
    }
    if (!hasMethod('SubmitSupportRequest')) {
      this.set({ error: SUPPORT_MESSAGES.unavailable, sent: false });
      return;
    }
    if (!ctx.online()) {
      this.set({ error: SUPPORT_MESSAGES.offline, sent: false });
      ctx.setStatusText(SUPPORT_MESSAGES.offline);
      return;
    }
    this.set({ sending: true, sent: false, error: '' });
    if (s.includeReport) {
      ctx.setStatusText(SUPPORT_MESSAGES.sendingWithReport);
      await ctx.pushWindowMetrics();
    }
    try {
      await call('SubmitSupportRequest', {
        name,
        email,
        subject,
        message,
        appVersion: ctx.versionLabel,
        appLanguage: ctx.language,
        screenshotFileName: s.screenshot?.fileName ?? '',
        screenshotMimeType: s.screenshot?.mimeType ?? '',
        screenshotBase64: s.screenshot?.base64 ?? '',
        includeDiagnostic: s.includeReport,
      });
      this.set({ sending: false, sent: true, subject: '', message: '', screenshot: null, includeReport: false });
      ctx.setStatusText(SUPPORT_MESSAGES.sent);
    } catch (error) {
      const text = supportFailureText(error, !ctx.online());
      this.set({ sending: false, error: text });
      ctx.setStatusText(text);
    }
  }
}
