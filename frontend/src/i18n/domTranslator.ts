// Translates the rendered page in place: every text node and the three text
// attributes below the element with id "root", once at start and then on
// every change the observer reports.
//
// Users' own data (titles, file names, folder paths) must never be rewritten:
// views mark it with `data-no-i18n`, and nothing inside a marked subtree is
// touched, attributes included. Inputs, text areas and code keep their text
// but still get their placeholder and labels translated.

import type { LanguageCode } from './languages';
import { translateDynamic } from './translate';

/** Mark for a subtree holding user data or texts a view already picked by language. */
export const NO_I18N_ATTRIBUTE = 'data-no-i18n';

const USER_DATA_SELECTOR = `[${NO_I18N_ATTRIBUTE}]`;
const KEEP_TEXT_SELECTOR = `${USER_DATA_SELECTOR}, input, textarea, code, pre, script, style`;
const TRANSLATED_ATTRIBUTES = ['placeholder', 'title', 'aria-label'] as const;
const ATTRIBUTE_SELECTOR = TRANSLATED_ATTRIBUTES.map((name) => `[${name}]`).join(',');

const TEXT_NODE = 3;
const ELEMENT_NODE = 1;

// What the translator wrote, and from which text. When a node still shows
// what was written, the next translation starts again from the original:
// the translator's own writes settle at once instead of being translated a
// second time (which could reach into names inside a message), and after a
// switch back to German a translated text returns to its exact original.
interface Written {
  readonly source: string;
  readonly shown: string;
}
const writtenTexts = new WeakMap<Text, Written>();
const writtenAttributes = new WeakMap<Element, Map<string, Written>>();

function translatedValue(current: string, memory: Written | undefined, language: LanguageCode): { source: string; value: string } {
  const source = memory !== undefined && memory.shown === current ? memory.source : current;
  return { source, value: translateDynamic(source, language) };
}

function translateTextNodeContent(node: Text, language: LanguageCode): void {
  const current = node.data;
  const memory = writtenTexts.get(node);
  const { source, value } = translatedValue(current, memory, language);
  if (value !== current) {
    writtenTexts.set(node, { source, shown: value });
    node.data = value;
  } else if (source === current) {
    writtenTexts.delete(node);
  }
}

function translateTextNode(node: Text, language: LanguageCode): void {
  const parent = node.parentElement;
  if (parent === null || parent.closest(KEEP_TEXT_SELECTOR) !== null) return;
  translateTextNodeContent(node, language);
}

function translateAttributes(element: Element, language: LanguageCode): void {
  if (element.closest(USER_DATA_SELECTOR) !== null) return;
  for (const name of TRANSLATED_ATTRIBUTES) {
    const current = element.getAttribute(name);
    if (current === null) continue;
    let memories = writtenAttributes.get(element);
    const { source, value } = translatedValue(current, memories?.get(name), language);
    if (value !== current) {
      if (memories === undefined) {
        memories = new Map();
        writtenAttributes.set(element, memories);
      }
      memories.set(name, { source, shown: value });
      element.setAttribute(name, value);
    } else if (source === current) {
      memories?.delete(name);
    }
  }
}

// Text nodes below an element, not descending into kept subtrees.
function translateTextsBelow(element: Element, language: LanguageCode): void {
  if (element.closest(KEEP_TEXT_SELECTOR) !== null) return;
  const pending: Node[] = [element];
  while (pending.length > 0) {
    const node = pending.pop() as Node;
    for (let child = node.firstChild; child !== null; child = child.nextSibling) {
      if (child.nodeType === TEXT_NODE) {
        translateTextNodeContent(child as Text, language);
      } else if (child.nodeType === ELEMENT_NODE && !(child as Element).matches(KEEP_TEXT_SELECTOR)) {
        pending.push(child);
      }
    }
  }
}

function translateAttributesBelow(element: Element, language: LanguageCode): void {
  for (const target of element.querySelectorAll(ATTRIBUTE_SELECTOR)) translateAttributes(target, language);
}

function translateAddedNode(root: Element, node: Node, language: LanguageCode): void {
  // A node removed again before the notification arrives is not on the page.
  if (!root.contains(node)) return;
  if (node.nodeType === TEXT_NODE) {
    translateTextNode(node as Text, language);
  } else if (node.nodeType === ELEMENT_NODE) {
    const element = node as Element;
    translateAttributes(element, language);
    translateAttributesBelow(element, language);
    translateTextsBelow(element, language);
  }
}

function handleMutations(root: Element, records: readonly MutationRecord[], language: LanguageCode): void {
  for (const record of records) {
    if (record.type === 'characterData') {
      if (record.target.nodeType === TEXT_NODE && root.contains(record.target)) {
        translateTextNode(record.target as Text, language);
      }
    } else if (record.type === 'attributes') {
      if (root.contains(record.target)) translateAttributes(record.target as Element, language);
    } else {
      for (const node of record.addedNodes) translateAddedNode(root, node, language);
    }
  }
}

/**
 * Translates everything below the element with id "root" into the language
 * and keeps translating what appears or changes there. Answers the function
 * that stops it; without a root element there is nothing to do.
 */
export function startDomTranslation(language: LanguageCode, doc: Document | undefined = globalThis.document): () => void {
  const root = doc?.getElementById('root');
  if (!doc || !root) return () => {};
  translateAttributesBelow(root, language);
  translateTextsBelow(root, language);
  const Observer = doc.defaultView?.MutationObserver ?? globalThis.MutationObserver;
  const observer = new Observer((records) => handleMutations(root, records, language));
  observer.observe(root, {
    subtree: true,
    childList: true,
    characterData: true,
    attributes: true,
    attributeFilter: [...TRANSLATED_ATTRIBUTES],
  });
  return () => observer.disconnect();
}
