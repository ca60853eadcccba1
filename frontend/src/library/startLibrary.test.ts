import { describe, expect, it } from 'vitest';
import { mergeLibraryEntries, type LibraryItem } from './libraryItems';
import { acceptedThumbnails, libraryCardState, libraryCounts, libraryEntryCount, liesBelow, recentFiles, thumbnailRequest } from './startLibrary';

function item(path: string, addedAt: string, extra: Partial<LibraryItem> = {}): LibraryItem {
  const [base] = mergeLibraryEntries([{ name: 'x.mp4', path, type: 'Video', container: 'mp4', sizeBytes: 1, modifiedAt: addedAt }], [], '/lib');
  return { ...base, ...extra };
}

describe('start page library', () => {
  it.each([
    ['', 'found', false, 'unselected'],
    ['/lib', 'unknown', false, 'checking'],
    ['/lib', 'checking', true, 'checking'],
    ['/lib', 'missing', false, 'unavailable'],
    ['/lib', 'found', true, 'loading'],
    ['/lib', 'found', false, 'available'],
  ])('card for %j %s loading=%s is %s', (folder, check, loading, state) => {
    expect(libraryCardState(folder, check, loading)).toBe(state);
  });

  it.each([
    ['/lib/a.mp4', '/lib', true],
    ['/lib//sub/a.mp4', '/lib/', true],
    ['/lib', '/lib', false],
    ['/library/a.mp4', '/lib', false],
    ['/lib/../etc/a.mp4', '/lib', false],
    ['lib/a.mp4', 'lib', false],
    ['C:\\Media\\a.mp4', 'c:/media', true],
    ['D:/Media/a.mp4', 'C:/Media', false],
    ['//server/share/a.mp4', '//SERVER/share', true],
    ['/lib/a.mp4', 'C:/lib', false],
  ])('%s below %s: %s', (path, folder, below) => expect(liesBelow(path, folder)).toBe(below));

  it('counts only files below the folder by type', () => {
    const items = [item('/lib/a.mp4', '1'), item('/lib/b.mp3', '2', { type: 'Audio' }), item('/other/c.mp4', '3')];
    expect(libraryCounts({ items }, '/lib')).toEqual({ videos: 1, audio: 1, files: 2, missing: 0 });
    expect(libraryCounts({ items }, 'D:/lib')).toEqual({ videos: 0, audio: 0, files: 0, missing: 0 });
  });

  it("takes a summary's counts for the listed files and adds the missing ones", () => {
    const items = [
      item('/lib/a.mp4', '3'),
      item('/lib/gone.mp3', '', { type: 'Audio', status: 'missing' }),
      item('/other/gone.mp4', '', { status: 'missing' }),
    ];
    const summary = { files: 40, videos: 30, audio: 10 };
    expect(libraryCounts({ items, summary }, '/lib')).toEqual({ videos: 30, audio: 11, files: 41, missing: 1 });
    expect(libraryEntryCount({ items, summary })).toBe(42);
    expect(libraryEntryCount({ items })).toBe(3);
  });

  it('asks for at most three pictures of recent files below the folder', () => {
    const items = [
      item('/lib/a.mp4', '2025-04'),
      item('/other/b.mp4', '2025-03'),
      item('/lib/c.mp4', '2025-02'),
      item('/lib/d.mp4', '2025-01'),
      item('/lib/e.mp4', '2024-12'),
    ];
    const recent = recentFiles(items);
    expect(recent.map((i) => i.path)).toEqual(['/lib/a.mp4', '/other/b.mp4', '/lib/c.mp4']);
    expect(thumbnailRequest('/lib', recent)?.paths).toEqual(['/lib/a.mp4', '/lib/c.mp4']);
    expect(thumbnailRequest('/lib', items)?.paths).toEqual(['/lib/a.mp4', '/lib/c.mp4', '/lib/d.mp4']);
    expect(thumbnailRequest('/elsewhere', recent)).toBeNull();
  });

  it('accepts only requested paths with image data URLs', () => {
    const request = thumbnailRequest('/lib', [item('/lib/a.mp4', '1'), item('/lib/b.mp4', '2')])!;
    const answer = [
      { path: '/lib/a.mp4', thumbnailPath: '', thumbnailData: 'data:image/JPEG;base64,QUJD==' },
      { path: '/lib/b.mp4', thumbnailPath: '', thumbnailData: 'data:image/svg+xml;base64,QUJD' },
      { path: '/lib/z.mp4', thumbnailPath: '', thumbnailData: 'data:image/png;base64,QUJD' },
      { path: '/lib/b.mp4', thumbnailPath: '', thumbnailData: 'data:image/png;base64,QU JD' },
    ];
    expect([...acceptedThumbnails(request, answer)]).toEqual([['/lib/a.mp4', 'data:image/JPEG;base64,QUJD==']]);
    expect(acceptedThumbnails(request, null).size).toBe(0);
  });
});
