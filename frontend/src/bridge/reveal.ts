// Shows a path in the desktop's file manager: the back end's selecting
// reveal where it has one, else its plain one. Callers fall back to opening
// a folder when this does not answer 'shown'.
import { call, hasMethod } from './runtime';

export type RevealOutcome = 'shown' | 'failed' | 'absent';

export async function revealInFileManager(path: string): Promise<RevealOutcome> {
  const method = hasMethod('ShowPathInFolder') ? 'ShowPathInFolder' : hasMethod('ShowItemInFolder') ? 'ShowItemInFolder' : null;
  if (!method) return 'absent';
  try {
    await call(method, path);
    return 'shown';
  } catch {
    return 'failed';
  }
}
