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
  KAVRIN_QT_APP     the program; when set, its playback probe checks the
                    result before it replaces the download

A failure raises PostProcessingError with "KAVRIN_QT_MP4_FAILED" followed
by up to a few stage/reason tokens, which yt-dlp prints as
"ERROR: Postprocessing: KAVRIN_QT_MP4_FAILED ...".
"""

import errno
import json
import os
import stat
import subprocess
import tempfile

from yt_dlp.postprocessor.common import PostProcessor
from yt_dlp.postprocessor.ffmpeg import FFmpegPostProcessor
from yt_dlp.utils import PostProcessingError

FAILURE_MARKER = 'KAVRIN_QT_MP4_FAILED'
PROGRESS_LINE = '[kavrinquicktime] preparing quicktime mp4'
PROBE_LIMIT_SECONDS = 30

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


class QuickTimeFailure(Exception):
    """A failure with its stage/reason tokens, most telling first."""

    def __init__(self, *tokens):
        super().__init__(' '.join(tokens))
        self.tokens = tokens


def _os_failure(stage, err):
    reason = _ERRNO_REASONS.get(err.errno)
    if reason is None:
        reason = f'errno-{err.errno}' if isinstance(err.errno, int) else 'io'
    return QuickTimeFailure(f'{stage}/{reason}')


def quicktime_mode():
    return 'local' if os.environ.get('KAVRIN_QT_MODE', '').strip().lower() == 'local' else 'portable'


def prefers_av1_source():
    # The portable mode never prefers AV1, whatever the machine can decode.
    return (quicktime_mode() == 'local'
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


class KavrinQuickTimeSelectPP(PostProcessor):
    """Among video formats of equal height, the playable ones rank higher."""

    def run(self, info):
        formats = info.get('formats')
        if not isinstance(formats, list) or len(formats) < 2:
            return [], info
        mode = quicktime_mode()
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
        except QuickTimeFailure as failure:
            raise PostProcessingError(' '.join((FAILURE_MARKER, *failure.tokens)))

    # -- steps ---------------------------------------------------------------

    def _prepare(self, info):
        mode = quicktime_mode()
        stage = self._stage_folder()
        source = info.get('filepath') or ''
        self._check_private(stage, source)
        before = self._regular_file_status(source)

        streams = self._probe_streams(source)
        video = [s for s in streams if s.get('codec_type') == 'video'
                 and not (s.get('disposition') or {}).get('attached_pic')]
        audio = [s for s in streams if s.get('codec_type') == 'audio']
        if not video:
            raise QuickTimeFailure('metadata/no-video')

        args, encodes_video = self._conversion_args(mode, video[0], audio)
        folder = os.path.dirname(source)
        stem = os.path.splitext(os.path.basename(source))[0]
        target = os.path.join(folder, stem + '.mp4')
        if target != source and os.path.lexists(target):
            raise QuickTimeFailure('file/exists')

        try:
            fd, work = tempfile.mkstemp(prefix='.kavrinqt-', suffix='.mp4', dir=folder)
            os.close(fd)
        except OSError as err:
            raise _os_failure('file', err)
        try:
            self._convert(source, work, args, encodes_video)
            if self._regular_file_status(source) != before:
                raise QuickTimeFailure('file/changed')
            self._check_result(mode, work, len(audio))
            self._verify_with_app(mode, work)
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

        info['filepath'] = target
        info['ext'] = 'mp4'
        return ([source] if source != target else []), info

    def _stage_folder(self):
        stage = os.environ.get('KAVRIN_QT_STAGE', '')
        if not stage or not os.path.isabs(stage):
            raise QuickTimeFailure('file/missing')
        try:
            return os.path.realpath(stage, strict=True)
        except OSError as err:
            raise _os_failure('file', err)

    def _check_private(self, stage, source):
        # Only a file that lies inside the job's own staging folder may be
        # rewritten; anything else belongs to the user.
        if not source or not os.path.isabs(source):
            raise QuickTimeFailure('file/not-private')
        folder = os.path.realpath(os.path.dirname(source))
        if os.path.commonpath([stage, folder]) != stage:
            raise QuickTimeFailure('file/not-private')

    def _regular_file_status(self, path):
        try:
            st = os.lstat(path)
        except OSError as err:
            raise _os_failure('file', err)
        if not stat.S_ISREG(st.st_mode):
            raise QuickTimeFailure('file/not-regular')
        return (st.st_dev, st.st_ino, st.st_size, st.st_mode, st.st_mtime_ns)

    def _probe_streams(self, path):
        probe = self.probe_executable
        if not probe:
            raise QuickTimeFailure('ffprobe/missing')
        cmd = [probe, '-v', 'error', '-show_entries',
               'stream=index,codec_type,codec_name,codec_tag_string:stream_disposition=attached_pic',
               '-of', 'json', '--', path]
        try:
            run = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True,
                                 timeout=PROBE_LIMIT_SECONDS)
        except subprocess.TimeoutExpired:
            raise QuickTimeFailure('ffprobe/timeout')
        except OSError as err:
            raise _os_failure('ffprobe', err)
        if run.returncode != 0:
            raise QuickTimeFailure(f'ffprobe/exit-{run.returncode}', 'ffprobe/invalid-media')
        try:
            report = json.loads(run.stdout.decode('utf-8', 'replace'))
            streams = report['streams']
            if not isinstance(streams, list):
                raise ValueError('streams')
        except (ValueError, KeyError, TypeError):
            raise QuickTimeFailure('ffprobe/invalid-report')
        return [s for s in streams if isinstance(s, dict)]

    def _conversion_args(self, mode, video, audio):
        args = ['-map', f'0:{video["index"]}']
        family = _codec_family(video.get('codec_name'))
        encodes_video = family not in allowed_video_codecs(mode)
        if encodes_video:
            args += ['-c:v', 'libx264', '-preset', 'veryfast', '-crf', '20', '-pix_fmt', 'yuv420p']
        else:
            args += ['-c:v', 'copy']
            if family == 'hevc':
                args += ['-tag:v', 'hvc1']
        for n, stream in enumerate(audio):
            args += ['-map', f'0:{stream["index"]}']
            if (stream.get('codec_name') or '').lower() == 'aac':
                args += [f'-c:a:{n}', 'copy']
            else:
                args += [f'-c:a:{n}', 'aac', f'-b:a:{n}', '192k']
        return args, encodes_video

    def _convert(self, source, work, args, encodes_video):
        ffmpeg = self.executable
        if not ffmpeg:
            raise QuickTimeFailure('ffmpeg/missing')
        stage = 'software' if encodes_video else 'ffmpeg'
        cmd = [ffmpeg, '-hide_banner', '-nostdin', '-loglevel', 'error', '-y', '-i', source,
               *args, '-map_metadata', '0', '-movflags', '+faststart', '-f', 'mp4', work]
        try:
            run = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True)
        except OSError as err:
            raise _os_failure('ffmpeg', err)
        if run.returncode != 0:
            text = run.stderr.decode('utf-8', 'replace').lower()
            if 'unknown encoder' in text or 'encoder not found' in text:
                raise QuickTimeFailure(f'{stage}/encoder-missing')
            if 'no space left' in text:
                raise QuickTimeFailure('file/no-space')
            raise QuickTimeFailure(f'{stage}/exit-{run.returncode}')

    def _check_result(self, mode, work, audio_count):
        streams = self._probe_streams(work)
        video = [s for s in streams if s.get('codec_type') == 'video']
        audio = [s for s in streams if s.get('codec_type') == 'audio']
        if len(video) != 1 or len(audio) != audio_count:
            raise QuickTimeFailure('metadata/content-changed')
        family = _codec_family(video[0].get('codec_name'))
        tag = (video[0].get('codec_tag_string') or '').lower()
        if family not in allowed_video_codecs(mode) or (family == 'hevc' and tag != 'hvc1'):
            raise QuickTimeFailure('ffprobe/incompatible')
        if any((s.get('codec_name') or '').lower() != 'aac' for s in audio):
            raise QuickTimeFailure('ffprobe/incompatible')

    def _verify_with_app(self, mode, work):
        app = os.environ.get('KAVRIN_QT_APP', '')
        if not app:
            return
        flag = '--kavrin-quicktime-verify-local' if mode == 'local' else '--kavrin-quicktime-verify'
        try:
            run = subprocess.run([app, flag, work], stdin=subprocess.DEVNULL, capture_output=True,
                                 timeout=PROBE_LIMIT_SECONDS)
        except subprocess.TimeoutExpired:
            raise QuickTimeFailure('avfoundation/timeout')
        except OSError as err:
            raise _os_failure('avfoundation', err)
        if run.returncode == 0:
            return
        kinds = set()
        codec = False
        for line in run.stderr.decode('utf-8', 'replace').splitlines():
            fields = line.split()
            if len(fields) == 4 and fields[0] == 'KAVRIN_QT_TRACK' and fields[1] in ('video', 'audio'):
                if fields[2] == 'codec':
                    codec = True
                else:
                    kinds.add(fields[1])
        if kinds == {'video', 'audio'}:
            raise QuickTimeFailure('avfoundation/decode-both')
        if kinds:
            raise QuickTimeFailure(f'avfoundation/decode-{kinds.pop()}')
        if codec:
            raise QuickTimeFailure('avfoundation/incompatible')
        raise QuickTimeFailure(f'avfoundation/exit-{run.returncode}')
