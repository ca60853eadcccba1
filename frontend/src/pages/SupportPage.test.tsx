// @vitest-environment happy-dom
// The screenshot input of the support page takes the same file again after a
// send or after a refusal.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { $, backEnd, freshPageForEachTest, mountPage, navigate, setValue, settle } from '../testing/pageHarness';

freshPageForEachTest();

// The file input as a browser keeps it: it holds the chosen file until the
// page empties its value, and choosing a file of the path it holds is no
// change, so no change event comes.
function fileInput(input: HTMLInputElement) {
  let held: File | null = null;
  Object.defineProperty(input, 'files', {
    configurable: true,
    get: () => (held ? ({ 0: held, length: 1, item: () => held } as unknown as FileList) : null),
  });
  Object.defineProperty(input, 'value', {
    configurable: true,
    get: () => (held ? `C:\\fakepath\\${held.name}` : ''),
    set: (v: string) => {
      if (v === '') held = null;
    },
  });
  return (file: File) => {
    if (held?.name === file.name) return;
    held = file;
    act(() => {
      input.dispatchEvent(new Event('change', { bubbles: true }));
    });
  };
}

const shownFile = () => $('.support-file-name')?.textContent ?? '';

describe('the support page screenshot', () => {
  it('takes the same file again after a refusal and after a send', async () => {
    const fake = backEnd({ SubmitSupportRequest: () => ({ ok: true, message: 'ok' }) });
    mountPage();
    await settle();
    navigate('support');
    await settle();
    const choose = fileInput($<HTMLInputElement>('[data-testid="support-file"]')!);
    // Refused as too large; saved smaller under the same name and chosen again.
    choose(new File([new Uint8Array(5 * 1024 * 1024)], 'shot.png', { type: 'image/png' }));
    await settle();
    expect($('[data-testid="support-error"]')?.textContent).toBe('Der Screenshot ist zu groß. Bitte maximal 4 MB anhängen.');
    const png = new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], 'shot.png', { type: 'image/png' });
    choose(png);
    await settle();
    expect(shownFile()).toContain('shot.png');
    setValue($('[data-testid="support-name"]') as HTMLInputElement, 'Anna');
    setValue($('[data-testid="support-email"]') as HTMLInputElement, 'anna@example.org');
    setValue($('[data-testid="support-subject"]') as HTMLInputElement, 'Frage');
    const message = $<HTMLTextAreaElement>('[data-testid="support-message"]')!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')?.set?.call(message, 'Hallo');
      message.dispatchEvent(new Event('input', { bubbles: true }));
    });
    act(() => $<HTMLButtonElement>('[data-testid="support-send"]')!.click());
    await settle();
    expect($('[data-testid="support-sent"]')).not.toBeNull();
    expect(shownFile()).toBe('');

    choose(png);
    await settle();
    expect(shownFile()).toContain('shot.png');
    expect(fake.callsOf('SubmitSupportRequest')).toHaveLength(1);
  });
});
