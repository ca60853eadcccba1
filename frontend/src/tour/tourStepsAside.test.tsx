// @vitest-environment happy-dom
// The quick tour of a fresh profile steps aside for the close dialog, so the
// click on "Beenden" reaches the close dialog, and comes back when the close
// is given up.
import { describe, expect, it } from 'vitest';
import { $, backEnd, button, click, freshPageForEachTest, mountPage, settle } from '../testing/pageHarness';

freshPageForEachTest({ closing: false });

describe('the quick tour and the close dialog', () => {
  it('gives way to the close dialog on a fresh profile', async () => {
    const fake = backEnd({ RespondToDownloadClose: () => true });
    // The tour has not been taken yet, as on a fresh profile.
    mountPage({ quickTourStatus: 'pending' });
    await settle(150);
    const tour = () => $('[data-testid="quick-tour"]');
    expect(tour()).not.toBeNull();

    fake.emit('download-close-state', true);
    fake.emit('download-close-prompt', { id: 'close-1', kind: 'confirm' });
    await settle();
    expect(tour()).toBeNull();
    const dialog = $('[data-testid="close-dialog"]')!;
    expect(dialog.textContent).toContain('KAVRIN beenden?');
    click(button('Beenden', dialog));
    await settle();
    expect(fake.callsOf('RespondToDownloadClose')).toEqual([['close-1', true]]);

    // Had the user kept working, the tour would come back.
    fake.emit('download-close-state', false);
    await settle();
    expect(tour()).not.toBeNull();
  }, 20_000);
});
