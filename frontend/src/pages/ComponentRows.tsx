// The components' rows (name, state and version), shown on the start page's
// status card and on the settings page.
import { useFrameState } from '../state/FrameContext';
import { COMPONENT_KEYS, statusTone, type ComponentKey } from '../state/components';
import { Pill } from '../ui/Pill';

const COMPONENT_NAMES: Record<ComponentKey, string> = {
  ytDlp: 'yt-dlp',
  ffmpeg: 'ffmpeg',
  ffprobe: 'ffprobe',
  deno: 'Deno',
  backend: 'Download-Backend',
};

/**
 * One row per component; `marked` rows carry the component and its state as
 * data attributes. A back end that is not ready names what it lacks.
 */
export function ComponentRows({ marked = false }: { marked?: boolean }) {
  const components = useFrameState((s) => s.components);
  return COMPONENT_KEYS.map((key) => {
    const c = components[key];
    return (
      <div className="status-row" key={key} data-component={marked ? key : undefined} data-state={marked ? c.state : undefined}>
        <dt>{COMPONENT_NAMES[key]}</dt>
        <dd>
          <Pill tone={statusTone(c.state)}>{c.label || 'Unbekannt'}</Pill>
          {c.displayVersion && key !== 'backend' && (
            <span className="status-version" data-no-i18n>
              {c.displayVersion}
            </span>
          )}
          {key === 'backend' && c.state !== 'ready' && c.detail && <span className="status-detail">{c.detail}</span>}
        </dd>
      </div>
    );
  });
}
