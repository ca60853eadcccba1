// Closed sets of the page's own choices (a library tab, a sort, a preset's
// scope): each value is an id that code decides by, its label beside it in
// both languages. Earlier versions stored some of these sets by their German
// label; such a stored word still reads as its id.
import { twin } from '../i18n/twins';

export interface Choice<Id extends string> {
  readonly id: Id;
  /** The German label; its English twin is registered with it. */
  readonly label: string;
  /** The word earlier versions stored for this choice, where it was not the id. */
  readonly older?: string;
}

/** A choice with its label in both languages. */
export function choice<Id extends string>(id: Id, german: string, english: string, older?: string): Choice<Id> {
  return older === undefined ? { id, label: twin(german, english) } : { id, label: twin(german, english), older };
}

/** The id a stored or chosen value stands for (an id or an older stored word), else the fallback. */
export function choiceId<Id extends string>(choices: readonly Choice<Id>[], value: unknown, fallback: Id): Id {
  if (typeof value !== 'string') return fallback;
  return (choices.find((c) => c.id === value) ?? choices.find((c) => c.older === value))?.id ?? fallback;
}

/** The label of an id (German; the page's language layer turns it). */
export function choiceLabel<Id extends string>(choices: readonly Choice<Id>[], id: Id): string {
  return choices.find((c) => c.id === id)?.label ?? id;
}
