// The start page's library parts: the card that sums up the library folder
// and the three newest files with their pictures. Missing pictures are asked
// for while the start page is shown and no rename is being saved; an answer
// to an older request is dropped.
import { useEffect, useMemo, useRef, useState } from 'react';
import { call, hasMethod } from '../bridge/runtime';
import { useFrameController, useFrameState, useUiField, useLibrarySnapshot, useReadiness } from '../state/FrameContext';
import { pickedLanguage, translate } from '../i18n';
import { Icon } from '../ui/Icon';
import { Pill } from '../ui/Pill';
import { openItem, showItemInFolder } from './libraryActions';
import { type LibraryItem } from './libraryItems';
import { isMissing } from './missingFiles';
import { dateText, qualityOf, thumbnailSource } from './libraryFormat';
import { cleanValue } from '../state/format';
import { listedRootOf } from './libraryStore';
import { acceptedThumbnails, libraryCardState, libraryCounts, recentFiles, requestPath, thumbnailRequest, type LibraryCardState } from './startLibrary';
import './library.css';
import { PathText } from '../ui/PathText';

const TEXTS = {
  de: {
    yourLibrary: 'Deine Bibliothek',
    folder: 'Bibliotheksordner',
    videos: 'Videos',
    audio: 'Audiodateien',
    available: 'Verfügbar',
    loading: 'Bibliothek wird aktualisiert…',
    checking: 'Ordner wird geprüft…',
    unavailable: 'Ordner nicht verfügbar',
    unselected: 'Noch kein Ordner gewählt',
    open: 'Zur Bibliothek',
    recent: 'Zuletzt heruntergeladen',
    empty: 'Hier erscheinen deine heruntergeladenen Videos und Audiodateien.',
    play: 'Abspielen',
    reveal: 'Im Ordner zeigen',
    best: 'beste',
  },
  en: {
    yourLibrary: 'Your library',
    folder: 'Library folder',
    videos: 'Videos',
    audio: 'Audio files',
    available: 'Available',
    loading: 'Updating library…',
    checking: 'Checking folder…',
    unavailable: 'Folder not available',
    unselected: 'No folder selected',
    open: 'Open library',
    recent: 'Recently downloaded',
    empty: 'Your downloaded videos and audio files will appear here.',
    play: 'Play',
    reveal: 'Show in folder',
    best: 'best',
  },
};

const textsFor = (language: string) => (language === 'en' ? TEXTS.en : TEXTS.de);

const STATE_TONE: Record<LibraryCardState, 'warning' | 'success' | 'neutral'> = {
  unselected: 'warning',
  checking: 'neutral',
  unavailable: 'warning',
  loading: 'neutral',
  available: 'success',
};

// One number format per language, made when first shown: a format costs
// milliseconds to make, and the card is drawn again with every listing step.
const countFormats = new Map<string, Intl.NumberFormat>();
function countFormat(language: string): Intl.NumberFormat {
  const locale = language === 'en' ? 'en-US' : 'de-DE';
  let format = countFormats.get(locale);
  if (format === undefined) {
    format = new Intl.NumberFormat(locale);
    countFormats.set(locale, format);
  }
  return format;
}

export function StartLibraryCard() {
  const frame = useFrameController();
  const language = useUiField('language');
  const folder = useUiField('libraryFolder').trim();
  const folderState = useFrameState((s) => s.libraryFolderState.state);
  const componentsChecking = useFrameState((s) => s.componentsChecking);
  const readiness = useReadiness();
  const snapshot = useLibrarySnapshot();
  const t = textsFor(language);
  const state = libraryCardState(folder, folderState, snapshot.busy);
  const counts = libraryCounts(snapshot, listedRootOf(snapshot, folder));
  const number = countFormat(language);
  const unknown = state === 'loading' && counts.files === 0;
  const stateText = { unselected: '', checking: t.checking, unavailable: t.unavailable, loading: t.loading, available: t.available }[state];
  return (
    <section className="card library-card" data-tour-target="library-card" data-testid="start-library-card" {...pickedLanguage}>
      <div className="card-header">
        <h2 className="card-title">{t.yourLibrary}</h2>
        <button type="button" className="link-button" onClick={() => frame.navigate('library', { librarySourceFilter: 'all', globalSearch: '' })}>
          {t.open}
        </button>
      </div>
      <div className="card-kicker">{t.folder}</div>
      {folder ? <PathText as="p" path={folder} title={folder} /> : <p className="card-text">{t.unselected}</p>}
      {state !== 'unselected' && <Pill tone={STATE_TONE[state]}>{stateText}</Pill>}
      <dl className="status-rows">
        <div className="status-row">
          <dt>{t.videos}</dt>
          <dd data-no-i18n>{unknown ? '—' : number.format(counts.videos)}</dd>
        </div>
        <div className="status-row">
          <dt>{t.audio}</dt>
          <dd data-no-i18n>{unknown ? '—' : number.format(counts.audio)}</dd>
        </div>
      </dl>
      {readiness.missingTools + readiness.invalidTools > 0 && !componentsChecking && (
        <div className="start-library-warning" role="note">
          <strong>{translate(readiness.headline, language)}</strong>
          <p className="card-text">{translate(readiness.sentence, language)}</p>
        </div>
      )}
    </section>
  );
}

/** Pictures for the recent files, keyed by request path, valid only for the current request. */
function useDashboardThumbnails(folder: string, recent: readonly LibraryItem[], paused: boolean) {
  const request = thumbnailRequest(folder, recent);
  const key = request?.key ?? '';
  const [answer, setAnswer] = useState<{ key: string; pictures: Map<string, string> }>({ key: '', pictures: new Map() });
  useEffect(() => {
    if (!request || paused || !hasMethod('ReadDashboardThumbnails')) return;
    let current = true;
    call('ReadDashboardThumbnails', request.folder, request.paths).then(
      (result) => {
        if (current) setAnswer({ key: request.key, pictures: acceptedThumbnails(request, result) });
      },
      () => {},
    );
    return () => {
      current = false;
    };
    // The key stands for the request's folder and paths.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, paused]);
  return answer.key === key ? answer.pictures : new Map<string, string>();
}

// While a listing runs, its files reach the page as they are read, and the
// newest of a part are not the library's newest: the list stays the one of
// the last complete listing until the running one ends. Its entries are
// taken as the list holds them now, so a rename or a deletion meanwhile
// shows at once. Drawn first while a listing runs, it starts from the list
// as it is.
function useSettledRecentFiles(items: readonly LibraryItem[], busy: boolean): readonly LibraryItem[] {
  const settled = useRef<readonly LibraryItem[] | null>(null);
  const recent = useMemo(() => {
    if (!busy || settled.current === null) return recentFiles(items);
    const wanted = new Set(settled.current.map((item) => item.id));
    const current = new Map<string, LibraryItem>();
    for (const item of items) if (wanted.has(item.id) && !isMissing(item)) current.set(item.id, item);
    return settled.current.flatMap((item) => current.get(item.id) ?? []);
  }, [busy, items]);
  settled.current = recent;
  return recent;
}

export function RecentDownloads() {
  const frame = useFrameController();
  const language = useUiField('language');
  const libraryFolder = useUiField('libraryFolder');
  const snapshot = useLibrarySnapshot();
  const t = textsFor(language);
  const recent = useSettledRecentFiles(snapshot.items, snapshot.busy);
  const pictures = useDashboardThumbnails(listedRootOf(snapshot, libraryFolder), recent, snapshot.renameSaving);
  return (
    <section className="card recent-card" data-testid="recent-downloads" {...pickedLanguage}>
      <div className="card-header">
        <h2 className="card-title">{t.recent}</h2>
        <button type="button" className="link-button" onClick={() => frame.navigate('library', { librarySourceFilter: 'all', globalSearch: '' })}>
          {t.open}
        </button>
      </div>
      {recent.length === 0 ? (
        <p className="card-text">{t.empty}</p>
      ) : (
        <ul className="recent-list">
          {recent.map((item) => {
            const picture = pictures.get(requestPath(item.path)) || thumbnailSource(item);
            const quality = qualityOf(item);
            const meta = [item.type, quality === 'beste' ? t.best : quality, dateText(item.addedAt, language)].filter((p) => p && p !== '—');
            return (
              <li key={item.id} className="recent-item" data-path={item.path}>
                <span className="recent-thumb" aria-hidden="true">
                  {picture ? <img src={picture} alt="" loading="lazy" /> : <Icon name={item.type === 'Audio' ? 'music' : 'play'} size={22} />}
                </span>
                <span className="recent-text">
                  <span className="recent-name" data-no-i18n title={cleanValue(item.localName)}>
                    {cleanValue(item.localName)}
                  </span>
                  <span className="recent-meta" data-no-i18n>
                    {meta.join(' · ')}
                  </span>
                </span>
                <span className="recent-actions">
                  <button type="button" className="button" onClick={() => void openItem(item).then(frame.showStatus)}>
                    {t.play}
                  </button>
                  <button type="button" className="button" onClick={() => void showItemInFolder(item).then(frame.showStatus)}>
                    {t.reveal}
                  </button>
                </span>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
