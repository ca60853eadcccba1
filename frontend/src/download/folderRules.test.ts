import { describe, expect, it } from 'vitest';
import { cleanFolderSegment, compatibilityText, jobFolder, type JobFolderInput } from './folderRules';

describe('the folder segment cleaners', () => {
  it.each([
    ['Film: Teil 1', false, 'Film - Teil 1'],
    ['a/b\\c|d?e*f"g<h>i', false, 'a-b-c-d-e-f-g-h-i'],
    ['  ..Name..  ', false, 'Name'],
    ['AUX', false, 'AUX_'],
    ['nul.txt', false, 'nul_.txt'],
    ['com¹', false, 'com¹_'],
    ['Console', false, 'Console'],
    ['🎵🎶', true, 'Playlist'],
    ['Beyoncé – “Live” 🎤', true, "Beyoncé - 'Live'"],
    ['Tab\tund\u0007Steuer', false, 'Tab und Steuer'],
    ['\u202ERTL zw\u2066\u200F', false, 'RTL zw'],
    ['\u202E\u2067', false, 'Playlist'],
  ])('%j (compatibility %s) gives %j', (value, compatibility, expected) => {
    expect(cleanFolderSegment(value, 'Playlist', compatibility)).toBe(expected);
  });

  it('cleans the fallback with blanks for refused characters and ends at "Unbenannt"', () => {
    expect(cleanFolderSegment('???', 'Quelle/Neu')).toBe('Quelle Neu');
    expect(cleanFolderSegment('', '')).toBe('Unbenannt');
  });

  it('reduces text to letters, numbers and plain punctuation', () => {
    expect(compatibilityText('Ä\u200Db\uFE0F – c: d <e> _x_ ')).toBe('Äb - c - d e _x');
    expect(compatibilityText('A\u0301')).toBe('Á');
  });
});

describe('the folder of a job', () => {
  const base: JobFolderInput = {
    targetFolder: '/Volumes/Media/',
    libraryFolder: '/lib',
    rule: 'playlist',
    isPlaylist: false,
    playlistTitle: '',
    source: 'example.org',
    audio: true,
    language: 'de',
    compatibility: true,
  };

  it.each<[string, Partial<JobFolderInput>, string]>([
    ['a single item in German', {}, '/Volumes/Media/Einzeltitel/Audio'],
    ['a single item in English', { language: 'en' }, '/Volumes/Media/Single titles/Audio'],
    ['a playlist titled AUX', { isPlaylist: true, playlistTitle: 'AUX', audio: false }, '/Volumes/Media/AUX_/Video'],
    ['a playlist of emoji only', { isPlaylist: true, playlistTitle: '🎉🎉' }, '/Volumes/Media/Playlist/Audio'],
    ['by type', { rule: 'type' }, '/Volumes/Media/Audio'],
    ['by source', { rule: 'source', source: 'ard.de: Mediathek' }, '/Volumes/Media/ard.de - Mediathek/Audio'],
    ['by source without one, in English', { rule: 'source', source: '', language: 'en' }, '/Volumes/Media/Source/Audio'],
    ['the library folder without a target', { targetFolder: '  ', rule: 'type' }, '/lib/Audio'],
    ['backslashes', { targetFolder: 'C:\\Media\\', rule: 'type' }, 'C:/Media/Audio'],
    ['no folder at all', { targetFolder: '', libraryFolder: '' }, ''],
  ])('%s', (_, change, expected) => {
    expect(jobFolder({ ...base, ...change })).toBe(expected);
  });
});
