// Ctrl+A (Cmd+A) selects inside a field, or the text block the user is
// reading (a failure's details, a code sample); anywhere else it would
// select the whole interface (buttons, menus, labels), which is no text
// anyone wants to copy, so it selects nothing there.

/** Blocks whose text is there to be read and copied as a whole. */
const TEXT_BLOCKS = 'pre, code, [data-select-text]';

const TEXT_INPUT_TYPES = new Set(['text', 'search', 'url', 'email', 'tel', 'password', 'number', '']);

function isField(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has(target.type);
  return target instanceof HTMLElement && target.isContentEditable;
}

function elementOf(node: Node | null | undefined): Element | null {
  if (!node) return null;
  return node instanceof Element ? node : node.parentElement;
}

/** The text block Ctrl+A selects: the one holding the selection, else the one focused. */
function textBlockFor(doc: Document, target: EventTarget | null): Element | null {
  const selection = doc.getSelection();
  const fromSelection = elementOf(selection?.anchorNode)?.closest(TEXT_BLOCKS);
  if (fromSelection) return fromSelection;
  return target instanceof Element ? target.closest(TEXT_BLOCKS) : null;
}

export function handleSelectAll(event: KeyboardEvent, doc: Document = document): void {
  if (event.defaultPrevented || event.altKey || event.shiftKey) return;
  if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== 'a') return;
  if (isField(event.target)) return;
  event.preventDefault();
  const block = textBlockFor(doc, event.target);
  if (block) doc.getSelection()?.selectAllChildren(block);
}

/** Installs the rule on the document; answers its removal. */
export function installSelectAllRule(doc: Document = document): () => void {
  const listener = (event: KeyboardEvent) => handleSelectAll(event, doc);
  doc.addEventListener('keydown', listener);
  return () => doc.removeEventListener('keydown', listener);
}
