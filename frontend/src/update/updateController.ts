// The page's update state and everything that changes it: the checks, the
// installation request, the progress events and the notice about the last
// installation. Outside React (like the analysis controller) so the
// sidebar, the dialog and the pages share one copy and the rules can be
// tested against a fake runtime.

import { errorMessage } from '../state/checks';
import type { UpdateInstallAnswer, UpdateProgressEvent } from '../bridge/records';
import { call, hasMethod } from '../bridge/runtime';
import { INITIAL_UPDATE_STATE, type UpdateCheckResult, type UpdateState } from './updateBadge';
import { canInstallUpdate, installStatusNotice, offersUpdate, updateProgressOf } from './updateFormat';
import { PHASE_PREPARING, STATUS } from './updateTexts';

/** Delay of the silent check after the page starts. */
export const SILENT_UPDATE_CHECK_DELAY_MS = 1800;

export interface UpdateViewState extends UpdateState {
  dialogOpen: boolean;
  /** The offered version the user put off with "Später"; lives as long as the page. */
  dismissedVersion: string;
}

export interface UpdateControllerDeps {
  setStatusText(text: string): void;
  /**
   * Shows a notice of the page's start (the last installation's outcome)
   * once the start-up's own status lines are done, so they cannot overwrite
   * it; without it the notice goes to the status line at once.
   */
  showStartupNotice?(text: string): void;
  /** The version the frame shows ("V1.9.24"). */
  displayVersion(): string;
  now?(): Date;
}

export interface CheckOptions {
  /** Only the badge and the start page's card learn the outcome. */
  silent?: boolean;
  /** A check nobody asked for: it never reopens a dismissed offer. */
  background?: boolean;
}

type Listener = () => void;

export class UpdateController {
  private state: UpdateViewState = { ...INITIAL_UPDATE_STATE, dialogOpen: false, dismissedVersion: '' };
  private readonly listeners = new Set<Listener>();

  constructor(private readonly deps: UpdateControllerDeps) {}

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The same object until something changes, as React's store hook needs. */
  readonly snapshot = (): UpdateViewState => this.state;

  private set(patch: Partial<UpdateViewState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  private now(): Date {
    return this.deps.now?.() ?? new Date();
  }

  /** A check; `userAsked` goes to the back end, which does not read it. */
  async runUpdateCheck(userAsked: boolean, { silent = false, background = false }: CheckOptions = {}): Promise<void> {
    if (!silent) this.noteOpener();
    this.set({ checking: true, progress: null });
    let result: UpdateCheckResult;
    if (!hasMethod('CheckForUpdates')) {
      result = {
        success: false,
        currentVersion: this.deps.displayVersion(),
        latestVersion: '',
        updateAvailable: false,
        checkedAtUtc: this.now().toISOString(),
        message: STATUS.unavailable,
      };
    } else {
      try {
        const answer: unknown = await call('CheckForUpdates', userAsked);
        if (typeof answer !== 'object' || answer === null) throw new Error('');
        result = answer as UpdateCheckResult;
      } catch {
        this.set({
          checking: false,
          installing: false,
          progress: null,
          result: { success: false, updateAvailable: false, checkedAtUtc: this.now().toISOString(), message: STATUS.checkFailed },
        });
        if (!silent) {
          this.set({ dialogOpen: true });
          this.deps.setStatusText(STATUS.checkFailed);
        }
        return;
      }
    }
    this.set({ checking: false, installing: false, result, progress: null });
    const available = offersUpdate(result);
    if (available && !background) this.set({ dismissedVersion: '' });
    if (!silent || (available && !background)) {
      this.set({ dialogOpen: true });
      const message = typeof result.message === 'string' ? result.message : '';
      this.deps.setStatusText(message || (available ? STATUS.available : STATUS.current));
    }
  }

  /**
   * The dialog's primary button: asks the back end to install the offered
   * update; nothing where the back end said this system cannot install.
   */
  async startUpdateInstall(): Promise<void> {
    const result = this.state.result;
    if (!result || !offersUpdate(result) || !canInstallUpdate(result) || !hasMethod('InstallUpdate')) return;
    this.set({
      installing: true,
      installError: '',
      progress: { phase: 'preparing', progress: null, downloadedBytes: 0, totalBytes: 0, indeterminate: true, detail: PHASE_PREPARING.de },
    });
    this.deps.setStatusText(STATUS.downloading);
    try {
      const answer: Partial<UpdateInstallAnswer> | null = await call('InstallUpdate', {
        version: typeof result.latestVersion === 'string' ? result.latestVersion : '',
        installerUrl: typeof result.installerUrl === 'string' ? result.installerUrl : '',
        sha256: typeof result.sha256 === 'string' ? result.sha256 : '',
        size: typeof result.size === 'number' ? result.size : 0,
      });
      const message = typeof answer?.message === 'string' ? answer.message : '';
      if (answer?.success !== true) {
        this.failInstall(message || STATUS.installFailed);
        return;
      }
      this.deps.setStatusText(message || STATUS.downloaded);
      this.set({ installing: false, progress: null, installError: '' });
    } catch (error) {
      this.failInstall(errorMessage(error).trim() || STATUS.installFailed);
    }
  }

  private failInstall(text: string): void {
    const shown = text || STATUS.installFailed;
    this.set({
      checking: false,
      installing: false,
      installError: shown,
      progress: { phase: 'failed', progress: null, downloadedBytes: 0, totalBytes: 0, indeterminate: false, detail: shown },
    });
    this.deps.setStatusText(shown);
  }

  /** An "update-progress" event; one that cannot be read is ignored. */
  handleProgress(event: UpdateProgressEvent): void {
    const record = updateProgressOf(event);
    this.set({ progress: record });
    this.deps.setStatusText(record.detail);
  }

  /** Once at start: the outcome of the last installation, if the updater left one. */
  async consumeInstallStatus(alive: () => boolean = () => true): Promise<void> {
    if (!hasMethod('ConsumeUpdateInstallStatus')) return;
    let answer: unknown;
    try {
      answer = await call('ConsumeUpdateInstallStatus');
    } catch {
      return;
    }
    if (!alive()) return;
    const notice = installStatusNotice(answer);
    if (!notice) return;
    if (notice.failure) {
      this.failInstall(notice.text);
      this.set({ dialogOpen: true });
    } else {
      this.set({ installError: '', progress: null });
    }
    (this.deps.showStartupNotice ?? this.deps.setStatusText)(notice.text);
  }

  /** The sidebar's line: details after a good check, else a visible check; nothing while busy. */
  badgeClick(): void {
    if (this.state.checking || this.state.installing) return;
    if (this.state.result?.success === true) {
      this.openDialog();
      return;
    }
    void this.runUpdateCheck(true);
  }

  openDialog(): void {
    this.noteOpener();
    this.set({ dialogOpen: true });
  }

  /**
   * The control that asked for the dialog: the keyboard goes back to it when
   * the dialog closes. A check disables it while it runs, so the dialog
   * that follows finds the focus gone from it.
   */
  opener: HTMLElement | null = null;

  private noteOpener(): void {
    if (typeof document === 'undefined') return;
    const active = document.activeElement;
    this.opener = active instanceof HTMLElement && active !== document.body ? active : null;
  }

  /** Closes the dialog unless an installation runs. */
  closeDialog(): void {
    if (this.state.installing) return;
    this.set({ dialogOpen: false });
  }

  /** "Später": puts this offer off for the page's life and closes the dialog. */
  dismiss(): void {
    if (this.state.installing) return;
    const latest = this.state.result?.latestVersion;
    this.set({ dismissedVersion: typeof latest === 'string' ? latest : '', dialogOpen: false });
  }
}
