// Turns a source error of any shape (a back-end record, an error object with
// a code alias, a rejected call, a bare failure text) into one normalised
// record, presents it in German or English and decides whether it may be
// retried by hand or by the queue on its own. Keeps no state.

import {
  GENERIC_PROVIDER_LABEL,
  MANUAL_RETRY_RULES,
  NO_AUTO_RETRY_CODES,
  OWN_MESSAGE_CODES,
  PROVIDER_HOST_RULES,
  PROVIDER_KEYS,
  PROVIDER_LABELS,
  PROVIDER_SOURCE_ERROR_TEXTS,
  SOURCE_ERROR_CODE_ALIASES,
  SOURCE_ERROR_CODES,
  SOURCE_ERROR_TEXTS,
  UNKNOWN_NOT_RETRIED_MESSAGE,
  UNKNOWN_PERMANENT_TEXTS,
  UNKNOWN_SOURCE_ERROR,
  type DialogLanguage,
  type ProviderId,
  type SourceErrorCode,
} from './sourceErrorTables';
import { translateDynamic } from '../i18n/translate';

export interface NormalizedSourceError {
  code: SourceErrorCode;
  source: string;
  provider: ProviderId;
  technicalDetails: string;
  /** The record's own message, kept only for the codes that show it. */
  message?: string;
  retryable?: boolean;
  autoRetryable?: boolean;
}

export interface SourceErrorPresentation {
  code: SourceErrorCode;
  originalCode: SourceErrorCode;
  source: string;
  provider: ProviderId;
  providerLabel: string;
  title: string;
  heading: string;
  subtitle: string;
  message: string;
  retryable: boolean;
  autoRetryable: boolean;
  technicalDetails: string;
  hasTechnicalDetails: boolean;
}

type Fields = Readonly<Record<string, unknown>>;

const KNOWN_CODES: ReadonlySet<string> = new Set(SOURCE_ERROR_CODES);
const EMPTY: Fields = {};

function fieldsOf(value: unknown): Fields {
  return typeof value === 'object' && value !== null ? (value as Fields) : EMPTY;
}

// Only scalars have a meaningful text form; an object's "[object Object]"
// would pass for a code or a detail.
function textOf(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') return String(value);
  return '';
}

/** The first value that is not blank once turned into text and trimmed, trimmed; else "". */
export function firstNonBlank(...values: unknown[]): string {
  for (const value of values) {
    const text = textOf(value).trim();
    if (text !== '') return text;
  }
  return '';
}

/** A code in any spelling: known codes stay, aliases map, anything else is unknown. */
export function normalizeSourceErrorCode(value: unknown): SourceErrorCode {
  const text = textOf(value)
    .trim()
    .toUpperCase()
    .replace(/[^A-Z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '');
  if (KNOWN_CODES.has(text)) return text as SourceErrorCode;
  return SOURCE_ERROR_CODE_ALIASES[text] ?? UNKNOWN_SOURCE_ERROR;
}

function hostMatches(host: string, domain: string): boolean {
  return host === domain || host.endsWith(`.${domain}`);
}

function hostOfSourceText(text: string): string {
  try {
    const hostname = new URL(text).hostname;
    // "youtube.com:443/x" parses with "youtube.com:" as its scheme and no
    // host; such texts fall through to the plain reading below.
    if (hostname !== '') return hostname.toLowerCase().replace(/^www\./, '');
  } catch {
    // not a URL: read it as a bare host
  }
  return text
    .toLowerCase()
    .replace(/^https?:\/\//, '')
    .replace(/^www\./, '')
    .split(/[/?#\s]/, 1)[0]
    .replace(/:\d*$/, '');
}

/** The provider a source text names: a provider key, else a known host, else "generic". */
export function providerOfSource(value: string): ProviderId {
  const text = value.trim();
  if (text === '') return 'generic';
  const key = text.toLowerCase().replace(/[^a-z0-9]/g, '');
  const byKey = PROVIDER_KEYS[key];
  if (byKey) return byKey;
  const host = hostOfSourceText(text);
  if (host === '') return 'generic';
  for (const rule of PROVIDER_HOST_RULES) {
    if (rule.domains.some((domain) => hostMatches(host, domain))) return rule.provider;
  }
  return 'generic';
}

function exceptionText(value: unknown): string {
  if (value instanceof Error) return value.message;
  return textOf(value);
}

function flag(own: unknown, fallback: unknown): boolean | undefined {
  if (typeof own === 'boolean') return own;
  if (typeof fallback === 'boolean') return fallback;
  return undefined;
}

/** One normalised record from any error value and an optional context (the link as `source`). */
export function normalizeSourceError(error: unknown, context?: unknown): NormalizedSourceError {
  const e = fieldsOf(error);
  const c = fieldsOf(context);
  const failureText = typeof error === 'string' ? error.trim() : '';
  const code = normalizeSourceErrorCode(firstNonBlank(e.code, e.errorCode, e.category, c.code, c.errorCode));
  const source = firstNonBlank(e.source, e.provider, e.sourceUrl, e.url, e.webpage, c.source, c.provider, c.sourceUrl, c.url, c.webpage);
  const technicalDetails = firstNonBlank(
    e.technicalDetails,
    e.rawMessage,
    e.rawError,
    e.detail,
    e.message,
    exceptionText(e.error),
    failureText,
    c.technicalDetails,
    c.rawMessage,
  );
  const record: NormalizedSourceError = { code, source, provider: providerOfSource(source), technicalDetails };
  const ownMessage = OWN_MESSAGE_CODES.includes(code) ? textOf(e.message).trim() : '';
  if (ownMessage !== '') record.message = ownMessage;
  const retryable = flag(e.retryable, c.retryable);
  const autoRetryable = flag(e.autoRetryable, c.autoRetryable);
  if (retryable !== undefined) record.retryable = retryable;
  if (autoRetryable !== undefined) record.autoRetryable = autoRetryable;
  return record;
}

/** A bot check is the platform's own; from any other provider it counts as unknown. */
function effectiveCode(record: NormalizedSourceError): SourceErrorCode {
  return record.code === 'YOUTUBE_BOT_CHECK' && record.provider !== 'youtube' ? UNKNOWN_SOURCE_ERROR : record.code;
}

/** Whether the user may try again by hand. */
export function sourceErrorIsRetryable(error: unknown, context?: unknown): boolean {
  const record = normalizeSourceError(error, context);
  const code = effectiveCode(record);
  if (MANUAL_RETRY_RULES.always.includes(code)) return true;
  if (MANUAL_RETRY_RULES.never.includes(code)) return false;
  return record.retryable ?? MANUAL_RETRY_RULES.byDefault.includes(code);
}

/** Whether the queue may retry on its own. */
export function sourceErrorIsAutoRetryable(error: unknown, context?: unknown): boolean {
  const record = normalizeSourceError(error, context);
  if (NO_AUTO_RETRY_CODES.includes(effectiveCode(record))) return false;
  return record.autoRetryable === true;
}

function detailsText(error: unknown): string {
  const record = normalizeSourceError(error);
  const lines = [`Code: ${record.code}`, `Provider: ${record.provider}`];
  if (record.source !== '') lines.push(`Source: ${record.source}`);
  if (record.technicalDetails !== '') lines.push('', record.technicalDetails);
  return lines.join('\n');
}

/** "en" for any language text beginning with "en", else "de". */
export function dialogLanguage(language: unknown): DialogLanguage {
  return textOf(language).trim().toLowerCase().startsWith('en') ? 'en' : 'de';
}

export function providerLabel(provider: string): string {
  return PROVIDER_LABELS[provider] ?? GENERIC_PROVIDER_LABEL;
}

/** Heading, subtitle, message, labels, details and retry flags for a dialog or a job. */
export function presentSourceError(error: unknown, language: unknown = 'de', context?: unknown): SourceErrorPresentation {
  const lang = dialogLanguage(language);
  const record = normalizeSourceError(error, context);
  const code = effectiveCode(record);
  const providerRow = PROVIDER_SOURCE_ERROR_TEXTS.find((row) => row.code === code && row.provider === record.provider);
  const texts = providerRow ? providerRow.texts[lang] : SOURCE_ERROR_TEXTS[lang][code];
  const unknown = !providerRow && code === UNKNOWN_SOURCE_ERROR;
  const permanent = unknown && record.retryable === false ? UNKNOWN_PERMANENT_TEXTS[lang] : null;
  const subtitle = permanent?.subtitle ?? texts.subtitle;
  const message = record.message
    ? translateDynamic(record.message, lang)
    : (permanent?.message ?? (unknown && record.autoRetryable === false ? UNKNOWN_NOT_RETRIED_MESSAGE[lang] : texts.message));
  // The decisions and the details get the record itself, so a record
  // without a source of its own names its provider id as the source.
  return {
    code,
    originalCode: record.code,
    source: record.source,
    provider: record.provider,
    providerLabel: providerLabel(record.provider),
    title: texts.heading,
    heading: texts.heading,
    subtitle,
    message,
    retryable: sourceErrorIsRetryable(record),
    autoRetryable: sourceErrorIsAutoRetryable(record),
    technicalDetails: detailsText(record),
    hasTechnicalDetails: record.technicalDetails !== '',
  };
}

/** The presentation's message alone. */
export function sourceErrorMessage(error: unknown, language: unknown = 'de', context?: unknown): string {
  return presentSourceError(error, language, context).message;
}
