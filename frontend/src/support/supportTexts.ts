// Texts of the support page, each German text with its English twin. The
// page picks its own by language; messages that also reach the status line
// are declared as twins so the footer shows them in either language.

import { twin, twins } from '../i18n';

export const SUPPORT_TEXTS = {
  heading: twins('Support & Feedback', 'Support & Feedback'),
  intro: twins(
    'Wir helfen bei Problemen und freuen uns über Wünsche oder Verbesserungsvorschläge.',
    "We're here to help with issues and welcome feature requests or suggestions for improvement.",
  ),
  tour: twins('Kurztour starten', 'Start quick tour'),
  name: twins('Name', 'Name'),
  email: twins('E-Mail', 'Email'),
  subject: twins('Betreff', 'Subject'),
  message: twins('Nachricht', 'Message'),
  attachments: twins('Screenshot & Diagnosebericht', 'Screenshot & diagnostic report'),
  choose: twins('Auswählen', 'Choose'),
  screenshotHint: twins('Optional, PNG/JPG/WebP bis 4 MB.', 'Optional, PNG/JPG/WebP up to 4 MB.'),
  remove: twins('Entfernen', 'Remove'),
  includeReport: twins('Diagnosebericht mitsenden', 'Attach diagnostic report'),
  reportHint: twins(
    'Der Bericht enthält nur technische Statusdaten wie Version, System und Komponenten, aber keine URLs, Mediennamen oder lokalen Dateipfade.',
    'The report holds only technical status data such as version, system and components, but no URLs, media names or local file paths.',
  ),
  send: twins('Anfrage senden', 'Send request'),
  sending: twins('Sende…', 'Sending...'),
  contextText: twins('Diese Angaben werden der Anfrage beigefügt.', 'These details are attached to the request.'),
  version: twins('Version', 'Version'),
  updateStatus: twins('Update-Status', 'Update status'),
} as const;

// Messages of the page and of the back end that can reach the user.
export const SUPPORT_MESSAGES = {
  sendingWithReport: twin('Diagnosebericht wird erstellt und Anfrage gesendet …', 'Creating diagnostic report and sending request...'),
  sent: twin('Supportanfrage wurde gesendet.', 'Support request sent.'),
  missingFields: twin('Bitte Name, E-Mail, Betreff und Nachricht ausfüllen.', 'Please fill in name, email, subject, and message.'),
  badEmail: twin('Bitte gib eine gültige E-Mail-Adresse ein.', 'Please enter a valid email address.'),
  screenshotType: twin('Bitte wähle einen Screenshot als PNG, JPG oder WebP aus.', 'Please choose a screenshot as PNG, JPG, or WebP.'),
  screenshotSize: twin('Der Screenshot ist zu groß. Bitte maximal 4 MB anhängen.', 'The screenshot is too large. Please attach a maximum of 4 MB.'),
  screenshotUnreadable: twin('Der Screenshot konnte nicht gelesen werden.', 'The screenshot could not be read.'),
  unavailable: twin('Supportversand ist in dieser Umgebung nicht verfügbar.', 'Support sending is not available in this environment.'),
  offline: twin(
    'Internetverbindung erforderlich. Bitte stelle eine Internetverbindung her und versuche es erneut.',
    'Internet connection required. Please connect to the internet and try again.',
  ),
  unreachable: twin(
    'Der Server ist momentan nicht erreichbar. Bitte versuche es später erneut.',
    'The server is currently unavailable. Please try again later.',
  ),
} as const;

// The back end's own refusals of a form.
for (const [de, en] of [
  ['Bitte gib deinen Namen ein.', 'Please enter your name.'],
  ['Bitte gib einen Betreff ein.', 'Please enter a subject.'],
  ['Bitte gib eine Nachricht ein.', 'Please enter a message.'],
] as const) {
  twin(de, en);
}
