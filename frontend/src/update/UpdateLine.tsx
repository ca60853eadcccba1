// The sidebar's line with the installed version and the update badge: a
// click opens the details after a good check, else checks anew.
import { useFrameController, useFrameState, useUpdateView } from '../state/FrameContext';
import { noI18n, pick, pickedLanguage, useLanguage } from '../i18n';
import { updateBadge } from './updateBadge';
import { BADGE_TITLES, badgeLabel, INSTALLED_VERSION } from './updateTexts';

export function UpdateLine() {
  const { updates } = useFrameController();
  const update = useUpdateView();
  const versionLabel = useFrameState((s) => s.versionLabel);
  const { language } = useLanguage();
  const badge = updateBadge(update);
  const busy = update.checking || update.installing;
  const title = pick(
    update.checking
      ? BADGE_TITLES.checking
      : update.installing
        ? BADGE_TITLES.installing
        : update.result?.success === true
          ? BADGE_TITLES.details
          : BADGE_TITLES.check,
    language,
  );
  const label = badgeLabel(badge.shortLabel, language);
  const toneClass = badge.tone === 'neutral' ? '' : ` ${badge.tone}`;
  return (
    <button
      type="button"
      className="sidebar-update-status"
      data-testid="version-line"
      disabled={busy}
      aria-busy={busy}
      title={title}
      aria-label={`${pick(INSTALLED_VERSION, language)} ${versionLabel}. ${label}. ${title}.`}
      onClick={() => updates.badgeClick()}
      {...pickedLanguage}
    >
      <span className="sidebar-version" {...noI18n}>
        {versionLabel}
      </span>
      <span aria-hidden="true"> · </span>
      <span className={`sidebar-update-label${toneClass}`}>{label}</span>
    </button>
  );
}
