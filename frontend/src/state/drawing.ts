// The window tells the page when it draws without a compositor (it turns
// compositing off on a software renderer); the page's styles then leave out
// the animations that only a compositor makes cheap.

export const SOFTWARE_DRAWING_CLASS = 'software-drawing';

export function markDrawing(win: { kavrinDrawing?: unknown }, root: HTMLElement): void {
  root.classList.toggle(SOFTWARE_DRAWING_CLASS, win.kavrinDrawing === 'software');
}
