"""KAVRIN's MP4 compatibility step for yt-dlp.

Two post-processors, enabled by the program's download arguments:

  KavrinQuickTimeSelect  (after_filter) ranks the offered video formats so
                         that, at equal height, one the system player can
                         play without conversion is chosen.
  KavrinQuickTime        (post_process, first) turns the downloaded file into
                         an MP4 with H.264 or HEVC (tagged hvc1) video, AV1
                         only in the local mode, and AAC audio. Streams that
                         already fit are copied; only the others are encoded.

Environment (set by the program for each job):
  KAVRIN_QT_STAGE   the job's staging folder; no file outside it is touched
  KAVRIN_QT_MODE    "local" or "portable" (anything else counts as portable)
  KAVRIN_QT_PREFER_AV1_SOURCE  "true" when AV1 decodes in hardware; only the
                    local mode honours it
  KAVRIN_QT_APP     the program's playback probe; when set, it checks the
                    result before it replaces the download
  KAVRIN_QT_EMBED   "metadata", "thumbnail" or both (comma-separated): the
                    step writes yt-dlp's metadata and the thumbnail itself,
                    in the same pass as its own rewrite, instead of yt-dlp's
                    Metadata and EmbedThumbnail steps rewriting the file
                    twice more
  KAVRIN_QT_RECORD  a file in the staging folder whose name only the program
                    knows; every result that passed the playback probe is
                    appended to it with its identity, so the program need
                    not check the same file again

A failure raises PostProcessingError with "KAVRIN_QT_MP4_FAILED" followed
by up to a few stage/reason tokens, which yt-dlp prints as
"ERROR: Postprocessing: KAVRIN_QT_MP4_FAILED ...".
"""

import atexit
import errno
import json
import math
import os
import stat
import struct
import subprocess
import tempfile
import threading
import time

from yt_dlp.postprocessor.common import PostProcessor
from yt_dlp.postprocessor.embedthumbnail import EmbedThumbnailPP
from yt_dlp.postprocessor.ffmpeg import FFmpegMetadataPP, FFmpegPostProcessor, FFmpegThumbnailsConvertorPP
from yt_dlp.utils import PostProcessingError

FAILURE_MARKER = 'KAVRIN_QT_MP4_FAILED'
# The name under which yt-dlp's steps take their ffmpeg arguments (the
# step's `basename` once it has checked ffmpeg; asking the step for it
# starts ffmpeg once more only to read its version).
FFMPEG_ARGS_NAME = 'ffmpeg'
PROGRESS_LINE = '[kavrinquicktime] preparing quicktime mp4'
# The tools' limits count their own time: how long they ran less the time
# they waited for a processor, so a busy machine that lets a tool run only
# now and then stretches its run instead of failing it, while a tool that
# hangs is still ended. Beside each, a generous bound on the clock for a
# machine so busy that the run cannot finish at all.
PROBE_LIMIT_SECONDS = 30
PROBE_CLOCK_LIMIT_SECONDS = 600
# A rewrite copies or encodes the whole file: its own time grows with the
# media's length.
CONVERT_LIMIT_SECONDS = 1800
CONVERT_LIMIT_PER_MEDIA_SECOND = 4
CONVERT_CLOCK_FACTOR = 4
# Top-level boxes read to find the index: an MP4 has a handful; a file
# with more is rewritten rather than walked further.
TOP_LEVEL_BOX_LIMIT = 64
PROBE_ENTRIES = 'stream=index,codec_type,codec_name,codec_tag_string:stream_disposition=attached_pic'
# A probe reads a container's header and the first packets of each stream,
# a few hundred KB; an MP4 whose index sits at its end would have to come
# through the pipe whole. Past this much the file itself is probed.
WAITING_PROBE_MOST_FED = 16 * 1024 * 1024

_ERRNO_REASONS = {
    errno.ENOSPC: 'no-space',
    errno.EDQUOT: 'no-space',
    errno.EACCES: 'permission',
    errno.EPERM: 'permission',
    errno.ENOENT: 'missing',
    errno.EEXIST: 'exists',
    errno.EROFS: 'read-only',
    errno.EIO: 'io',
}


def _processor_wait(pid):
    """Seconds the process has waited for a processor since its start, from
    /proc/PID/schedstat; None where the kernel keeps no such count."""
    try:
        with open(f'/proc/{pid}/schedstat', encoding='ascii') as f:
            return int(f.read().split()[1]) / 1e9
    except (OSError, ValueError, IndexError):
        return None


class ToolTimeout(Exception):
    """A tool ended at a limit: `limit` is that limit in seconds."""

    def __init__(self, limit):
        super().__init__(limit)
        self.limit = limit


def _timeout_failure(stage, timeout):
    # The limit that was hit goes into the token, so the message names it.
    return CompatibilityFailure(f'{stage}/timeout-{max(1, math.ceil(timeout.limit))}')


def run_limited(cmd, own_limit, clock_limit):
    """Runs a tool to its end with its output captured; returns (status,
    stdout, stderr). Ends it and raises ToolTimeout once its own time passes
    `own_limit` or the clock passes `clock_limit` (seconds). OSError when it
    cannot start."""
    run = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return finish_limited(run, own_limit, clock_limit)


def finish_limited(run, own_limit, clock_limit):
    """run_limited for a tool already started, counted from now; its
    standard input is the caller's."""
    with run:
        started = time.monotonic()
        # A tool started earlier has waited for a processor before.
        waited_before = _processor_wait(run.pid) or 0.0
        try:
            waited = 0.0
            while True:
                elapsed = time.monotonic() - started
                # Read before the wait below, so a tool that ends meanwhile
                # is not counted on its last (zero) figure.
                wait = _processor_wait(run.pid)
                if wait is not None:
                    waited = wait - waited_before
                own_left = own_limit - (elapsed - waited)
                clock_left = clock_limit - elapsed
                if clock_left <= 0:
                    raise ToolTimeout(clock_limit)
                if own_left <= 0:
                    raise ToolTimeout(own_limit)
                left = min(own_left, clock_left)
                try:
                    stdout, stderr = run.communicate(timeout=min(left, 0.1))
                    return run.returncode, stdout, stderr
                except subprocess.TimeoutExpired:
                    continue
        except ToolTimeout:
            run.kill()
            run.communicate()
            raise
        except BaseException:
            run.kill()
            raise


class _WaitingProbe:
    """ffprobe started before the download has finished. Most of a probe's
    time is ffprobe's own start (it loads some 200 libraries): started once
    yt-dlp has chosen the formats, it has loaded by the time the download is
    done, and then reads the file from its standard input. Through a pipe it
    cannot seek, so only a report that holds a video stream is taken;
    anything else is asked of the file itself."""

    def __init__(self, probe):
        self._run = subprocess.Popen([probe, '-v', 'error', '-show_entries', PROBE_ENTRIES, '-of', 'json', 'pipe:0'],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def close(self):
        if self._run.returncode is None:
            self._run.kill()
            self._run.communicate()

    def streams(self, path, before):
        """The streams of the file at `path`, still as `before`
        (_regular_file_status), or None without a clear report."""
        try:
            fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
        except OSError:
            return None
        try:
            st = os.fstat(fd)
        except OSError:
            os.close(fd)
            return None
        if (st.st_dev, st.st_ino, st.st_size, st.st_mode, st.st_mtime_ns) != before:
            os.close(fd)
            return None
        # Fed piece by piece on a thread of its own: ffprobe reads a few
        # hundred KB and ends, which ends the feeding (a broken pipe), and
        # a probe that stops reading is still ended at its limits.
        pipe, self._run.stdin = self._run.stdin, None
        feeder = threading.Thread(target=_feed, args=(fd, pipe), daemon=True)
        feeder.start()
        try:
            status, stdout, _ = finish_limited(self._run, PROBE_LIMIT_SECONDS, PROBE_CLOCK_LIMIT_SECONDS)
        except (ToolTimeout, OSError):
            return None
        finally:
            feeder.join()
        if status != 0:
            return None
        try:
            streams = json.loads(stdout.decode('utf-8', 'replace'))['streams']
        except (ValueError, KeyError, TypeError):
            return None
        if not isinstance(streams, list):
            return None
        streams = [s for s in streams if isinstance(s, dict)]
        if not any(s.get('codec_type') == 'video' and not (s.get('disposition') or {}).get('attached_pic')
                   for s in streams):
            return None
        return streams


def _feed(fd, pipe):
    """Writes the file `fd` (at most WAITING_PROBE_MOST_FED bytes) into
    `pipe` until the reader has enough; closes both."""
    try:
        left = WAITING_PROBE_MOST_FED
        while left > 0:
            part = os.read(fd, min(left, 256 * 1024))
            if not part:
                break
            pipe.write(part)
            left -= len(part)
    except OSError:
        pass
    finally:
        os.close(fd)
        try:
            pipe.close()
        except OSError:
            pass


_waiting_probe = None


def _start_waiting_probe(downloader):
    global _waiting_probe
    if _waiting_probe is not None:
        return
    probe = FFmpegPostProcessor(downloader)._paths.get('ffprobe')
    if not probe:
        return
    try:
        _waiting_probe = _WaitingProbe(probe)
    except OSError:
        pass


def _take_waiting_probe():
    global _waiting_probe
    waiting, _waiting_probe = _waiting_probe, None
    return waiting


@atexit.register
def _close_waiting_probe():
    waiting = _take_waiting_probe()
    if waiting is not None:
        waiting.close()


class CompatibilityFailure(Exception):
    """A failure with its stage/reason tokens, most telling first."""

    def __init__(self, *tokens):
        super().__init__(' '.join(tokens))
        self.tokens = tokens


def _os_failure(stage, err):
    reason = _ERRNO_REASONS.get(err.errno)
    if reason is None:
        reason = f'errno-{err.errno}' if isinstance(err.errno, int) else 'io'
    return CompatibilityFailure(f'{stage}/{reason}')


def compatibility_mode():
    return 'local' if os.environ.get('KAVRIN_QT_MODE', '').strip().lower() == 'local' else 'portable'


def prefers_av1_source():
    # The portable mode never prefers AV1, whatever the machine can decode.
    return (compatibility_mode() == 'local'
            and os.environ.get('KAVRIN_QT_PREFER_AV1_SOURCE', '').strip().lower() == 'true')


def allowed_video_codecs(mode):
    return {'h264', 'hevc', 'av1'} if mode == 'local' else {'h264', 'hevc'}


def _codec_family(vcodec):
    """ffprobe codec names and yt-dlp's vcodec strings, reduced to one word."""
    v = (vcodec or '').strip().lower()
    if v.startswith(('avc', 'h264')):
        return 'h264'
    if v.startswith(('hvc', 'hev', 'h265', 'hevc')):
        return 'hevc'
    if v.startswith(('av01', 'av1')):
        return 'av1'
    return v


def _has_video(fmt):
    vcodec = (fmt.get('vcodec') or '').strip().lower()
    return vcodec not in ('', 'none')


def index_in_front(path):
    """Whether the file is an MP4 whose index ('moov') comes before its media
    data ('mdat'): only its top-level box headers are read."""
    try:
        with open(path, 'rb') as f:
            size = os.fstat(f.fileno()).st_size
            offset = 0
            for n in range(TOP_LEVEL_BOX_LIMIT):
                f.seek(offset)
                head = f.read(16)
                if len(head) < 8:
                    return False
                length, kind = struct.unpack('>I4s', head[:8])
                if n == 0 and kind != b'ftyp':
                    return False
                if kind == b'moov':
                    return True
                if kind == b'mdat':
                    return False
                if length == 1:
                    if len(head) < 16:
                        return False
                    length = struct.unpack('>Q', head[8:16])[0]
                    if length < 16:
                        return False
                elif length < 8:
                    return False  # 0 runs to the end of the file: no index after it
                offset += length
                if offset >= size:
                    return False
    except OSError:
        return False
    return False


def embed_requests():
    words = {w.strip().lower() for w in os.environ.get('KAVRIN_QT_EMBED', '').split(',')}
    return 'metadata' in words, 'thumbnail' in words


class KavrinQuickTimeSelectPP(PostProcessor):
    """Among video formats of equal height, the playable ones rank higher."""

    def run(self, info):
        # The formats are chosen: the download comes next, and then the
        # step's probe of it.
        _start_waiting_probe(self._downloader)
        formats = info.get('formats')
        if not isinstance(formats, list) or len(formats) < 2:
            return [], info
        mode = compatibility_mode()
        allowed = allowed_video_codecs(mode)
        prefer_av1 = prefers_av1_source()

        def rank(fmt):
            family = _codec_family(fmt.get('vcodec'))
            if prefer_av1 and family == 'av1':
                return 2
            return 1 if family in allowed else 0

        slots = [i for i, f in enumerate(formats) if isinstance(f, dict) and _has_video(f)]
        # yt-dlp lists formats worst first and picks from the end; a stable
        # sort keeps its order except that, at one height, playable formats
        # move behind (above) the ones that would need converting.
        ordered = sorted(
            (formats[i] for i in slots),
            key=lambda f: (f.get('height') or 0, rank(f)))
        reordered = list(formats)
        for slot, fmt in zip(slots, ordered):
            reordered[slot] = fmt
        info['formats'] = reordered
        return [], info


class KavrinQuickTimePP(FFmpegPostProcessor):
    """Makes the downloaded file an MP4 the system player plays."""

    def run(self, info):
        self._downloader.to_screen(PROGRESS_LINE)
        try:
            return self._prepare(info)
        except CompatibilityFailure as failure:
            raise PostProcessingError(' '.join((FAILURE_MARKER, *failure.tokens)))

    # -- steps ---------------------------------------------------------------

    def _prepare(self, info):
        mode = compatibility_mode()
        stage = self._stage_folder()
        source = info.get('filepath') or ''
        self._check_private(stage, source)
        before = self._regular_file_status(source)

        streams = self._probe_streams(source, before)
        video = [s for s in streams if s.get('codec_type') == 'video'
                 and not (s.get('disposition') or {}).get('attached_pic')]
        audio = [s for s in streams if s.get('codec_type') == 'audio']
        if not video:
            raise CompatibilityFailure('metadata/no-video')

        args, encodes_video = self._conversion_args(mode, video[0], audio)
        folder = os.path.dirname(source)
        stem = os.path.splitext(os.path.basename(source))[0]
        target = os.path.join(folder, stem + '.mp4')
        if target != source and os.path.lexists(target):
            raise CompatibilityFailure('file/exists')

        embedding = _Embedding(self, info, 1 + len(audio))
        try:
            if (target == source and not embedding.wanted()
                    and self._fits_as_it_is(mode, streams, video, audio) and index_in_front(source)):
                # Nothing would change but the file's place on the disk: the
                # download is checked where it is.
                self._verify_with_app(mode, source, len(audio))
                if self._regular_file_status(source) != before:
                    raise CompatibilityFailure('file/changed')
                self._record_verified(mode, source)
                return [], info
            self._rewrite(mode, source, target, before, args, encodes_video, embedding, len(audio),
                          info.get('duration'))
        finally:
            embedding.clean_up()
        self._record_verified(mode, target)

        info['filepath'] = target
        info['ext'] = 'mp4'
        return ([source] if source != target else []), info

    def _rewrite(self, mode, source, target, before, args, encodes_video, embedding, audio_count, duration=None):
        folder = os.path.dirname(source)
        try:
            fd, work = tempfile.mkstemp(prefix='.kavrinqt-', suffix='.mp4', dir=folder)
            os.close(fd)
        except OSError as err:
            raise _os_failure('file', err)
        try:
            self._convert(source, work, args, encodes_video, embedding, duration)
            if self._regular_file_status(source) != before:
                raise CompatibilityFailure('file/changed')
            if not self._verify_with_app(mode, work, audio_count):
                self._check_result(mode, work, audio_count)
            try:
                # The result gets the download's own permissions and time.
                os.chmod(work, stat.S_IMODE(before[3]))
                os.utime(work, ns=(before[4], before[4]))
                os.replace(work, target)
            except OSError as err:
                raise _os_failure('file', err)
        finally:
            if os.path.lexists(work):
                try:
                    os.remove(work)
                except OSError:
                    pass

    @staticmethod
    def _fits_as_it_is(mode, streams, video, audio):
        """The conversion would copy every stream of the file unchanged."""
        if len(video) != 1 or len(streams) != 1 + len(audio):
            return False
        family = _codec_family(video[0].get('codec_name'))
        tag = (video[0].get('codec_tag_string') or '').lower()
        if family not in allowed_video_codecs(mode) or (family == 'hevc' and tag != 'hvc1'):
            return False
        return all((s.get('codec_name') or '').lower() == 'aac' for s in audio)

    def _record_verified(self, mode, path):
        """Tells the program which file passed the playback probe: its
        identity goes into the record file the program named."""
        record = os.environ.get('KAVRIN_QT_RECORD', '')
        if not record or not os.environ.get('KAVRIN_QT_APP', ''):
            return
        try:
            st = os.lstat(path)
            line = json.dumps({'path': path, 'mode': mode, 'dev': st.st_dev, 'ino': st.st_ino,
                               'size': st.st_size, 'mtime_ns': st.st_mtime_ns}) + '\n'
            fd = os.open(record, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
            try:
                os.write(fd, line.encode('utf-8'))
            finally:
                os.close(fd)
        except OSError:
            # Without the record the program checks the file itself.
            pass

    def _stage_folder(self):
        stage = os.environ.get('KAVRIN_QT_STAGE', '')
        if not stage or not os.path.isabs(stage):
            raise CompatibilityFailure('file/missing')
        try:
            return os.path.realpath(stage, strict=True)
        except OSError as err:
            raise _os_failure('file', err)

    def _check_private(self, stage, source):
        # Only a file that lies inside the job's own staging folder may be
        # rewritten; anything else belongs to the user.
        if not source or not os.path.isabs(source):
            raise CompatibilityFailure('file/not-private')
        folder = os.path.realpath(os.path.dirname(source))
        if os.path.commonpath([stage, folder]) != stage:
            raise CompatibilityFailure('file/not-private')

    def _regular_file_status(self, path):
        try:
            st = os.lstat(path)
        except OSError as err:
            raise _os_failure('file', err)
        if not stat.S_ISREG(st.st_mode):
            raise CompatibilityFailure('file/not-regular')
        return (st.st_dev, st.st_ino, st.st_size, st.st_mode, st.st_mtime_ns)

    def _probe_streams(self, path, before=None):
        waiting = _take_waiting_probe()
        if waiting is not None:
            try:
                streams = waiting.streams(path, before) if before is not None else None
            finally:
                waiting.close()
            if streams is not None:
                return streams
        # ffprobe where yt-dlp would look for it, without yt-dlp's version
        # check, which would start it once more only to read its version.
        probe = self._paths.get('ffprobe')
        if not probe:
            raise CompatibilityFailure('ffprobe/missing')
        cmd = [probe, '-v', 'error', '-show_entries', PROBE_ENTRIES, '-of', 'json', '--', path]
        try:
            status, stdout, _ = run_limited(cmd, PROBE_LIMIT_SECONDS, PROBE_CLOCK_LIMIT_SECONDS)
        except ToolTimeout as timeout:
            raise _timeout_failure('ffprobe', timeout)
        except OSError as err:
            raise _os_failure('ffprobe', err)
        if status != 0:
            raise CompatibilityFailure(f'ffprobe/exit-{status}', 'ffprobe/invalid-media')
        try:
            report = json.loads(stdout.decode('utf-8', 'replace'))
            streams = report['streams']
            if not isinstance(streams, list):
                raise ValueError('streams')
        except (ValueError, KeyError, TypeError):
            raise CompatibilityFailure('ffprobe/invalid-report')
        return [s for s in streams if isinstance(s, dict)]

    def _conversion_args(self, mode, video, audio):
        # Video options name the first video stream: a cover added after the
        # streams is copied as it is.
        args = ['-map', f'0:{video["index"]}']
        family = _codec_family(video.get('codec_name'))
        encodes_video = family not in allowed_video_codecs(mode)
        if encodes_video:
            args += ['-c:v:0', 'libx264', '-preset', 'veryfast', '-crf', '20', '-pix_fmt:v:0', 'yuv420p']
        else:
            args += ['-c:v:0', 'copy']
            if family == 'hevc':
                args += ['-tag:v:0', 'hvc1']
        for n, stream in enumerate(audio):
            args += ['-map', f'0:{stream["index"]}']
            if (stream.get('codec_name') or '').lower() == 'aac':
                args += [f'-c:a:{n}', 'copy']
            else:
                args += [f'-c:a:{n}', 'aac', f'-b:a:{n}', '192k']
        return args, encodes_video

    def _convert(self, source, work, args, encodes_video, embedding, duration=None):
        # ffmpeg where yt-dlp would look for it, without yt-dlp's version
        # check, which starts it once more (0.2 s) only to read its version:
        # the program has checked the ffmpeg it names before the run.
        ffmpeg = self._paths.get('ffmpeg')
        if not ffmpeg:
            raise CompatibilityFailure('ffmpeg/missing')
        stage = 'software' if encodes_video else 'ffmpeg'
        inputs = ['-i', source]
        for path in embedding.inputs():
            inputs += ['-i', path]
        cmd = [ffmpeg, '-hide_banner', '-nostdin', '-loglevel', 'error', '-y', *inputs,
               *args, '-map_metadata', '0', '-movflags', '+faststart', *embedding.options(),
               '-f', 'mp4', work]
        try:
            seconds = max(0.0, float(duration or 0))
        except (TypeError, ValueError):
            seconds = 0.0
        own_limit = CONVERT_LIMIT_SECONDS + CONVERT_LIMIT_PER_MEDIA_SECOND * seconds
        try:
            status, _, stderr = run_limited(cmd, own_limit, CONVERT_CLOCK_FACTOR * own_limit)
        except ToolTimeout as timeout:
            raise _timeout_failure(stage, timeout)
        except OSError as err:
            raise _os_failure('ffmpeg', err)
        if status != 0:
            text = stderr.decode('utf-8', 'replace').lower()
            if 'unknown encoder' in text or 'encoder not found' in text:
                raise CompatibilityFailure(f'{stage}/encoder-missing')
            if 'no space left' in text:
                raise CompatibilityFailure('file/no-space')
            raise CompatibilityFailure(f'{stage}/exit-{status}')

    def _check_result(self, mode, work, audio_count):
        self._check_streams(mode, self._probe_streams(work), audio_count)

    @staticmethod
    def _check_streams(mode, streams, audio_count):
        video = [s for s in streams if s.get('codec_type') == 'video'
                 and not (s.get('disposition') or {}).get('attached_pic')]
        audio = [s for s in streams if s.get('codec_type') == 'audio']
        if len(video) != 1 or len(audio) != audio_count:
            raise CompatibilityFailure('metadata/content-changed')
        family = _codec_family(video[0].get('codec_name'))
        tag = (video[0].get('codec_tag_string') or '').lower()
        if family not in allowed_video_codecs(mode) or (family == 'hevc' and tag != 'hvc1'):
            raise CompatibilityFailure('ffprobe/incompatible')
        if any((s.get('codec_name') or '').lower() != 'aac' for s in audio):
            raise CompatibilityFailure('ffprobe/incompatible')

    def _verify_with_app(self, mode, work, audio_count):
        """The program's playback probe on the result; False when no probe is
        configured. Its track counts stand in for a second ffprobe run: the
        result must hold the one video track and every audio track."""
        app = os.environ.get('KAVRIN_QT_APP', '')
        if not app:
            return False
        flag = '--kavrin-quicktime-verify-local' if mode == 'local' else '--kavrin-quicktime-verify'
        try:
            status, stdout, stderr = run_limited([app, flag, work], PROBE_LIMIT_SECONDS, PROBE_CLOCK_LIMIT_SECONDS)
        except ToolTimeout as timeout:
            raise _timeout_failure('avfoundation', timeout)
        except OSError as err:
            raise _os_failure('avfoundation', err)
        counts = stdout.decode('utf-8', 'replace').split()
        if len(counts) == 3 and all(c.isdigit() for c in counts):
            video, audio = int(counts[0]), int(counts[1])
            # A file the probe could not read at all is its own failure below.
            if (status == 0 or video > 0) and (video != 1 or audio != audio_count):
                raise CompatibilityFailure('metadata/content-changed')
        if status == 0:
            return True
        kinds = set()
        codec = False
        for line in stderr.decode('utf-8', 'replace').splitlines():
            fields = line.split()
            if len(fields) == 4 and fields[0] == 'KAVRIN_QT_TRACK' and fields[1] in ('video', 'audio'):
                if fields[2] == 'codec':
                    codec = True
                else:
                    kinds.add(fields[1])
        if kinds == {'video', 'audio'}:
            raise CompatibilityFailure('avfoundation/decode-both')
        if kinds:
            raise CompatibilityFailure(f'avfoundation/decode-{kinds.pop()}')
        if codec:
            raise CompatibilityFailure('avfoundation/incompatible')
        raise CompatibilityFailure(f'avfoundation/exit-{status}')


def _without_option(args, name):
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
        elif arg == name:
            skip = True
        else:
            out.append(arg)
    return out


class _Embedding:
    """yt-dlp's metadata and thumbnail steps, folded into the step's own
    ffmpeg pass. The options are the ones those steps would give ffmpeg, in
    their order, so the last of two settings wins as it did when each step
    rewrote the file: the thumbnail step's own options come last."""

    def __init__(self, pp, info, streams):
        self._pp = pp
        self._info = info
        self._streams = streams  # the output's streams before the cover
        self._metadata, self._thumbnail = embed_requests()
        self._inputs = []
        self._options = []
        self._remove = []
        self._prepared = False

    def wanted(self):
        self._prepare()
        return bool(self._options)

    def inputs(self):
        self._prepare()
        return list(self._inputs)

    def options(self):
        self._prepare()
        return list(self._options)

    def clean_up(self):
        for path in self._remove:
            try:
                os.remove(path)
            except OSError:
                pass
        self._remove = []

    def _prepare(self):
        if self._prepared:
            return
        self._prepared = True
        downloader = self._pp._downloader
        metadata_args = []
        if self._metadata:
            step = FFmpegMetadataPP(downloader, add_metadata=True, add_chapters=True, add_infojson='if_exists')
            try:
                step._fixup_chapters(self._info)
                if self._info.get('chapters'):
                    chapters = self._chapter_file()
                    self._inputs.append(chapters)
                    self._remove.append(chapters)
                    for opts in step._get_chapter_opts(self._info['chapters'], chapters):
                        if opts[0] == '-map_metadata':
                            # The chapters' input follows the download.
                            opts = ('-map_metadata', str(len(self._inputs)))
                        self._options += list(opts)
                for opts in step._get_metadata_opts(self._info):
                    self._options += list(opts)
            except PostProcessingError:
                raise CompatibilityFailure('metadata/invalid-report')
            self._options += ['-movflags', '+faststart']
            metadata_args = step._configuration_args(FFMPEG_ARGS_NAME, ['_o1', '_o', ''])
        picture = self._picture() if self._thumbnail else None
        if picture:
            # The thumbnail's step wrote the file last, with its own
            # container flags: the metadata step's (key-value tags, which
            # drop the cover) never reached the result.
            metadata_args = _without_option(metadata_args, '-movflags')
        self._options += metadata_args
        if picture:
            step = EmbedThumbnailPP(downloader)
            self._inputs.append(picture)
            # The cover follows the video and the audio streams and is
            # copied, whatever the video is encoded with.
            cover = self._streams
            self._options += ['-map', str(len(self._inputs)), f'-c:{cover}', 'copy',
                              f'-disposition:{cover}', 'attached_pic', '-movflags', '+faststart',
                              *step._configuration_args(FFMPEG_ARGS_NAME, ['_o1', '_o', ''])]

    def _chapter_file(self):
        folder = os.path.dirname(self._info['filepath'])
        try:
            fd, path = tempfile.mkstemp(prefix='.kavrinqt-', suffix='.meta', dir=folder)
            os.close(fd)
        except OSError as err:
            raise _os_failure('file', err)
        return path

    def _picture(self):
        """The thumbnail yt-dlp's own step would embed, converted as it would
        convert it; nothing when there is none on disk."""
        thumbnails = self._info.get('thumbnails') or []
        idx = next((-i for i, t in enumerate(thumbnails[::-1], 1) if t.get('filepath')), None)
        if idx is None:
            return None
        path = thumbnails[idx]['filepath']
        if not os.path.exists(path):
            return None
        convertor = FFmpegThumbnailsConvertorPP(self._pp._downloader)
        convertor.fixup_webp(self._info, idx)
        path = thumbnails[idx]['filepath']
        ext = os.path.splitext(path)[1][1:]
        if ext not in ('jpg', 'jpeg', 'png'):
            try:
                converted = convertor.convert_thumbnail(path, 'png')
            except PostProcessingError:
                raise CompatibilityFailure('ffmpeg/invalid-media')
            self._remove.append(converted)
            return converted
        return path
