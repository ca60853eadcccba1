// Jobs and a queue host for the queue's tests.
import type { DownloadRequest } from '../bridge/records';
import type { QueueJob } from './jobs';
import { QueueStore, type QueueHost } from './queueStore';

export function testJob(id: number, change: Partial<QueueJob> = {}): QueueJob {
  const request: DownloadRequest = {
    jobId: id,
    url: `https://example.org/v/${id}`,
    targetDir: '/lib/Einzeltitel/Video',
    mode: 'video',
    videoQuality: '1080p',
    videoFormat: 'mp4',
    audioFormat: 'mp3',
    audioQuality: '320K',
    pattern: '{title} - {quality}',
    conflictRule: 'skip',
    filenameOptionsEnabled: true,
    analysisValidated: true,
  };
  return {
    id,
    group: 'Direktdownloads',
    title: `Titel ${id}`,
    meta: 'Video · 1080p · MP4',
    actualVideoQuality: '',
    videoQualityPending: false,
    progress: 0,
    progressKnown: false,
    progressPhase: '',
    status: 'waiting',
    detail: 'Download wird vorbereitet…',
    source: 'example.org',
    adapter: 'yt-dlp',
    folder: '/lib/Einzeltitel/Video',
    restartFromBeginning: false,
    history: ['Direktdownload angelegt'],
    request,
    activeRunToken: '',
    playlist: '',
    playlistIndex: 0,
    playlistCount: 0,
    episodeNumbering: false,
    seasonNumber: 0,
    episodeNumber: 0,
    duration: 0,
    attempt: 1,
    maxAttempts: 3,
    lastError: '',
    sourceError: null,
    retryNotBefore: 0,
    pendingLaunchOptions: { retry: false },
    ...change,
  };
}

export interface TestQueue {
  store: QueueStore;
  statuses: string[];
  refreshed: string[];
  host: QueueHost;
  platform: string;
}

/** A store with a host that records what the queue says. */
export function testQueue(platform = 'linux', libraryFolder = '/lib'): TestQueue {
  const statuses: string[] = [];
  const refreshed: string[] = [];
  const host: QueueHost = {
    read: () => ({ libraryFolder, targetFolder: '', language: 'de', platform: t.platform }),
    setStatus: (text) => statuses.push(text),
    refreshLibrary: (folder) => refreshed.push(folder),
    libraryItems: () => [],
    openLibrary: () => {},
  };
  const t: TestQueue = { store: new QueueStore(), statuses, refreshed, platform, host };
  t.store.attach(t.host);
  return t;
}
