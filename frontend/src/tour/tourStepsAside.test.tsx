// @vitest-environment happy-dom
// The quick tour of a fresh profile steps aside for the close dialog, so the
// click on "Beenden" reaches the close dialog, and comes back when the close
// is given up.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { $, backEnd, button, click, freshPageForEachTest, mountPage, started, until } from '../testing/pageHarness';

freshPageForEachTest({ closing: false });

describe('the quick tour and the close dialog', () => {
  it('gives way to the close dialog on a fresh profile', async () => {
    const fake = backEnd({ RespondToDownloadClose: () => true });
    // The tour has not been taken yet, as on a fresh profile.
    mountPage({ quickTourStatus: 'pending' });
    await started();
    const tour = () => $('[data-testid="quick-tour"]');
    expect(tour()).not.toBeNull();

    act(() => {
      fake.emit('download-close-state', true);
      fake.emit('download-close-prompt', { id: 'close-1', kind: 'confirm' });
    });
    const dialog = () => $('[data-testid="close-dialog"]');
    await until(() => expect(dialog()?.textContent).toContain('KAVRIN beenden?'));
    expect(tour()).toBeNull();
    click(button('Beenden', dialog()!));
    expect(fake.callsOf('RespondToDownloadClose')).toEqual([['close-1', true]]);
    // The answer has arrived once the dialog's buttons take clicks again.
    await until(() => button('Beenden', dialog()!)?.disabled === false);

    // Had the user kept working, the tour would come back.
    act(() => fake.emit('download-close-state', false));
    await until(() => tour());
  }, 20_000);
});
