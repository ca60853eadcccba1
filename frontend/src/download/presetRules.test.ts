import { describe, expect, it } from 'vitest';
import { builtInPresets, type Preset } from '../state/presets';
import { defaultUiState } from '../state/uiState';
import { presetSignature } from '../quickload/quickload';
import {
  duplicatePreset,
  editDraft,
  normalizePreset,
  normalizePresets,
  presetFingerprint,
  presetFromSettings,
  presetSettings,
  presetSummary,
  savedPresets,
  withDefault,
  type PresetContext,
} from './presetRules';

const linux: PresetContext = { platform: 'linux', libraryFolder: '', targetFolder: '' };
const builtIns = () => normalizePresets(builtInPresets('linux'), linux);

describe('normalising one preset', () => {
  it.each<[string, Record<string, unknown>, Partial<Preset>]>([
    ['p2 with "best" audio keeps 320K', { id: 'p2', audioQuality: 'best' }, { audioQuality: '320K' }],
    ['an empty p2 audio quality', { id: 'p2', audioQuality: '' }, { audioQuality: '320K' }],
    [
      'artist from the pattern, no custom pattern',
      { id: 'x', pattern: '{artist} - {title}' },
      { filenameArtist: true, filenameQuality: false, filenameCustomPattern: false, pattern: '{artist} - {title}' },
    ],
    ['a custom pattern', { id: 'x', pattern: '{title} [{date}]' }, { filenameCustomPattern: true, pattern: '{title} [{date}]' }],
    ['an older p1 pattern', { id: 'p1', pattern: '{source}/{title} - {quality}' }, { pattern: '{title} - {quality}' }],
    ['an older p3 pattern', { id: 'p3', pattern: '{source}/{title}', mode: 'audio' }, { pattern: '{title}', profile: 'audio' }],
    [
      'the older p2 collection preset',
      { id: 'p2', name: 'Nur neue Sammlung', scope: 'Batch', pattern: '{playlist}/{index} - {title} - {quality}', folderRule: 'source', batchRule: 'new-only' },
      { name: 'Standard Video / Audio', scope: 'single', pattern: '{title} - {quality}', folderRule: 'playlist', batchRule: 'all' },
    ],
    ['p2 by source', { id: 'p2', folderRule: 'source' }, { folderRule: 'playlist' }],
    // Earlier pages stored the scope by its German word.
    ['an older collection scope', { id: 'x', scope: 'Batch' }, { scope: 'batch' }],
    ['an older single scope', { id: 'x', scope: 'Einzelinhalt' }, { scope: 'single' }],
    ['a scope by its id', { id: 'x', scope: 'batch' }, { scope: 'batch' }],
    ['an unknown scope', { id: 'x', scope: 'Sammlung' }, { scope: 'single' }],
    ['an unknown folder rule', { id: 'x', folderRule: 'date' }, { folderRule: 'playlist' }],
    ['a WebM video format', { id: 'x', videoFormat: ' WEBM' }, { videoFormat: 'mkv' }],
    ['empty qualities in audio mode', { id: 'x', mode: 'audio' }, { videoQuality: 'best', audioQuality: 'best', audioFormat: 'mp3', profile: 'audio' }],
    ['empty qualities in video mode', { id: 'x', profile: 'audio' }, { videoQuality: '1080p', profile: 'standard' }],
    [
      'older audio-only flags in audio mode',
      { id: 'x', mode: 'audio', pattern: '{title}', audioFilenameArtist: true, audioFilenameQuality: false, audioCompatibilityFilter: true },
      { filenameArtist: true, filenameQuality: false, filenameCompatibilityFilter: true, pattern: '{artist} - {title}' },
    ],
    ['a drive-letter folder where there are none', { id: 'x', folder: 'D:\\Media\\Audio' }, { folder: '' }],
    ['a missing playlist-order flag', { id: 'x' }, { playlistOrderNumbering: false }],
  ])('%s', (_, raw, expected) => {
    expect(normalizePreset(raw, 'linux')).toMatchObject(expected);
  });

  it('drops the older audio-only flags and gives the Mac option only on macOS', () => {
    const preset = normalizePreset({ id: 'x', audioFilenameArtist: true }, 'linux') as unknown as Record<string, unknown>;
    expect('audioFilenameArtist' in preset).toBe(false);
    expect('mp4OlderMacCompatibility' in preset).toBe(false);
    expect(normalizePreset({ id: 'x' }, 'darwin').mp4OlderMacCompatibility).toBe(true);
    expect(normalizePreset({ id: 'x', mp4OlderMacCompatibility: false }, 'darwin').mp4OlderMacCompatibility).toBe(false);
  });
});

describe('the default preset and the library folder', () => {
  it('keeps exactly one default, preferring the selected preset, and only it follows the library folder', () => {
    const list = builtIns().map((p) => ({ ...p, isDefault: true, followLibraryFolder: true }));
    const normalized = normalizePresets(list, { ...linux, libraryFolder: '/lib', preferredId: 'p3' });
    expect(normalized.map((p) => [p.id, p.isDefault, p.followLibraryFolder, p.folder])).toEqual([
      ['p1', false, false, ''],
      ['p2', false, false, ''],
      ['p3', true, true, '/lib'],
    ]);
  });

  it.each<[string, string | undefined, string]>([
    ['the selected preset', 'p3', 'p3'],
    ['"p2" without a selection', undefined, 'p2'],
    ['"p2" for an unknown selection', 'gone', 'p2'],
  ])('makes %s the default when none is, and lets it follow', (_, preferredId, expected) => {
    const list = builtIns().map((p) => ({ ...p, isDefault: false, followLibraryFolder: false }));
    const normalized = normalizePresets(list, { ...linux, libraryFolder: '/lib', preferredId });
    const chosen = normalized.find((p) => p.isDefault)!;
    expect([chosen.id, chosen.followLibraryFolder, chosen.folder]).toEqual([expected, true, '/lib']);
  });

  it('lets a default without a stored follow flag follow only where its folder allows it', () => {
    const stored = (folder: string) => [{ id: 'a', isDefault: true, folder }];
    const follows = (folder: string, library: string, target = '') =>
      normalizePresets(stored(folder), { ...linux, libraryFolder: library, targetFolder: target })[0].followLibraryFolder;
    expect([follows('', '/lib'), follows('/lib', '/lib'), follows('/t', '/lib', '/t'), follows('/x', ''), follows('/x', '/lib')]).toEqual([
      true,
      true,
      true,
      true,
      false,
    ]);
  });

  it('makes the default follow when the user just made it the default', () => {
    const list = withDefault(builtIns(), 'p1');
    const normalized = normalizePresets(list, { ...linux, libraryFolder: '/lib', madeDefaultId: 'p1' });
    expect(normalized.find((p) => p.id === 'p1')).toMatchObject({ isDefault: true, followLibraryFolder: true, folder: '/lib' });
  });

  it('drops entries that are not presets or repeat an id, and falls back to the built-in presets', () => {
    expect(normalizePresets([{ id: 'a' }, 'x', null, { id: 'a', name: 'twice' }, { name: 'no id' }], linux).map((p) => p.id)).toEqual(['a']);
    expect(normalizePresets([], linux).map((p) => p.id)).toEqual(['p1', 'p2', 'p3']);
    expect(normalizePresets('garbage', linux).map((p) => p.id)).toEqual(['p1', 'p2', 'p3']);
  });
});

describe('presets and the download settings', () => {
  const ui = { ...defaultUiState('linux', 'de'), libraryFolder: '/lib', targetFolder: '/target' };

  it('applies a following default preset with the library folder, and a mode given by the quick download', () => {
    const [, p2, p3] = normalizePresets(builtInPresets('linux'), { ...linux, libraryFolder: '/lib' });
    expect(presetSettings(p2, ui, 'linux')).toMatchObject({
      selectedPresetId: 'p2',
      isAudioMode: false,
      targetFolder: '/lib',
      videoQuality: '1080p',
      audioQuality: '320K',
      selectedConflictRule: 'skip',
      filenameCompatibilityFilter: true,
    });
    expect(presetSettings(p3, ui, 'linux')).toMatchObject({ isAudioMode: true, targetFolder: '/target', selectedFolderRule: 'type' });
    expect(presetSettings(p2, ui, 'linux', 'audio')).toMatchObject({ isAudioMode: true, selectedProfile: 'audio' });
    expect('mp4OlderMacCompatibility' in presetSettings(p2, ui, 'linux')).toBe(false);
  });

  // Following the library folder moves the download's folder, so it counts.
  it.each<[string, Partial<Preset>, boolean]>([
    ['a new name and default', { name: 'Umbenannt', isDefault: true }, false],
    ['another quality', { videoQuality: '720p' }, true],
    ['following the library folder', { followLibraryFolder: true }, true],
  ])('changes the fingerprint and quick download signature with %s: %s', (_what, change, changed) => {
    const [p1] = builtIns();
    expect(presetFingerprint({ ...p1, ...change }) !== presetFingerprint(p1)).toBe(changed);
    expect(presetSignature({ ...p1, ...change }) !== presetSignature(p1)).toBe(changed);
  });

  // The analysis decides whether the link is a collection, never a word in it.
  it.each([
    ['an analysed collection', 'https://example.org/reihe/x', { isPlaylist: true }, 'batch', 'new-only'],
    ['an analysed single title whose link says "sammlung"', 'https://www.ardmediathek.de/sammlung/x', { isPlaylist: false }, 'single', 'all'],
    ['a link not analysed', 'https://www.ardmediathek.de/sammlung/x', null, 'single', 'all'],
  ])('makes a new preset from the settings and %s', (_what, downloadUrl, analysed, scope, batchRule) => {
    const made = presetFromSettings({ ...ui, isAudioMode: true, downloadUrl }, builtIns(), 'linux', 1700000000000, analysed);
    expect(made).toMatchObject({ scope, batchRule });
  });

  // The preset and the settings share one field list: a preset made from
  // the settings gives them back unchanged.
  it.each(['linux', 'darwin'] as const)('gives back the settings a new preset was made from on %s', (platform) => {
    const settings = {
      ...ui,
      isAudioMode: false,
      pattern: '{title} [{date}]',
      selectedConflictRule: 'number' as const,
      selectedFolderRule: 'type' as const,
      videoFormat: 'mkv',
      videoQuality: '720p',
      audioFormat: 'opus',
      audioQuality: '160K',
      mp4OlderMacCompatibility: false,
      filenameArtist: true,
      filenameQuality: false,
      filenameCompatibilityFilter: true,
      filenameCustomPattern: true,
      playlistOrderNumbering: true,
    };
    const made = presetFromSettings(settings, builtIns(), platform, 1700000000000, null);
    const back = presetSettings(made, settings, platform) as Record<string, unknown>;
    for (const [key, value] of Object.entries(back)) {
      if (key !== 'selectedPresetId') expect([key, value]).toEqual([key, (settings as Record<string, unknown>)[key]]);
    }
    expect('mp4OlderMacCompatibility' in back).toBe(platform === 'darwin');
  });

  it('makes a new preset from the settings', () => {
    const made = presetFromSettings({ ...ui, isAudioMode: true }, builtIns(), 'linux', 1700000000000, { isPlaylist: true });
    expect(made).toMatchObject({
      id: 'p1700000000000',
      name: 'Vorlage 4',
      scope: 'batch',
      batchRule: 'new-only',
      mode: 'audio',
      profile: 'audio',
      folder: '/target',
      isDefault: false,
      followLibraryFolder: false,
    });
  });

  it('duplicates in front, not default, and saves a draft under its id keeping the default flag', () => {
    const list = builtIns();
    const made = duplicatePreset(list, 'p2', 5)!;
    expect(made.presets.map((p) => p.id)).toEqual(['p5', 'p1', 'p2', 'p3']);
    expect(made.copy).toMatchObject({ name: 'Standard Video / Audio Kopie', isDefault: false, followLibraryFolder: false });
    const saved = savedPresets(list, { ...list[1], name: 'Mein Standard', isDefault: false, videoQuality: '720p' });
    expect(saved[1]).toMatchObject({ id: 'p2', name: 'Mein Standard', isDefault: true, videoQuality: '720p' });
  });

  it('summarises a preset', () => {
    const [p1, , p3] = builtIns();
    expect([presetSummary(p1, 'de'), presetSummary(p3, 'en')]).toEqual([
      'MP4 · 1080p · Nummerierung bei Konflikten',
      'MP3 · best · Nummerierung bei Konflikten',
    ]);
  });
});

describe('editing a draft', () => {
  const ctx = { platform: 'linux' as const, libraryFolder: '/lib' };
  const [p1, p2] = builtIns();

  it.each<[string, Preset, Partial<Preset>, Partial<Preset>]>([
    ['typing a pattern', p1, { pattern: '{artist} [{date}]' }, { filenameCustomPattern: true, filenameArtist: true, filenameQuality: false }],
    [
      'toggling quality with a custom pattern',
      { ...p1, filenameCustomPattern: true, pattern: '{title} - {quality} [{date}]' },
      { filenameQuality: false },
      { pattern: '{title} [{date}]' },
    ],
    ['switching to audio', p1, { mode: 'audio' }, { profile: 'audio', audioFormat: 'mp3' }],
    ['following on a preset that is not the default', p1, { followLibraryFolder: true }, { followLibraryFolder: false }],
    [
      'following on the default',
      { ...p2, followLibraryFolder: false, folder: '/x' },
      { followLibraryFolder: true },
      { followLibraryFolder: true, folder: '/lib' },
    ],
    ['another folder typed into the default', p2, { folder: '/elsewhere' }, { followLibraryFolder: false, folder: '/elsewhere' }],
  ])('%s', (_, draft, patch, expected) => {
    expect(editDraft(draft, patch, ctx)).toMatchObject(expected);
  });
});
