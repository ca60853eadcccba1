// The quick tour carries its own German and English texts; the page's
// text translation leaves it alone.
import type { LanguageCode } from '../state/uiState';

export interface TourTexts {
  progress(step: number, total: number): string;
  skip: string;
  back: string;
  next: string;
  finish: string;
  chooseFolder: string;
  changeFolder: string;
  folderLabel: string;
  choosing: string;
  canceled: string;
  folderError: string;
  /** Why the primary button waits on step 1. */
  needFolder: string;
  steps: ReadonlyArray<{ heading: string; text: string }>;
}

const DE: TourTexts = {
  progress: (step, total) => `Schritt ${step} von ${total}`,
  skip: 'Überspringen',
  back: 'Zurück',
  next: 'Weiter',
  finish: 'Tour abschließen',
  chooseFolder: 'Ordner wählen',
  changeFolder: 'Ordner ändern',
  folderLabel: 'Dein Bibliotheksordner',
  choosing: 'Ordnerauswahl läuft …',
  canceled: 'Auswahl abgebrochen.',
  folderError: 'Der Bibliotheksordner konnte nicht eingerichtet werden. Versuche es erneut.',
  needFolder: 'Wähle zuerst deinen Bibliotheksordner, dann geht es weiter.',
  steps: [
    {
      heading: 'Bibliotheksordner festlegen',
      text: 'Wähle den Ordner für deine heruntergeladenen Videos und Audiodateien. KAVRIN zeigt die Medien aus diesem Ordner in deiner Bibliothek an.',
    },
    {
      heading: 'Schnelldownload',
      text: 'Füge einen Link ein, wähle Video oder Audio und klicke auf „Mit Vorlage laden“. Die gewählte Vorlage legt Format, Qualität und Zielordner fest.',
    },
    {
      heading: 'Details anpassen',
      text: 'Mit „Details anpassen“ öffnest du denselben Link im Tab „Herunterladen“. Dort kannst du die Auflösung oder den Zielordner für diesen Download ändern.',
    },
    {
      heading: 'Warteschleife und Bibliothek',
      text: 'In der Warteschleife siehst du den Fortschritt deiner Downloads. Fertige Videos und Audiodateien findest du in der Bibliothek.',
    },
  ],
};

const EN: TourTexts = {
  progress: (step, total) => `Step ${step} of ${total}`,
  skip: 'Skip',
  back: 'Back',
  next: 'Next',
  finish: 'Finish tour',
  chooseFolder: 'Choose folder',
  changeFolder: 'Change folder',
  folderLabel: 'Your library folder',
  choosing: 'Choosing a folder…',
  canceled: 'Folder selection canceled.',
  folderError: 'The library folder could not be set up. Please try again.',
  needFolder: 'Choose your library folder first to continue.',
  steps: [
    {
      heading: 'Set your library folder',
      text: 'Choose a folder for your downloaded videos and audio files. KAVRIN shows media from this folder in your library.',
    },
    {
      heading: 'Quick download',
      text: 'Paste a link, choose Video or Audio and select “Download with preset”. The selected preset sets the format, quality and destination folder.',
    },
    {
      heading: 'Adjust details',
      text: 'Select “Adjust details” to open the same link in the Download tab. There you can change the resolution or destination folder for this download.',
    },
    {
      heading: 'Queue and Library',
      text: 'Track download progress in the Queue. You can find your finished videos and audio files in the Library.',
    },
  ],
};

export function tourTexts(language: LanguageCode | string): TourTexts {
  return language === 'en' ? EN : DE;
}
