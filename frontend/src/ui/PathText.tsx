// A folder or file path as user data: it wraps only after a separator, so
// a folder's name is never split in the middle ("Medien/Single titles/"
// breaks before "Single", never inside it). A part wider than the whole
// line still wraps inside itself rather than overflow. The parts sit in
// one line box of their own, whatever the element around them: as items
// of a flex row (a detail's value cell) they would shrink and break inside
// their words.
import { noI18n } from '../i18n';

/** The path's parts, each ending with its separator. */
export function pathParts(path: string): string[] {
  return path.split(/(?<=[/\\])/u).filter((part) => part !== '');
}

export function PathText({ path, className, title, as: Tag = 'span' }: { path: string; className?: string; title?: string; as?: 'span' | 'p' | 'dd' }) {
  return (
    <Tag {...noI18n} className={className ? `path ${className}` : 'path'} title={title}>
      <span className="path-parts">
        {pathParts(path).map((part, i) => (
          <span key={i} className="path-part">
            {part}
          </span>
        ))}
      </span>
    </Tag>
  );
}
