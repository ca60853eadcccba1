// The download options form that the download page and the preset editor
// both show: mode, format, quality, the older-device MP4 option, folder,
// the file name's flags, the playlist order, and the conflict and folder
// rules. Which field shows when is decided here once; each side hands in an
// adapter of its own state (the page's UI state, a preset draft) and its
// extras through the slots.
import type { ReactNode } from 'react';
import type { Platform } from '../state/platform';
import { FolderField } from './FolderField';
import {
  AUDIO_FORMATS,
  ConflictRuleField,
  FolderRuleField,
  FormatField,
  ModeField,
  NameFlagFields,
  OlderMacField,
  PlaylistOrderField,
  QualityField,
  VIDEO_FORMATS,
  type ConflictRule,
  type FolderRule,
  type NameFlag,
} from './OptionFields';
import { olderMacOptionApplies } from './requestFields';

/** One side's options as the form reads and changes them. */
export interface OptionsBinding {
  audio: boolean;
  /** The source gives only audio, or only video: the other mode is disabled. */
  audioOnly?: boolean;
  videoOnly?: boolean;
  setAudio: (audio: boolean) => void;
  format: string;
  setFormat: (format: string) => void;
  qualities: readonly string[];
  quality: string;
  qualityLabel: (quality: string) => string;
  setQuality: (quality: string) => void;
  /** Whether the window's platform offers the older-device MP4 option at all. */
  platform: Platform;
  olderMac: boolean;
  setOlderMac: (on: boolean) => void;
  folder: string;
  setFolder: (folder: string) => void;
  chooseFolder: () => void;
  nameFlags: Record<NameFlag, boolean>;
  setNameFlag: (flag: NameFlag, on: boolean) => void;
  playlistOrder: boolean;
  setPlaylistOrder: (on: boolean) => void;
  conflict: ConflictRule;
  setConflict: (rule: ConflictRule) => void;
  folderRule: FolderRule;
  setFolderRule: (rule: FolderRule) => void;
}

export interface OptionsFormProps {
  id: string;
  options: OptionsBinding;
  /** Fields in front of the mode (the preset's name). */
  lead?: ReactNode;
  /** Hints under the mode, with the ids the mode's buttons refer to. */
  modeHints?: ReactNode;
  /** Below the folder field, inside its block. */
  folderExtra?: ReactNode;
  /** Inside the file-name block, after its flags. */
  nameExtra?: ReactNode;
  /** Whether the conflict and folder rules sit in the form (else the caller places `RuleFields`). */
  inlineRules: boolean;
}

/** The conflict and folder rules, bound to the same adapter as the form. */
export function RuleFields({ options }: { options: OptionsBinding }) {
  return (
    <>
      <ConflictRuleField value={options.conflict} onChange={options.setConflict} />
      <FolderRuleField value={options.folderRule} onChange={options.setFolderRule} />
    </>
  );
}

/** The form's fields, laid into the caller's options grid. */
export function OptionsForm(props: OptionsFormProps) {
  const { id, options } = props;
  return (
    <>
      {props.lead}
      <ModeField id={id} audio={options.audio} audioOnly={options.audioOnly} videoOnly={options.videoOnly} onChange={options.setAudio}>
        {props.modeHints}
      </ModeField>
      <FormatField formats={options.audio ? AUDIO_FORMATS : VIDEO_FORMATS} value={options.format} onChange={options.setFormat} />
      <QualityField qualities={options.qualities} value={options.quality} label={options.qualityLabel} onChange={options.setQuality} />
      {olderMacOptionApplies(options.platform, options.audio, options.format) && <OlderMacField checked={options.olderMac} onChange={options.setOlderMac} />}
      <div className="option-field option-wide">
        <FolderField id={`${id}-folder`} value={options.folder} onChange={options.setFolder} onChoose={options.chooseFolder} />
        {props.folderExtra}
      </div>
      {props.inlineRules && <RuleFields options={options} />}
      <div className="option-block option-wide">
        <div className="field-label">Dateiname</div>
        <NameFlagFields values={options.nameFlags} onChange={options.setNameFlag} />
        {props.nameExtra}
      </div>
      <PlaylistOrderField checked={options.playlistOrder} onChange={options.setPlaylistOrder} />
    </>
  );
}
