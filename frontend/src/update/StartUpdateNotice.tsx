// The start page's notice of an offered update: a critical one cannot be
// put off; any other goes away with "Später" until a visible check finds
// it again or the page reloads.
import { useFrameController, useUpdateView } from '../state/FrameContext';
import { namedTwin } from '../i18n/twins';
import { Icon } from '../ui/Icon';
import { Pill } from '../ui/Pill';
import { isCriticalUpdate, type UpdateCheckResult } from './updateBadge';
import type { UpdateViewState } from './updateController';
import { offersUpdate } from './updateFormat';
import './update.css';

/** The offered version when the start page should show its notice, else null. */
export function startUpdateNoticeVersion(state: Pick<UpdateViewState, 'result' | 'dismissedVersion'>): string | null {
  const result: UpdateCheckResult | null = state.result;
  if (!result || result.success !== true || !offersUpdate(result)) return null;
  const version = typeof result.latestVersion === 'string' ? result.latestVersion.trim() : '';
  if (version === '') return null;
  if (!isCriticalUpdate(result) && version === state.dismissedVersion) return null;
  return version;
}

export function StartUpdateNotice() {
  const { updates } = useFrameController();
  const update = useUpdateView();
  const version = startUpdateNoticeVersion(update);
  if (version === null) return null;
  const critical = isCriticalUpdate(update.result);
  const heading = critical
    ? namedTwin('Kritisches Update erforderlich: ', 'Critical update required: ', version)
    : namedTwin('Update verfügbar: ', 'Update available: ', version);
  return (
    <section className={`notice notice-${critical ? 'danger' : 'update'}`} data-testid="start-update-notice">
      <div className="notice-icon">
        <Icon name={critical ? 'alert' : 'download'} />
      </div>
      <div className="notice-body">
        <div className="notice-heading">
          <h2>{heading}</h2>
          <Pill tone={critical ? 'danger' : 'warning'}>{critical ? 'Kritisches Update' : 'Neue Version'}</Pill>
        </div>
        <p>
          {critical
            ? 'Diese KAVRIN-Version muss aktualisiert werden, damit alle Funktionen zuverlässig weiterarbeiten.'
            : 'Eine neue KAVRIN-Version ist verfügbar. Du kannst das Update herunterladen oder später weiterarbeiten.'}
        </p>
      </div>
      <div className="notice-actions">
        <button type="button" className="button primary" disabled={update.installing} onClick={() => updates.openDialog()}>
          Update anzeigen
        </button>
        {!critical && (
          <button type="button" className="button" disabled={update.installing} onClick={() => updates.dismiss()}>
            Später
          </button>
        )}
      </div>
    </section>
  );
}
