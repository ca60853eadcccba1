import { describe, expect, it } from 'vitest';
import { cleanValue, folderDisplayName, maintenanceReportText, sizeText } from './format';

describe('display helpers', () => {
  it.each([
    [0, '—'],
    [-5, '—'],
    [Number.NaN, '—'],
    ['12', '—'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [10 * 1024, '10.0 KB'],
    [150 * 1024, '150 KB'],
    [5 * 1024 ** 3, '5.00 GB'],
    [2048 * 1024 ** 4, '2048 TB'],
  ])('size of %j is %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it.each([
    ['', '—'],
    ['   ', '—'],
    ['/home/u/Videos', 'Videos'],
    ['/home/u/Videos/', 'Videos'],
    ['D:\\Media\\Archiv\\', 'Archiv'],
    ['D:\\', 'D:'],
    ['/', '/'],
    ['Videos', 'Videos'],
  ])('folder name of %j is %j', (path, name) => {
    expect(folderDisplayName(path)).toBe(name);
  });

  it.each([
    ['NA - Song Title', 'Song Title'],
    ['n/a-Title', 'Title'],
    ['NA', ''],
    ['NASA Launch', 'NASA Launch'],
    ['National  Anthem', 'National Anthem'],
    ['Clip [würde übersprungen] Teil 2', 'Clip Teil 2'],
    ['Clip [WÜRDE ÜBERSPRUNGEN]', 'Clip'],
    ['Folge [Titel würde übersprungen] 3', 'Folge 3'],
    ['Zeile\tmit\nUmbruch', 'Zeile mit Umbruch'],
    ['  Mehrere \t\n Blanks  ', 'Mehrere Blanks'],
    // Direction controls would draw the title unlike what it is; every one goes, the letters stay.
    ['\u202ERTL zw', 'RTL zw'],
    ['a\u202Ab\u202Bc\u202Cd\u202De', 'abcde'],
    ['\u2066x\u2067y\u2068z\u2069', 'xyz'],
    ['l\u200Er\u200Fa\u061Cm', 'lram'],
    ['NA\u202E - Titel', 'Titel'],
    ['Wo\u0001rt\u007F\u0085', 'Wort'],
    ['שלום עולם', 'שלום עולם'],
    [undefined, ''],
  ])('cleans %j to %j', (value, cleaned) => {
    expect(cleanValue(value)).toBe(cleaned);
  });

  it('changes a text only where a character of it is cleaned', () => {
    // Every character of the basic plane alone, inside a word and at its ends.
    // eslint-disable-next-line no-control-regex -- the controls are what is cleaned
    const controls = /[\u0000-\u0008\u000E-\u001F\u007F-\u009F\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/u;
    const wrong: string[] = [];
    for (let code = 0; code <= 0xffff; code += 1) {
      const c = String.fromCharCode(code);
      const blank = /\s/u.test(c);
      const gone = controls.test(c);
      const expected = (text: string, inside: boolean) => (gone ? text.replace(c, '') : blank ? text.replace(c, inside ? ' ' : '') : text);
      for (const [text, inside] of [
        [`a${c}b`, true],
        [`${c}ab`, false],
        [`ab${c}`, false],
      ] as const) {
        if (cleanValue(text) !== expected(text, inside)) wrong.push(`U+${code.toString(16)} in ${JSON.stringify(text)}`);
      }
    }
    expect(wrong).toEqual([]);
  });

  it('writes the seven-line maintenance report', () => {
    const lines = maintenanceReportText(
      { jobGroups: 2, libraryEntries: 10, favourites: 3, missingEntries: 1, collectionPages: 0, queueWarnings: 4 },
      new Date(2026, 0, 2, 3, 4, 5),
    ).split('\n');
    expect(lines).toHaveLength(7);
    expect(lines[0]).toMatch(/^Bericht 2\.1\.2026, 0?3:04:05$/);
    expect(lines.slice(1)).toEqual(['Queue-Gruppen: 2', 'Bibliothek: 10', 'Favoriten: 3', 'Fehlende Dateien: 1', 'Sammlungsseiten: 0', 'Queue-Hinweise: 4']);
  });
});
