// "Öffnen" on a job whose download has just published its file can come
// before the library's listing has read it. The library page opens at once
// with nothing selected, and the job's entry is selected as soon as the
// listing has it; the wait ends when a listing ends without it, when the
// user selects another entry or leaves the library page.
import type { FrameController } from '../state/frameController';
import { AWAITED_ENTRY_PREFIX } from '../library/libraryView';
import type { QueueJob } from './jobs';
import { libraryItemOfJob } from './libraryMatch';

export function selectOnceListed(frame: FrameController, job: QueueJob): void {
  const chosenAtOpen = `${AWAITED_ENTRY_PREFIX}${job.id}`;
  frame.navigate('library', { selectedLibraryId: chosenAtOpen });
  let sawListing = frame.library.snapshot().busy;
  let done = false;
  const stops: (() => void)[] = [];
  const look = () => {
    if (done) return;
    const ui = frame.readUi();
    const library = frame.library.snapshot();
    sawListing ||= library.busy;
    const item = libraryItemOfJob(job, frame.library.items, { folder: library.listedFolder, root: library.listedRoot });
    const userChose = ui.selectedLibraryId !== chosenAtOpen;
    if (item && !userChose && ui.page === 'library') frame.updateUi({ selectedLibraryId: item.id });
    if (item || userChose || ui.page !== 'library' || (sawListing && !library.busy)) {
      done = true;
      for (const stop of stops) stop();
    }
  };
  stops.push(frame.library.subscribe(look), frame.subscribe(look));
  look();
}
