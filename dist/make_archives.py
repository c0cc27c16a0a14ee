#!/usr/bin/env python3
"""Zip archives of the DOS and Windows programs, for people without Debian.

    doscopy-VERSION-dos.zip             DOSCOPY.EXE, DOSCOPY.TXT
    doscopy-VERSION-windows-x86_64.zip  doscopy.exe, README.txt

The texts come from this folder with CR LF line ends. Every entry carries
the time of SOURCE_DATE_EPOCH (else of the last commit), no owner and no
Unix mode, in a fixed order, so the same tree gives the same bytes.

With --check the archives are made twice and read back: the same bytes
both times, the programs as built, the texts in CR LF and plain ASCII, and
the DOS names 8.3. A failure ends with status 1.

Usage: make_archives.py --version V [--dos DOSCOPY.EXE] [--windows doscopy.exe] --out DIR [--check]
"""

import argparse
import io
import os
import re
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

# The earliest time a zip entry can hold: 1980-01-01 00:00:00.
ZIP_EPOCH = 315532800


def source_date_epoch():
    value = os.environ.get("SOURCE_DATE_EPOCH")
    if value:
        return int(value)
    # The last commit's time, when this tree is a repository of its own and
    # not a copy unpacked inside another one.
    top = os.path.dirname(HERE)
    try:
        done = subprocess.run(["git", "-C", top, "rev-parse", "--show-toplevel"], capture_output=True, text=True)
        if done.returncode == 0 and os.path.realpath(done.stdout.strip()) == os.path.realpath(top):
            done = subprocess.run(["git", "-C", top, "log", "-1", "--format=%ct"], capture_output=True, text=True)
            if done.returncode == 0 and done.stdout.strip():
                return int(done.stdout)
    except OSError:
        pass
    return ZIP_EPOCH


def text(name, version):
    """A text of this folder with LF made CR LF. DOS shows bytes in its own
    code page, so the texts keep to ASCII, which reads alike in all."""
    with open(os.path.join(HERE, name), "rb") as f:
        data = f.read().decode("ascii")
    return data.replace("@VERSION@", version).replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def kinds(args):
    """(archive name, [(entry name, bytes)]) for each program given."""
    made = []
    if args.dos:
        made.append(("doscopy-%s-dos.zip" % args.version,
                     [("DOSCOPY.EXE", read(args.dos)), ("DOSCOPY.TXT", text("DOSCOPY.TXT", args.version))]))
    if args.windows:
        made.append(("doscopy-%s-windows-x86_64.zip" % args.version,
                     [("doscopy.exe", read(args.windows)), ("README.txt", text("README.txt", args.version))]))
    return made


def zip_bytes(entries, epoch):
    stamp = time.gmtime(max(epoch, ZIP_EPOCH))[:6]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            # Made on MS-DOS as far as any unzip can tell: no Unix owner or
            # mode to carry over from the machine that made it.
            info.create_system = 0
            info.external_attr = 0x20  # the archive attribute, as DOS sets it
            z.writestr(info, data, compresslevel=9)
    return out.getvalue()


def write(path, data):
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def check(name, data, again, entries):
    problems = []
    if data != again:
        problems.append("made twice, the bytes differ")
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        names = z.namelist()
        if names != [n for n, _ in entries]:
            problems.append("entries %s, expected %s" % (names, [n for n, _ in entries]))
        for entry, expected in entries:
            got = z.read(entry) if entry in names else None
            if got != expected:
                problems.append("%s: not the bytes that were put in" % entry)
            if entry.endswith((".TXT", ".txt")) and got is not None:
                if re.search(rb"(?<!\r)\n|\r(?!\n)", got):
                    problems.append("%s: a line end other than CR LF" % entry)
                if any(b > 0x7E or (b < 0x20 and b not in (0x0D, 0x0A)) for b in got):
                    problems.append("%s: a byte beyond printable ASCII" % entry)
            if "-dos." in name and not re.fullmatch(r"[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?", entry):
                problems.append("%s: not an 8.3 name" % entry)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--dos", help="DOSCOPY.EXE as built")
    parser.add_argument("--windows", help="doscopy.exe as built")
    parser.add_argument("--out", required=True, help="the folder the archives go to")
    parser.add_argument("--check", action="store_true", help="make each twice and read it back")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    epoch = source_date_epoch()
    failed = 0
    for name, entries in kinds(args):
        data = zip_bytes(entries, epoch)
        path = os.path.join(args.out, name)
        write(path, data)
        if not args.check:
            print("%s: %d bytes" % (path, len(data)))
            continue
        problems = check(name, data, zip_bytes(entries, epoch), entries)
        print("%s %s" % ("ok  " if not problems else "FAIL", path))
        for p in problems:
            print("       " + p)
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
