// Where the tour's dialog goes: beside the highlighted elements when there
// is room, else below, above, left, else at the top or bottom edge.

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Size {
  width: number;
  height: number;
}

export const TOUR_MARGIN = 12;

/** Limits a position to 12 … free − 12; 12 wins when that range is empty. */
function limit(value: number, free: number): number {
  const max = free - TOUR_MARGIN;
  if (max < TOUR_MARGIN) return TOUR_MARGIN;
  return Math.min(Math.max(value, TOUR_MARGIN), max);
}

export function boundingBox(boxes: readonly Box[]): Box | null {
  if (boxes.length === 0) return null;
  return boxes.reduce((a, b) => ({
    left: Math.min(a.left, b.left),
    top: Math.min(a.top, b.top),
    right: Math.max(a.right, b.right),
    bottom: Math.max(a.bottom, b.bottom),
  }));
}

export function placeTourDialog(viewport: Size, dialog: Size, targets: readonly Box[]): { left: number; top: number } {
  const m = TOUR_MARGIN;
  const freeW = viewport.width - dialog.width;
  const freeH = viewport.height - dialog.height;
  const box = boundingBox(targets);
  if (!box) return { left: limit(freeW / 2, freeW), top: limit(freeH / 2, freeH) };

  const centredLeft = limit((box.left + box.right) / 2 - dialog.width / 2, freeW);
  const centredTop = limit((box.top + box.bottom) / 2 - dialog.height / 2, freeH);

  if (box.right + m <= freeW - m) return { left: limit(box.right + m, freeW), top: centredTop };
  if (box.bottom + m <= freeH - m) return { left: centredLeft, top: limit(box.bottom + m, freeH) };
  if (box.top - dialog.height - m >= m) return { left: centredLeft, top: limit(box.top - dialog.height - m, freeH) };
  if (box.left - dialog.width - m >= m) return { left: limit(box.left - dialog.width - m, freeW), top: centredTop };

  const roomAbove = box.top;
  const roomBelow = viewport.height - box.bottom;
  return { left: centredLeft, top: roomAbove > roomBelow ? m : limit(freeH - m, freeH) };
}
