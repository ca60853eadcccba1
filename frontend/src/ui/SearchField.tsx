// A search field that never loses a typed key, however long the page takes
// to show what the search finds: the field's own text is the truth while
// the user types (the browser's, not a value the page writes back), and
// the page's search follows it. A search changed from elsewhere (a link
// that opens the page with the search cleared, a kept view) is written
// into the field, but never the field's own text coming back late.
import { useLayoutEffect, useRef, type InputHTMLAttributes } from 'react';

type FieldAttributes = Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'defaultValue' | 'onChange' | 'type'>;

export function SearchField({ value, onSearch, ...attributes }: FieldAttributes & { value: string; onSearch(text: string): void }) {
  const ref = useRef<HTMLInputElement>(null);
  // What the field handed on that the page has not shown back yet, oldest first.
  const pending = useRef<string[]>([]);
  useLayoutEffect(() => {
    const field = ref.current;
    if (!field) return;
    const own = pending.current.indexOf(value);
    if (own >= 0) {
      pending.current.splice(0, own + 1);
      return;
    }
    pending.current = [];
    if (field.value !== value) field.value = value;
  }, [value]);
  return (
    <input
      {...attributes}
      ref={ref}
      type="search"
      defaultValue={value}
      onChange={(event) => {
        pending.current.push(event.target.value);
        onSearch(event.target.value);
      }}
    />
  );
}
