import { useFrame } from '../frame/FrameContext';
import { LANGUAGES } from '../i18n';

function LanguageCard() {
  const frame = useFrame();
  const current = LANGUAGES.find((l) => l.code === frame.ui.language) ?? LANGUAGES[0];
  return (
    <section className="card" data-testid="language-card">
      <h2 className="card-title">Sprache</h2>
      <p className="card-text">Wähle die Sprache für Menüs, Schaltflächen und Hinweise.</p>
      <div className="status-row">
        <span>Aktuelle Sprache</span>
        <span data-no-i18n>{current.label}</span>
      </div>
      <div className="language-buttons" role="group" aria-label="Oberflächensprache">
        {LANGUAGES.map((l) => (
          <button
            key={l.code}
            type="button"
            className={`button language-button${l.code === frame.ui.language ? ' active' : ''}`}
            aria-pressed={l.code === frame.ui.language}
            data-language={l.code}
            onClick={() => frame.chooseLanguage(l.code)}
          >
            <span className="language-short" data-no-i18n>
              {l.shortLabel}
            </span>
            <span data-no-i18n>{l.label}</span>
          </button>
        ))}
      </div>
    </section>
  );
}

export function SettingsPage() {
  return (
    <section className="page page-settings">
      <LanguageCard />
    </section>
  );
}
