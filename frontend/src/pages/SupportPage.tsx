import { useFrame } from '../frame/FrameContext';

export function SupportPage() {
  const frame = useFrame();
  return (
    <section className="page page-support">
      <section className="card">
        <button
          type="button"
          className="button"
          data-testid="start-tour"
          disabled={!frame.tourMayStart}
          onClick={frame.startQuickTour}
        >
          Kurztour starten
        </button>
      </section>
    </section>
  );
}
