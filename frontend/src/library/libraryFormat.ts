// The display texts of library items: names, subtitles, facts, the
// picture's address and the search text.
import { cleanValue, sizeText } from '../state/format';
import { type LibraryItem } from './libraryItems';
import { isMissing } from './missingFiles';
import { pick, twins } from '../i18n';

// Shown where the data is not translated (a file's facts), so it picks its own language.
const NOT_FOUND = twins('Nicht gefunden', 'Not found');

/** The episode label of an item: its own, else from season and episode numbers. */
export function episodeLabelOf(item: LibraryItem): string {
  const own = cleanValue(item.episodeLabel);
  if (own !== '') return own;
  const pad = (n: number) => String(n).padStart(2, '0');
  if (item.seasonNumber > 0) return `S${pad(item.seasonNumber)}E${pad(item.episodeNumber)}`;
  if (item.episodeNumber > 0) return `E${pad(item.episodeNumber)}`;
  return '';
}

export function libraryItemDisplayName(item: LibraryItem): string {
  const name = cleanValue(item.localName);
  if (item.isPlaylistContainer) return name;
  const label = episodeLabelOf(item);
  return label !== '' && !name.toUpperCase().includes(label.toUpperCase()) ? `${label} · ${name}` : name;
}

/** "1 Eintrag", "3 Einträge"; in English "1 entry", "3 entries". */
function entryCount(n: number, language: string): string {
  if (language === 'en') return `${n} ${n === 1 ? 'entry' : 'entries'}`;
  return `${n} ${n === 1 ? 'Eintrag' : 'Einträge'}`;
}

/** The subtitle in German; the English twin comes from `language`. */
export function libraryItemSubtitle(item: LibraryItem, language: string = 'de'): string {
  const en = language === 'en';
  const tr = (text: string) =>
    !en ? text : text === 'Einzeltitel' ? 'Single title' : text === 'Lokale Datei' ? 'Local file' : text === 'Lokale Vorschau' ? 'Local preview' : text;
  if (item.isPlaylistContainer) {
    const count = entryCount(item.itemCount ?? item.playlistItems?.length ?? 0, language);
    const extra = item.source || item.category;
    return extra ? `${count} · ${tr(extra)}` : count;
  }
  if (item.playlist) return `Playlist · ${item.playlist}`;
  return [item.category, item.source]
    .filter((t) => t)
    .map(tr)
    .join(' · ');
}

export function durationText(seconds: number): string {
  if (!(seconds > 0)) return '—';
  const total = Math.round(seconds);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const pad = (n: number) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${pad(m)}:${pad(s)}` : `${m}:${pad(s)}`;
}

const VIDEO_QUALITY = /(2160|1440|1080|720|480|360|240|144)p(?:50|60)?/;
const AUDIO_QUALITY = /(?:^|[^0-9])(320|256|224|192|160|128|96|64)\s*k(?:bps)?(?:[^0-9]|$)/;

export function qualityOf(item: LibraryItem): string {
  if (item.isPlaylistContainer) return 'Sammlung';
  let quality = item.quality;
  if (quality === '') {
    const name = item.localName.toLowerCase();
    if (item.type === 'Audio') {
      const m = AUDIO_QUALITY.exec(name);
      quality = m ? `${m[1]}K` : '';
    } else {
      const m = VIDEO_QUALITY.exec(name);
      quality = m ? m[0] : '';
    }
  }
  return quality === 'best' ? 'beste' : quality;
}

// Made on first use, like the collators: the page's start does not need it.
let englishDate: Intl.DateTimeFormat | undefined;

/** The day of a stored time in the page's language ("14.12.2026", "Dec 14, 2026"); "—" when empty. */
export function dateText(text: string, language: string = 'de'): string {
  if (text === '') return '—';
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(text);
  if (!m) return text;
  if (language !== 'en') return `${m[3]}.${m[2]}.${m[1]}`;
  const day = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  englishDate ??= new Intl.DateTimeFormat('en-US', { day: 'numeric', month: 'short', year: 'numeric', timeZone: 'UTC' });
  return Number.isNaN(day.getTime()) ? text : englishDate.format(day);
}

export interface LibraryItemFacts {
  duration: string;
  size: string;
  quality: string;
  date: string;
}

/** The facts in German; the English twin of the entry count comes from `language`. */
export function libraryItemFacts(item: LibraryItem, language: string = 'de'): LibraryItemFacts {
  let duration = durationText(item.durationSeconds);
  if (item.isPlaylistContainer) duration = `${duration} · ${entryCount(item.itemCount ?? 0, language)}`;
  return {
    duration,
    size: isMissing(item) ? pick(NOT_FOUND, language) : sizeText(item.sizeBytes),
    quality: qualityOf(item),
    date: dateText(item.addedAt, language),
  };
}

/**
 * The picture of an item: an http(s) link as it is; a picture of the library
 * by reference, at the window's own address that answers its small preview
 * (only inside the listed library folder). The version makes a changed
 * picture a new address.
 */
export function thumbnailSource(item: Pick<LibraryItem, 'thumbnailPath' | 'thumbnailSignature'>): string {
  const path = item.thumbnailPath;
  if (!path) return '';
  if (/^https?:\/\//i.test(path)) return path;
  return `/library-picture?path=${encodeURIComponent(path)}&v=${encodeURIComponent(item.thumbnailSignature)}`;
}

function ownSearchText(item: LibraryItem): string {
  return [
    item.localName,
    item.title,
    item.artist,
    item.album,
    item.albumArtist,
    item.genre,
    item.year,
    item.source,
    item.provider,
    item.series,
    item.season,
    item.episode,
    item.episodeLabel,
    item.category,
    item.playlist,
    item.type,
    item.tags.join(' '),
    item.note,
    item.meta,
  ].join(' ');
}

// An item is a value the listing replaces whole when anything of it
// changes, so its text is made once and not again for every typed key.
// A file's own text serves its playlist's container too.
const searchTexts = new WeakMap<LibraryItem, string>();
const ownSearchTexts = new WeakMap<LibraryItem, string>();

function ownText(item: LibraryItem): string {
  let text = ownSearchTexts.get(item);
  if (text === undefined) {
    text = ownSearchText(item);
    ownSearchTexts.set(item, text);
  }
  return text;
}

export function searchText(item: LibraryItem): string {
  let text = searchTexts.get(item);
  if (text === undefined) {
    const own = ownText(item);
    const children = item.playlistItems?.map(ownText).join(' ') ?? '';
    text = `${own} ${children}`.toLowerCase();
    searchTexts.set(item, text);
  }
  return text;
}
