// The start page's update card: a newer version found by a check, with a
// button to the update dialog and, unless the update is critical, "Später"
// to put this version off for the page's life.
import { useFrame } from '../frame/FrameContext';
import { noI18n, pick, pickedLanguage } from '../i18n';
import { Icon } from '../ui/Icon';
import { Pill } from '../ui/Pill';
import { startUpdateOffer } from './updateFormat';
import { START_CARD_TEXTS as T } from './updateTexts';
import './update.css';

export function UpdateNotice() {
  const { update, updates, ui } = useFrame();
  const offer = startUpdateOffer(update.result, update.dismissedVersion);
  if (!offer) return null;
  const t = (text: { de: string; en: string }) => pick(text, ui.language);
  const { critical, version } = offer;
  return (
    <section
      className={`notice ${critical ? 'notice-danger' : 'notice-update'}`}
      data-testid="update-notice"
      data-critical={critical ? 'true' : 'false'}
      {...pickedLanguage}
    >
      <div className="notice-icon">
        <Icon name={critical ? 'alert' : 'download'} size={24} />
      </div>
      <div className="notice-body">
        <div className="notice-heading">
          <h2>
            {t(critical ? T.criticalHeading : T.heading)}: <span {...noI18n}>{version}</span>
          </h2>
          <Pill tone={critical ? 'danger' : 'warning'}>{t(critical ? T.criticalPill : T.pill)}</Pill>
        </div>
        <p>{t(critical ? T.criticalText : T.text)}</p>
      </div>
      <div className="notice-actions">
        <button type="button" className="button primary" disabled={update.installing} onClick={() => updates.openDialog()}>
          {t(T.show)}
        </button>
        {!critical && (
          <button type="button" className="button" disabled={update.installing} onClick={() => updates.dismiss()}>
            {t(T.later)}
          </button>
        )}
      </div>
    </section>
  );
}
