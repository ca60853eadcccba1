import { useFrame } from '../frame/FrameContext';

export function SupportPage() {
  const frame = useFrame();
  const reason = frame.tourMayStart ? '' : frame.tourBlockReason;
  return (
    <section className="page page-support">
      <section className="card">
        <button
          type="button"
          className="button support-tour-button"
          data-testid="start-tour"
          disabled={!frame.tourMayStart}
          title={reason || undefined}
          aria-describedby={reason ? 'start-tour-hint' : undefined}
          onClick={frame.startQuickTour}
        >
          Kurztour starten
        </button>
        {reason && (
          <p id="start-tour-hint" className="control-hint" data-testid="start-tour-hint">
            {reason}
          </p>
        )}
      </section>
    </section>
  );
}
