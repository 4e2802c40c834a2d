"""Writes STAGE/NAME as NAME.zip (Windows) or NAME.tar.gz into OUT, the same
bytes for the same files: entries in name order, every timestamp STAMP, no
owners, modes only as executable or not.
    make-archive.py STAGE NAME STAMP OUT"""
import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def entries(stage, name):
    root = os.path.join(stage, name)
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for file in sorted(files):
            path = os.path.join(folder, file)
            yield path, os.path.relpath(path, stage).replace(os.sep, "/")


def mode_of(path):
    return 0o755 if os.access(path, os.X_OK) else 0o644


def write_zip(stage, name, stamp, target):
    when = time.gmtime(max(stamp, 315532800))[:6]  # zip cannot say before 1980
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
        for path, arcname in entries(stage, name):
            info = zipfile.ZipInfo(arcname, when)
            info.external_attr = mode_of(path) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as source:
                archive.writestr(info, source.read())


def write_tar_gz(stage, name, stamp, target):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for path, arcname in entries(stage, name):
            info = tarfile.TarInfo(arcname)
            info.mtime = stamp
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            if os.path.islink(path):  # libhexlume.so -> libhexlume.so.3 -> ...
                info.type = tarfile.SYMTYPE
                info.linkname = os.readlink(path)
                info.mode = 0o777
                archive.addfile(info)
                continue
            info.size = os.path.getsize(path)
            info.mode = mode_of(path)
            with open(path, "rb") as source:
                archive.addfile(info, source)
    with open(target, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=stamp) as packed:
            packed.write(buffer.getvalue())


def main():
    stage, name, stamp, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    if name.endswith("win64"):
        write_zip(stage, name, stamp, os.path.join(out, name + ".zip"))
    else:
        write_tar_gz(stage, name, stamp, os.path.join(out, name + ".tar.gz"))


main()
