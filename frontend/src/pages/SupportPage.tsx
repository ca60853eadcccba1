// "Hilfe / Kontakt": the support form with an optional screenshot and the
// diagnostic report, and what the request carries about the program.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import { reportWindowMetrics } from '../state/checks';
import { useFrameController, useFrameState, useUpdateView } from '../state/FrameContext';
import { tourBlockReason, tourMayStart } from '../tour/tourState';
import { noI18n, pick, pickedLanguage, useLanguage } from '../i18n';
import { formatScreenshotSize, SCREENSHOT_TYPES, type SupportField } from '../support/supportController';
import { SUPPORT_MESSAGES, SUPPORT_TEXTS as T } from '../support/supportTexts';
import { Icon } from '../ui/Icon';
import { Pill } from '../ui/Pill';
import { updateBadge } from '../update/updateBadge';
import { badgeLabel } from '../update/updateTexts';
import '../support/support.css';

const pushWindowMetrics = () => reportWindowMetrics(window.innerWidth, window.innerHeight, window.devicePixelRatio);

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '');
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(file);
  });
}

export function SupportPage() {
  const frame = useFrameController();
  const versionLabel = useFrameState((s) => s.versionLabel);
  const mayStartTour = useFrameState((s) => tourMayStart(s.tourBlockers));
  const blockReason = useFrameState((s) => tourBlockReason(s.tourBlockers));
  const update = useUpdateView();
  const { language, tm } = useLanguage();
  const t = (text: { de: string; en: string }) => pick(text, language);
  const support = frame.support;
  const form = useSyncExternalStore(support.subscribe, support.snapshot);
  const fileRef = useRef<HTMLInputElement>(null);
  const outcomeRef = useRef<HTMLParagraphElement>(null);
  const reason = mayStartTour ? '' : blockReason;
  // The outcome shows under the long form: bring it into view.
  useEffect(() => {
    if (form.sent || form.error) outcomeRef.current?.scrollIntoView?.({ block: 'nearest' });
  }, [form.sent, form.error]);
  const badge = updateBadge(update);

  const field = (name: SupportField) => ({
    value: form[name],
    onChange: (e: { target: { value: string } }) => support.setField(name, e.target.value),
  });
  const send = () =>
    void support.submit({
      versionLabel,
      language: frame.readUi().language,
      setStatusText: frame.setStatusText,
      online: () => typeof navigator === 'undefined' || navigator.onLine !== false,
      pushWindowMetrics,
    });
  const removeScreenshot = () => {
    support.removeScreenshot();
    if (fileRef.current) fileRef.current.value = '';
  };

  return (
    <section className="page page-support" {...pickedLanguage}>
      <div className="support-grid">
        <section className="card support-form" data-testid="support-form">
          <div className="card-header">
            <div>
              <h2 className="card-title">{t(T.heading)}</h2>
              <p className="card-text">{t(T.intro)}</p>
            </div>
            <button
              type="button"
              className="button support-tour-button"
              data-testid="start-tour"
              disabled={!mayStartTour}
              title={reason ? tm(reason) : undefined}
              aria-describedby={reason ? 'start-tour-hint' : undefined}
              onClick={frame.startQuickTour}
            >
              {t(T.tour)}
            </button>
          </div>
          {reason && (
            <p id="start-tour-hint" className="control-hint" data-testid="start-tour-hint">
              {tm(reason)}
            </p>
          )}
          <form
            className="support-fields"
            noValidate
            onSubmit={(e) => {
              e.preventDefault();
              send();
            }}
          >
            <label className="support-field">
              <span>{t(T.name)}</span>
              <input type="text" autoComplete="name" required data-testid="support-name" {...field('name')} />
            </label>
            <label className="support-field">
              <span>{t(T.email)}</span>
              <input type="email" autoComplete="email" required data-testid="support-email" {...field('email')} />
            </label>
            <label className="support-field wide">
              <span>{t(T.subject)}</span>
              <input type="text" maxLength={160} required data-testid="support-subject" {...field('subject')} />
            </label>
            <label className="support-field wide">
              <span>{t(T.message)}</span>
              <textarea maxLength={5000} required data-testid="support-message" {...field('message')} />
            </label>
            <div className="support-field wide">
              <span>{t(T.attachments)}</span>
              <div className="support-attachment">
                <input
                  ref={fileRef}
                  type="file"
                  hidden
                  accept={SCREENSHOT_TYPES.join(',')}
                  data-testid="support-file"
                  onChange={(e) => {
                    const file = e.target.files?.[0] ?? null;
                    // The form keeps what it needs of the file; the input lets it go, so that
                    // choosing the same file again (after a send or a refusal) is a change again.
                    e.target.value = '';
                    void support.chooseScreenshot(file && { name: file.name, type: file.type, size: file.size, readDataUrl: () => readDataUrl(file) });
                  }}
                />
                <button type="button" className="button" disabled={form.sending} onClick={() => fileRef.current?.click()}>
                  <Icon name="attachment" size={16} />
                  {t(T.choose)}
                </button>
                {form.screenshot ? (
                  <span className="support-file-name" {...noI18n}>
                    {form.screenshot.fileName}
                    <span className="support-file-size"> {formatScreenshotSize(form.screenshot.size)}</span>
                  </span>
                ) : (
                  <span className="control-hint">{t(T.screenshotHint)}</span>
                )}
                {form.screenshot && (
                  <button type="button" className="button subtle" disabled={form.sending} onClick={removeScreenshot}>
                    {t(T.remove)}
                  </button>
                )}
              </div>
              <label className="support-check">
                <input
                  type="checkbox"
                  checked={form.includeReport}
                  disabled={form.sending}
                  data-testid="support-include-report"
                  onChange={(e) => support.setIncludeReport(e.target.checked)}
                />
                <span>{t(T.includeReport)}</span>
              </label>
              <p className="control-hint">{t(T.reportHint)}</p>
            </div>
            {form.error && (
              <p ref={outcomeRef} className="support-box error" role="alert" data-testid="support-error">
                {tm(form.error)}
              </p>
            )}
            {form.sent && (
              <p ref={outcomeRef} className="support-box success" role="status" data-testid="support-sent">
                {tm(SUPPORT_MESSAGES.sent)}
              </p>
            )}
            <div className="support-actions">
              <button type="submit" className="button primary" disabled={form.sending} data-testid="support-send">
                {form.sending ? (form.includeReport ? tm(SUPPORT_MESSAGES.sendingWithReport) : t(T.sending)) : t(T.send)}
              </button>
            </div>
          </form>
        </section>
        <section className="card support-context">
          <h2 className="card-title" {...noI18n}>
            KAVRIN
          </h2>
          <p className="card-text">{t(T.contextText)}</p>
          <dl className="status-rows">
            <div className="status-row">
              <dt>{t(T.version)}</dt>
              <dd {...noI18n}>{versionLabel}</dd>
            </div>
            <div className="status-row">
              <dt>{t(T.updateStatus)}</dt>
              <dd>
                <Pill tone={badge.tone}>{badgeLabel(badge.label, language)}</Pill>
              </dd>
            </div>
          </dl>
        </section>
      </div>
    </section>
  );
}
