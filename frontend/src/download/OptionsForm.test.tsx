// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { defaultFormatOffer } from '../analysis/analyzedMedia';
import { builtInPresets, type Preset } from '../state/presets';
import { defaultUiState, type UiState } from '../state/uiState';
import { OptionsForm, type OptionsBinding } from './OptionsForm';
import { draftOptions, uiOptions } from './optionsBindings';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const noop = () => {};
const preset = (patch: Partial<Preset>): Preset => ({ ...builtInPresets('darwin')[0], ...patch });
const ui = (patch: Partial<UiState>): UiState => ({ ...defaultUiState('darwin', 'de'), ...patch });

// Each side's adapter over a state with the given mode and video format,
// recording what it writes back.
function sides(audio: boolean, videoFormat: string) {
  const writes: Record<string, unknown> = {};
  const record = (patch: object) => Object.assign(writes, patch);
  const onPage = uiOptions(ui({ isAudioMode: audio, videoFormat }), {
    offer: defaultFormatOffer(),
    platform: 'darwin',
    set: record,
    modeChosen: noop,
    chooseFolder: noop,
  });
  const inPreset = draftOptions(preset({ mode: audio ? 'audio' : 'video', videoFormat }), {
    platform: 'darwin',
    language: 'de',
    edit: record,
    chooseFolder: noop,
  });
  return { writes, onPage, inPreset };
}

let root: Root | undefined;
afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  document.body.innerHTML = '';
});

function render(options: OptionsBinding): string {
  const host = document.createElement('div');
  document.body.append(host);
  act(() => {
    root = createRoot(host);
    root.render(<OptionsForm id="t" options={options} inlineRules />);
  });
  return host.textContent ?? '';
}

describe('the options form', () => {
  // The older-device MP4 option is one rule for the download and a preset:
  // video mode, and MP4 or no format named.
  it.each([
    [false, 'mp4', true],
    [false, '', true],
    [false, 'mkv', false],
    [true, 'mp4', false],
  ])('on macOS, audio %s with video format "%s" shows the older-device option: %s', (audio, format, shown) => {
    const { onPage, inPreset } = sides(audio, format);
    for (const options of [onPage, inPreset]) {
      expect(render(options).includes('MP4 auch für ältere Macs optimieren')).toBe(shown);
      act(() => root?.unmount());
    }
  });

  // A field changed in the form lands in the matching field of each side's state.
  it.each<[string, boolean, (o: OptionsBinding) => void, Partial<UiState>, Partial<Preset>]>([
    ['format in video mode', false, (o) => o.setFormat('mkv'), { videoFormat: 'mkv' }, { videoFormat: 'mkv' }],
    ['format in audio mode', true, (o) => o.setFormat('opus'), { audioFormat: 'opus' }, { audioFormat: 'opus' }],
    ['quality in video mode', false, (o) => o.setQuality('720p'), { videoQuality: '720p' }, { videoQuality: '720p' }],
    ['quality in audio mode', true, (o) => o.setQuality('128K'), { audioQuality: '128K' }, { audioQuality: '128K' }],
    ['older-device option', false, (o) => o.setOlderMac(false), { mp4OlderMacCompatibility: false }, { mp4OlderMacCompatibility: false }],
    ['folder', false, (o) => o.setFolder('/m'), { targetFolder: '/m' }, { folder: '/m' }],
    [
      'special characters',
      false,
      (o) => o.setNameFlag('filenameCompatibilityFilter', true),
      { filenameCompatibilityFilter: true },
      { filenameCompatibilityFilter: true },
    ],
    ['playlist order', false, (o) => o.setPlaylistOrder(true), { playlistOrderNumbering: true }, { playlistOrderNumbering: true }],
    ['conflict rule', false, (o) => o.setConflict('skip'), { selectedConflictRule: 'skip' }, { conflict: 'skip' }],
    ['folder rule', false, (o) => o.setFolderRule('type'), { selectedFolderRule: 'type' }, { folderRule: 'type' }],
  ])('writes the %s to the page and to the preset', (_name, audio, change, onPage, inPreset) => {
    for (const [side, expected] of [
      ['onPage', onPage],
      ['inPreset', inPreset],
    ] as const) {
      const made = sides(audio, 'mp4');
      change(made[side]);
      expect(made.writes).toEqual(expected);
    }
  });
});
