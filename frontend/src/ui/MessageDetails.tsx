// The system's own text behind a message worded for the user (an
// operation and its path, the drive's answer): folded away under the
// message, never part of it, and never translated.
import { noI18n } from '../i18n';

export function MessageDetails({ details, open = false }: { details: string | undefined; open?: boolean }) {
  const text = (details ?? '').trim();
  if (text === '') return null;
  return (
    <details className="analysis-details" data-testid="message-details" open={open}>
      <summary>Details</summary>
      <pre {...noI18n}>{text}</pre>
    </details>
  );
}
