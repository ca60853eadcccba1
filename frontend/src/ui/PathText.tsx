// A folder or file path as user data: it wraps only after a separator, so
// a folder's name is never split in the middle ("Medien/Single titles/"
// breaks before "Single", never inside it). A part wider than the whole
// line still wraps inside itself rather than overflow.
import { noI18n } from '../i18n';

/** The path's parts, each ending with its separator. */
export function pathParts(path: string): string[] {
  return path.split(/(?<=[/\\])/u).filter((part) => part !== '');
}

export function PathText({ path, className, title, as: Tag = 'span' }: { path: string; className?: string; title?: string; as?: 'span' | 'p' | 'dd' }) {
  return (
    <Tag {...noI18n} className={className ? `path ${className}` : 'path'} title={title}>
      {pathParts(path).map((part, i) => (
        <span key={i} className="path-part">
          {part}
        </span>
      ))}
    </Tag>
  );
}
