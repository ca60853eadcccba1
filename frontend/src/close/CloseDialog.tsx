// The question of the close sequence, over the whole page.
import { useSyncExternalStore } from 'react';
import { AnalysisModal } from '../analysis/AnalysisModal';
import { pick, useLanguage } from '../i18n';
import type { CloseController } from './closeController';

const TEXTS = {
  pausingTitle: { de: 'Downloads werden pausiert…', en: 'Pausing downloads…' },
  pausingText: {
    de: 'Bitte warte, bis alle laufenden Arbeiten angehalten sind.',
    en: 'Please wait until all running tasks have stopped.',
  },
  errorTitle: { de: 'KAVRIN bleibt geöffnet', en: 'KAVRIN remains open' },
  errorText: {
    de: 'Die Downloads konnten nicht vollständig angehalten, die Warteschleife nicht gespeichert oder temporäre Dateien nicht sicher aufgeräumt werden. Bitte warte kurz und versuche das Beenden erneut. Fertige Dateien bleiben erhalten.',
    en: 'Downloads could not be fully stopped, the queue could not be saved, or temporary files could not be safely cleaned up. Please wait a moment and try quitting again. Finished files are kept.',
  },
  confirmTitle: { de: 'KAVRIN beenden?', en: 'Quit KAVRIN?' },
  confirmSubtitle: { de: 'Alle Downloads sind pausiert.', en: 'All downloads are paused.' },
  confirmSaved: {
    de: 'Die Warteschleife wird gespeichert; unvollständige Dateien werden verworfen. Nach dem Neustart kannst du offene Downloads manuell von vorne starten. Fertige Dateien bleiben erhalten.',
    en: 'The queue will be saved; incomplete files will be discarded. After restart, open downloads can be started manually from the beginning. Finished files are kept.',
  },
  confirmDiscarded: {
    de: 'Beim Beenden werden die Warteschleife und unvollständige Downloads verworfen. Fertige Dateien bleiben erhalten.',
    en: 'Quitting discards the queue and incomplete downloads. Finished files are kept.',
  },
  keepWorking: { de: 'Weiterarbeiten', en: 'Keep working' },
  quit: { de: 'Beenden', en: 'Quit' },
  quitting: { de: 'Beenden…', en: 'Quitting…' },
  notSent: {
    de: 'Die Auswahl konnte nicht übermittelt werden. Bitte versuche es erneut.',
    en: 'Your choice could not be sent. Please try again.',
  },
};

export function CloseDialog({ controller }: { controller: CloseController }) {
  const state = useSyncExternalStore(controller.subscribe, controller.snapshot);
  const { language } = useLanguage();
  if (!state.closing) return null;
  const t = (text: { de: string; en: string }) => pick(text, language);
  const { prompt, sending, failed } = state;
  const busy = prompt.kind === '' || prompt.kind === 'snapshot';
  const title = busy ? TEXTS.pausingTitle : prompt.kind === 'error' ? TEXTS.errorTitle : TEXTS.confirmTitle;
  return (
    <AnalysisModal label={t(title)} onDismiss={() => controller.answer(false)} testId="close-dialog" noTranslate focusKey={`${prompt.id}:${prompt.kind}`}>
      <div className="app-modal-header">
        <h2 className="app-modal-title">{t(title)}</h2>
        {prompt.kind === 'confirm' && <p className="app-modal-subtitle">{t(TEXTS.confirmSubtitle)}</p>}
      </div>
      <div className="app-modal-body">
        {busy && <p role="status">{t(TEXTS.pausingText)}</p>}
        {prompt.kind === 'error' && <p>{t(TEXTS.errorText)}</p>}
        {prompt.kind === 'confirm' && <p>{t(prompt.saveQueue ? TEXTS.confirmSaved : TEXTS.confirmDiscarded)}</p>}
        {failed && <p role="alert">{t(TEXTS.notSent)}</p>}
      </div>
      {!busy && (
        <div className="app-modal-actions">
          <button type="button" className="button" disabled={sending} data-autofocus onClick={() => controller.answer(false)}>
            {t(TEXTS.keepWorking)}
          </button>
          {prompt.kind === 'confirm' && (
            <button type="button" className="button primary" disabled={sending} onClick={() => controller.answer(true)}>
              {t(sending ? TEXTS.quitting : TEXTS.quit)}
            </button>
          )}
        </div>
      )}
    </AnalysisModal>
  );
}
