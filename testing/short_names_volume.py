#!/usr/bin/python3
"""A folder served again through FUSE as a volume with a smaller file-name
limit, as some network shares and encrypted folders have: the volume says
so (statfs, and so pathconf NAME_MAX) and refuses a longer name with
ENAMETOOLONG.

usage: short_names_volume.py BACKING MOUNTPOINT NAME_MAX

Runs in the foreground until the volume is unmounted (fusermount -u).
"""

import errno
import os
import sys

import fusepy


class ShortNames(fusepy.Operations):
    def __init__(self, backing, name_max):
        self.backing = backing
        self.name_max = name_max

    def _path(self, path):
        for part in path.split('/'):
            if len(os.fsencode(part)) > self.name_max:
                raise fusepy.FuseOSError(errno.ENAMETOOLONG)
        return os.path.join(self.backing, path.lstrip('/'))

    def _call(self, fn, *args):
        try:
            return fn(*args)
        except OSError as err:
            raise fusepy.FuseOSError(err.errno)

    def access(self, path, mode):
        if not os.access(self._path(path), mode, follow_symlinks=False):
            raise fusepy.FuseOSError(errno.EACCES)

    def getattr(self, path, fh=None):
        st = self._call(os.lstat, self._path(path))
        keys = ('st_mode', 'st_nlink', 'st_uid', 'st_gid', 'st_size', 'st_atime', 'st_mtime', 'st_ctime', 'st_ino')
        return {key: getattr(st, key) for key in keys}

    def readdir(self, path, fh):
        return ['.', '..'] + self._call(os.listdir, self._path(path))

    def readlink(self, path):
        return self._call(os.readlink, self._path(path))

    def statfs(self, path):
        st = self._call(os.statvfs, self._path(path))
        keys = ('f_bavail', 'f_bfree', 'f_blocks', 'f_bsize', 'f_favail', 'f_ffree', 'f_files', 'f_flag', 'f_frsize')
        values = {key: getattr(st, key) for key in keys}
        values['f_namemax'] = self.name_max
        return values

    def chmod(self, path, mode):
        return self._call(os.chmod, self._path(path), mode)

    def chown(self, path, uid, gid):
        return self._call(os.lchown, self._path(path), uid, gid)

    def mknod(self, path, mode, dev):
        return self._call(os.mknod, self._path(path), mode, dev)

    def mkdir(self, path, mode):
        return self._call(os.mkdir, self._path(path), mode)

    def rmdir(self, path):
        return self._call(os.rmdir, self._path(path))

    def unlink(self, path):
        return self._call(os.unlink, self._path(path))

    def symlink(self, target, source):
        return self._call(os.symlink, source, self._path(target))

    def link(self, target, source):
        return self._call(os.link, self._path(source), self._path(target))

    def rename(self, old, new):
        return self._call(os.rename, self._path(old), self._path(new))

    def utimens(self, path, times=None):
        return self._call(os.utime, self._path(path), times)

    def open(self, path, flags):
        return self._call(os.open, self._path(path), flags)

    def create(self, path, mode, fi=None):
        return self._call(os.open, self._path(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def read(self, path, size, offset, fh):
        return self._call(os.pread, fh, size, offset)

    def write(self, path, data, offset, fh):
        return self._call(os.pwrite, fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            return self._call(os.ftruncate, fh, length)
        return self._call(os.truncate, self._path(path), length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        return self._call(os.fsync, fh)

    def release(self, path, fh):
        return self._call(os.close, fh)


def main():
    backing, mountpoint, name_max = sys.argv[1], sys.argv[2], int(sys.argv[3])
    fusepy.FUSE(ShortNames(os.path.abspath(backing), name_max), mountpoint, foreground=True, nothreads=True)


if __name__ == '__main__':
    main()
