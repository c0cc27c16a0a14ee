#!/usr/bin/env python3
"""DOSCOPY.EXE end to end under DOSBox.

Every case runs the real executable inside DOSBox from a batch file, with
standard output redirected to a file, and is judged against a model of its
own written here: the DOS text conventions, the splitting of the command
tail, and what the three refusals look like. Cases are grouped in tables;
each group of cases runs in one DOSBox launch in a folder of its own, and
the groups run side by side.

The byte cases are the ones the Linux end-to-end tests run, shared through
tests/e2e/byte_cases.h: e2e_export_cases writes them into a folder, and
--cases names that folder. With --export-with the suite runs the exporter
into it first. The text model, the messages and the status rule are the
wine suite's too: tests/suites/doscopy_model.py; each case is reported as
tests/suites/suite_report.py prints it.

With --archive the program is the entry --exe of that zip archive, taken
out as a user would, so the archive people download is what runs here.

Usage: dosbox_suite.py --exe DOSCOPY.EXE --cases DIR [--export-with e2e_export_cases]
                       [--archive ZIP] [--dosbox dosbox] [--work DIR] [--jobs N]
"""

import argparse
import concurrent.futures
import os
import shutil
import struct
import subprocess
import sys
import tempfile

# The model and the reporter both suites share; no bytecode left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "suites"))
from doscopy_model import (NO_INFILE, NO_OUTFILE, USAGE, compare, describe, expected_status,  # noqa: E402
                           export_byte_cases, folder_files, program_from_archive, read, read_byte_cases,
                           translate)
from suite_report import Report  # noqa: E402

# --- What DOSBox's shell hands the program -----------------------------------


def shell_tail(text: str) -> bytes:
    """The tail the DOSBox shell hands the program for a batch line whose
    arguments (redirection already taken out) are `text`."""
    return text.encode("latin-1").rstrip(b" ")[:126]


def split_tail(tail: bytes) -> list:
    """The arguments the command sees, entry 0 left out."""
    data = tail + b"\r"
    args, current, quoted, i = [], bytearray(), False, 0

    def end():
        if current:
            args.append(bytes(current))
            current.clear()

    while i < len(data):
        c = data[i]
        if c == 0x5C and i + 1 < len(data) and data[i + 1] == 0x22:
            current.append(0x22)
            i += 2
            continue
        if c == 0:
            end()
        elif c == 0x22:
            end()
            quoted = not quoted
        elif not quoted and c in (0x20, 0x09, 0x0D):
            end()
        else:
            current.append(c)
        i += 1
    end()
    return args


class Folder:
    """The files of one case folder as the model sees them: upper-case DOS
    names, sub-folders as names ending in a backslash."""

    def __init__(self, name, files, dirs):
        self.name = name
        self.files = {k.upper(): v for k, v in files.items()}
        self.dirs = {d.upper() for d in dirs}

    def resolve(self, arg: bytes):
        """('file', key), ('device', name), ('dir', key), ('missing', key),
        ('nopath', None) or ('invalid', None)."""
        try:
            name = arg.decode("ascii")
        except UnicodeDecodeError:
            return ("invalid", None)
        if any(c in name for c in '"\r'):  # DOSBox refuses these in names
            return ("invalid", None)
        name = name.upper()
        prefix = "C:\\" + self.name + "\\"
        if name.startswith(prefix):
            name = name[len(prefix):]
        parts = []
        for part in name.split("\\"):
            if part in ("", "."):
                continue
            if part == "..":
                if not parts:
                    return ("nopath", None)
                parts.pop()
            else:
                parts.append(part)
        if parts == ["NUL"]:
            return ("device", "NUL")
        for depth in range(1, len(parts)):
            if "\\".join(parts[:depth]) not in self.dirs:
                return ("nopath", None)
        key = "\\".join(parts)
        if key in self.dirs:
            return ("dir", key)
        if key in self.files:
            return ("file", key)
        return ("missing", key)


def same_name_before_dos3(a: bytes, b: bytes):
    """How the program tells the source from the destination before DOS 3.0,
    which has no canonical names: the names as typed, in upper case, with
    either slash."""
    def fold(name):
        return name.upper().replace(b"/", b"\\")
    return fold(a) == fold(b)


def expect_tail(folder: Folder, tail: bytes, version=None):
    """(message, {file key: expected bytes}) for a run with this tail."""
    args = split_tail(tail)
    after = dict(folder.files)
    if len(args) != 2:
        return USAGE, after
    src_kind, src = folder.resolve(args[0])
    if src_kind != "file":
        return NO_INFILE, after
    source = folder.files[src]
    dst_kind, dst = folder.resolve(args[1])
    if dst_kind == "device":
        return b"", after
    if dst_kind == "file" and dst == src and version is not None and version < (3, 0):
        if same_name_before_dos3(args[0], args[1]):
            return NO_OUTFILE, after
        # Another spelling goes unseen: opening the destination empties the
        # source before its first read.
        after[dst] = b""
        return b"", after
    if dst_kind in ("invalid", "nopath", "dir") or (dst_kind == "file" and dst == src):
        return NO_OUTFILE, after
    after[dst] = translate(source)
    return b"", after


# --- The cases ---------------------------------------------------------------


# Byte cases: each source as IN.TXT, copied to OUT.TXT. They all come from
# the shared table (read_byte_cases); a byte case belongs there, so that
# Linux and wine run it too.

# Command-tail cases. "{dir}" stands for the case's own folder name. Each
# folder holds IN.TXT and the sub-folder SUB, plus what `extra` adds.
IN_TEXT = b"first line\nsecond line\r\n"
TAIL_CASES = [
    # (what, tail as typed in the batch file, extra files)
    ("no arguments", "", {}),
    ("blanks only", "   ", {}),
    ("one argument", "IN.TXT", {}),
    ("three arguments", "IN.TXT OUT.TXT EXTRA", {}),
    # The Linux build answers these alone; DOS has no options.
    ("--help is one argument", "--help", {}),
    ("--version is one argument", "--version", {}),
    ("runs of blanks", "   IN.TXT     OUT.TXT   ", {}),
    ("a tab separates", "IN.TXT\tOUT.TXT", {}),
    ("quoted source", '"IN.TXT" OUT.TXT', {}),
    ("quote after text starts a new argument", 'IN.TXT"OUT.TXT"', {}),
    ("text after a closing quote starts a new argument", '"IN.TXT"OUT.TXT', {}),
    ("two quoted arguments back to back", '"IN.TXT""OUT.TXT"', {}),
    ("quote inside a word splits it in three", 'IN.TXT"X"OUT.TXT', {}),
    ("empty quotes add no argument", '"" IN.TXT OUT.TXT', {}),
    ("empty quotes and one argument", '"" IN.TXT', {}),
    ("unclosed quote takes the rest", '"IN.TXT OUT.TXT', {}),
    ("unclosed quote keeps the CR in the destination", 'IN.TXT "OUT.TXT', {}),
    ("backslash quote is a literal quote", 'IN.TXT A\\"B', {}),
    ("backslash quote inside quotes", '"IN.TXT\\" OUT.TXT', {}),
    ("two backslashes and a quote inside quotes", '"IN.TXT\\\\" OUT.TXT', {}),
    ("backslash quote starts the destination", 'IN.TXT \\"OUT.TXT', {}),
    ("plain backslashes are path separators", "IN.TXT SUB\\OUT.TXT", {}),
    ("lower-case names", "in.txt out.txt", {}),
    ("long tail read whole", "IN.TXT" + " " * 108 + "OUT.TXT", {}),
    ("tail cut by the shell", "IN.TXT" + " " * 108 + "OUT.TXT" + " " * 10 + "EXTRA", {}),
    ("missing source", "NONE.TXT OUT.TXT", {}),
    ("source in a missing folder", "NODIR\\IN.TXT OUT.TXT", {}),
    ("source is a folder", "SUB OUT.TXT", {}),
    ("destination is a folder", "IN.TXT SUB", {}),
    ("destination in a missing folder", "IN.TXT NODIR\\OUT.TXT", {}),
    ("destination is the source", "IN.TXT IN.TXT", {}),
    ("destination is the source in lower case", "IN.TXT in.txt", {}),
    ("destination is the source through .\\", "IN.TXT .\\IN.TXT", {}),
    ("destination is the source through ..", "IN.TXT SUB\\..\\IN.TXT", {}),
    ("destination is the source by full name", "IN.TXT C:\\{dir}\\IN.TXT", {}),
    ("existing destination is emptied first", "IN.TXT OUT.TXT", {"OUT.TXT": b"old and much longer\r\n" * 50}),
    ("destination is the NUL device", "IN.TXT NUL", {}),
    # NUL as the source is left out: DOSBox's NUL device never reports the
    # end of its data, so the copy would never end.
]

# Cases run with DOSBox reporting DOS 2.10: before DOS 3.0 the environment
# holds no program path, and start-up must not look for one; nor is there a
# canonical name to compare source and destination by. DOSBox answers that
# call whatever version it reports, so only a spelling that it would see
# through and the names alone do not shows which test the program made.
OLD_DOS_CASES = [
    ("DOS 2.10: a copy", "IN.TXT OUT.TXT"),
    ("DOS 2.10: quoted arguments", '"IN.TXT" "OUT.TXT"'),
    ("DOS 2.10: one argument", "IN.TXT"),
    ("DOS 2.10: destination is the source", "IN.TXT in.txt"),
    ("DOS 2.10: destination is the source by the same path", "SUB\\..\\IN.TXT sub\\..\\in.txt"),
    ("DOS 2.10: the source through .\\ goes unseen", "IN.TXT .\\IN.TXT"),
    ("DOS 2.10: the source through .. goes unseen", "IN.TXT SUB\\..\\IN.TXT"),
]

# --- A floppy image for the full disk --------------------------------------
# DOSBox's own folder drives report a full disk unreliably; its FAT driver
# on an image reports it as DOS does, with a short write. The image is a
# 160 KiB single-sided floppy whose free space is all but used up.

SECTOR = 512
FAT_TOTAL, FAT_RESERVED, FAT_COPIES, FAT_SECTORS, FAT_ROOT_ENTRIES = 320, 1, 2, 1, 64
FAT_ROOT = FAT_RESERVED + FAT_COPIES * FAT_SECTORS
FAT_DATA = FAT_ROOT + FAT_ROOT_ENTRIES * 32 // SECTOR


def floppy_image(free_clusters):
    clusters = FAT_TOTAL - FAT_DATA
    image = bytearray(FAT_TOTAL * SECTOR)
    boot = struct.pack("<3s8sHBHBHHBHHHII", b"\xeb\x3c\x90", b"DOSCOPY ", SECTOR, 1, FAT_RESERVED,
                       FAT_COPIES, FAT_ROOT_ENTRIES, FAT_TOTAL, 0xFE, FAT_SECTORS, 8, 1, 0, 0)
    image[:len(boot)] = boot
    image[510:512] = b"\x55\xaa"
    used = clusters - free_clusters
    fat = [0xFFE, 0xFFF] + [c + 1 for c in range(2, used + 1)] + [0xFFF] + [0] * free_clusters
    packed = bytearray(FAT_SECTORS * SECTOR)
    for i, v in enumerate(fat):
        o = i * 3 // 2
        if i % 2 == 0:
            packed[o] |= v & 0xFF
            packed[o + 1] |= (v >> 8) & 0x0F
        else:
            packed[o] |= (v << 4) & 0xF0
            packed[o + 1] |= (v >> 4) & 0xFF
    for copy in range(FAT_COPIES):
        start = (FAT_RESERVED + copy * FAT_SECTORS) * SECTOR
        image[start:start + len(packed)] = packed
    filler = struct.pack("<8s3sB10sHHHI", b"FILL    ", b"BIN", 0, bytes(10), 0, 0x21, 2, used * SECTOR)
    image[FAT_ROOT * SECTOR:FAT_ROOT * SECTOR + 32] = filler
    return bytes(image)


def floppy_file(image, name83):
    """The bytes of a root-folder file of the image, or None."""
    def fat_entry(c):
        o = (FAT_RESERVED * SECTOR) + c * 3 // 2
        v = image[o] | image[o + 1] << 8
        return v >> 4 if c % 2 else v & 0xFFF

    for i in range(FAT_ROOT_ENTRIES):
        e = image[FAT_ROOT * SECTOR + i * 32:FAT_ROOT * SECTOR + i * 32 + 32]
        if e[:11] != name83:
            continue
        first, size = struct.unpack("<HI", e[26:32])
        data, c = bytearray(), first
        while 2 <= c < 0xFF8 and len(data) < size:
            start = (FAT_DATA + c - 2) * SECTOR
            data += image[start:start + SECTOR]
            c = fat_entry(c)
        return bytes(data[:size])
    return None


def check_disk_full(case, host):
    problems = compare(read(os.path.join(host, "MSG")), b"", status_of(host), "255", {}, {})
    copied = floppy_file(read(case.image_path), b"OUT     TXT")
    whole = translate(case.folder.files["BIG.TXT"])
    if not copied or not whole.startswith(copied) or len(copied) >= len(whole):
        problems.append("A:\\OUT.TXT: expected a beginning of the copy, came %s" % describe(copied))
    return problems


# --- Running ----------------------------------------------------------------


# IF ERRORLEVEL N holds for every status from N up, so the ladder goes down.
STATUS_LADDER = [(255, "255"), (4, "4-254"), (3, "3"), (2, "2"), (1, "1")]


class Case:
    def __init__(self, what, folder, tail, check, image=None, version=None):
        self.what = what
        self.version = version  # the DOS version DOSBox reports, when not its own
        self.image = image  # a floppy image mounted as A:, if any
        self.image_path = None
        self.folder = folder  # Folder model before the run
        self.tail = tail
        self.check = check  # (case, host folder) -> list of problems


def batch_lines(index, case):
    label = "S%03d" % index
    lines = [
        "CD \\" + case.folder.name,
        "C:\\DOSCOPY.EXE > MSG " + case.tail,
    ]
    for rung, (level, _) in enumerate(STATUS_LADDER):
        lines.append("IF ERRORLEVEL %d GOTO %s%d" % (level, label, rung))
    lines += ["ECHO 0 > STATUS", "GOTO %sE" % label]
    for rung, (_, name) in enumerate(STATUS_LADDER):
        lines += [":%s%d" % (label, rung), "ECHO %s > STATUS" % name, "GOTO %sE" % label]
    lines += [":%sE" % label, "CD \\"]
    if case.version is not None:
        lines = ["VER SET %d %d" % case.version] + lines + ["VER SET 5 0"]
    return lines


def status_of(host):
    text = read(os.path.join(host, "STATUS"))
    return None if text is None else text.decode("latin-1").strip()


def check_tail(case, host):
    message, after = expect_tail(case.folder, shell_tail(case.tail), case.version)
    return compare(read(os.path.join(host, "MSG")), message, status_of(host), str(expected_status(message)),
                   folder_files(host, upper=True, leave_out=("MSG", "STATUS")), after)


def make_cases(byte_cases):
    cases = []
    for stem, name, source in byte_cases:
        folder = Folder(stem, {"IN.TXT": source}, [])
        cases.append(Case("bytes: " + name, folder, "IN.TXT OUT.TXT", check_tail))
    for i, (what, tail, extra) in enumerate(TAIL_CASES):
        name = "T%02d" % i
        files = {"IN.TXT": IN_TEXT}
        files.update(extra)
        folder = Folder(name, files, ["SUB"])
        cases.append(Case(what, folder, tail.replace("{dir}", name), check_tail))
    for i, (what, tail) in enumerate(OLD_DOS_CASES):
        folder = Folder("V%02d" % i, {"IN.TXT": IN_TEXT}, ["SUB"])
        cases.append(Case(what, folder, tail, check_tail, version=(2, 10)))
    big = b"a line of the source that is long enough\n" * 400
    cases.append(Case("a full disk ends the copy with status 255", Folder("F00", {"BIG.TXT": big}, []),
                      "BIG.TXT A:\\OUT.TXT", check_disk_full, floppy_image(free_clusters=8)))
    return cases


def write_conf(path):
    with open(path, "w") as f:
        f.write(
            "[sdl]\noutput=surface\n"
            "[dosbox]\nmemsize=16\n"
            "[cpu]\ncore=dynamic\ncputype=auto\ncycles=fixed 3000000\n"
            "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
            "[autoexec]\n"
        )


def run_group(args, group_index, cases):
    root = os.path.join(args.work, "g%d" % group_index)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    shutil.copy(args.exe, os.path.join(root, "DOSCOPY.EXE"))
    lines = []
    for i, case in enumerate(cases):
        host = os.path.join(root, case.folder.name)
        os.makedirs(host)
        for d in case.folder.dirs:
            os.makedirs(os.path.join(host, d))
        for name, data in case.folder.files.items():
            with open(os.path.join(host, name), "wb") as f:
                f.write(data)
        lines += batch_lines(i, case)
    with open(os.path.join(root, "RUN.BAT"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))
    conf = os.path.join(args.work, "g%d.conf" % group_index)
    write_conf(conf)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    command = ["timeout", str(args.timeout), args.dosbox, "-conf", conf, "-c", "mount c " + root]
    for case in cases:
        if case.image is not None:  # one image a group
            case.image_path = os.path.join(args.work, "g%d.img" % group_index)
            with open(case.image_path, "wb") as f:
                f.write(case.image)
            command += ["-c", "imgmount a " + case.image_path + " -t floppy"]
    command += ["-c", "c:", "-c", "call RUN.BAT", "-c", "exit"]
    done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    results = []
    for case in cases:
        host = os.path.join(root, case.folder.name)
        if done.returncode == 124 and status_of(host) is None:
            # Cases run in order: the first without a status hung.
            problems = ["DOSBox stopped after %d s before this case finished" % args.timeout]
        else:
            problems = case.check(case, host)
        results.append((case, problems))
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True, help="the program, or its entry in --archive")
    parser.add_argument("--cases", required=True, help="the folder e2e_export_cases writes")
    parser.add_argument("--export-with", metavar="PROGRAM", help="run e2e_export_cases into --cases first")
    parser.add_argument("--archive", metavar="ZIP", help="take the program out of this archive")
    parser.add_argument("--dosbox", default="dosbox")
    parser.add_argument("--work", default="dosbox-work")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--timeout", type=int, default=60)
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)
    os.makedirs(args.work, exist_ok=True)
    unpacked = tempfile.TemporaryDirectory()
    if args.archive:
        args.exe = program_from_archive(args.archive, args.exe, unpacked.name)
        print("the program from %s" % args.archive)
    args.exe = os.path.abspath(args.exe)
    if args.export_with:
        export_byte_cases(args.export_with, args.cases)

    cases = make_cases(read_byte_cases(args.cases))
    plain = [c for c in cases if c.image is None]
    groups = [plain[i::args.jobs] for i in range(args.jobs)] + [[c] for c in cases if c.image is not None]
    report = Report("dosbox")
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for index, results in enumerate(pool.map(lambda g: run_group(args, g[0], g[1]), enumerate(groups))):
            for case, problems in results:
                report.case(case.what, problems,
                            where=os.path.join(args.work, "g%d" % index, case.folder.name))
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
