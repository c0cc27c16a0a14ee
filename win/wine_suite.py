#!/usr/bin/env python3
"""doscopy.exe end to end under wine.

Every case runs the real executable under wine, headless, in a folder of
its own, with standard output redirected, and is judged on the exact bytes
of the messages, the exit status and every file of the folder afterwards.
Most cases hand wine the arguments, which it quotes into a Windows command
line as any Windows program would; the command-line cases write the
command line into a batch file for wine's cmd, which passes it on as it
stands, so the program's own splitter meets it unchanged.

The byte cases are the ones the Linux end-to-end tests and the DOSBox suite
run, shared through tests/e2e/byte_cases.h: e2e_export_cases writes them
into a folder, and --cases names that folder. The text model, the messages
and the status rule are the DOSBox suite's too: tests/suites/doscopy_model.py;
each case is reported as tests/suites/suite_report.py prints it.

With --archive the program is the entry --exe of that zip archive, taken
out as a user would, as in the DOSBox suite.

With --through, the program's gathered writes are held to the same
program built to write every piece at once: on nearly full disks it must
keep no fewer bytes, hold no more space than its bytes, and end with 255;
and it must make few ReadFile and WriteFile calls, counted in wine's relay
trace. With --console-event and --map, the program's console control
handler runs on a thread of its own in the middle of a large copy, as
Windows runs it on Ctrl-C: the copy must end with STATUS_CONTROL_C_EXIT and
an exact beginning of the copy, no shorter than when the handler started.

Usage: wine_suite.py --exe doscopy.exe --cases DIR [--export-with e2e_export_cases]
                     [--pipe-server pipe_server.exe] [--through doscopy_through.exe]
                     [--console-event console_event.exe --map doscopy.map]
                     [--archive ZIP] [--wine wine] [--work DIR] [--prefix DIR] [--jobs N]
                     [--only TEXT] [--repeat N]
"""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# The model and the reporter both suites share; no bytecode left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "suites"))
from doscopy_model import (ABNORMAL, NO_INFILE, NO_OUTFILE, USAGE, compare, describe,  # noqa: E402
                           expected_status, export_byte_cases, folder_files, program_from_archive, read,
                           read_byte_cases, translate)
from suite_report import Report  # noqa: E402

IN_TEXT = b"first line\nsecond line\r\nthird\x1aafter the end\n"
COPY = translate(IN_TEXT)
OLD = b"old and much longer\r\n" * 50
BIG = b"a line of the source that is long enough\n" * 2000

# --- The cases ---------------------------------------------------------------
#
# A case is a folder holding `files` (name: bytes; sub-folders are SUB and
# DIR WITH BLANKS), a run of the program there, and what must come of it: the
# message on standard output, the status (unless given, the one that goes
# with the message: 1 after any of the three, 0 after a copy), and the files afterwards (`after`
# lists the changes: name: bytes, or None for a file that must not exist).
# In arguments "{dir}" stands for the folder's full Windows name, Z:\...


class Case:
    def __init__(self, what, args=None, line=None, files=None, message=b"", status=None, after=None,
                 error=b"", env=None, exe=None, read_only=(), full_disk=False, pipe=False, named=None,
                 skip=None):
        self.what = what
        self.skip = skip  # why the case cannot run here, if it cannot
        self.args = args  # handed to wine, which quotes them into a command line
        self.line = line  # or the command line after the program's name, through cmd
        self.files = {"IN.TXT": IN_TEXT} if files is None else files
        self.message = message
        self.status = expected_status(message) if status is None else status
        self.after = after or {}
        self.error = error  # expected on standard error
        self.env = env or {}  # added to wine's environment
        self.exe = exe  # the program's name under the work folder, when not the usual
        self.read_only = read_only
        self.full_disk = full_disk
        self.pipe = pipe  # standard output is a pipe, not a file
        self.named = named  # how the batch file names the program, when not ..\doscopy.exe


SERVER = "..\\pipe_server.exe"
PIPE_OUT, PIPE_IN, PIPE_Z, PIPE_NONE = ("\\\\.\\pipe\\doscopy-" + n for n in ("out", "in", "z", "none"))

CASES = [
    # The messages, as exact bytes on a redirected standard output.
    Case("no arguments", [], message=USAGE),
    Case("one argument", ["IN.TXT"], message=USAGE),
    Case("three arguments", ["IN.TXT", "OUT.TXT", "EXTRA"], message=USAGE),
    # The Linux build answers these alone; the Windows build has no options.
    Case("--help is one argument", ["--help"], message=USAGE),
    Case("--version is one argument", ["--version"], message=USAGE),
    Case("the message on a pipe", ["IN.TXT"], message=USAGE, pipe=True),
    Case("a copy", ["IN.TXT", "OUT.TXT"], after={"OUT.TXT": COPY}),
    Case("a copy into a sub-folder", ["IN.TXT", "SUB\\OUT.TXT"], after={"SUB\\OUT.TXT": COPY}),
    Case("forward slashes", ["IN.TXT", "SUB/OUT.TXT"], after={"SUB\\OUT.TXT": COPY}),
    Case("existing destination is emptied first", ["IN.TXT", "OUT.TXT"],
         files={"IN.TXT": IN_TEXT, "OUT.TXT": OLD}, after={"OUT.TXT": COPY}),
    Case("destination is the NUL device", ["IN.TXT", "NUL"]),
    Case("source is the NUL device", ["NUL", "OUT.TXT"], after={"OUT.TXT": b""}),
    # Missing files and folders, and folders in a file's place.
    Case("missing source", ["NONE.TXT", "OUT.TXT"], message=NO_INFILE),
    Case("source in a missing folder", ["NODIR\\IN.TXT", "OUT.TXT"], message=NO_INFILE),
    Case("source on a drive wine does not map", ["Q:\\IN.TXT", "OUT.TXT"], message=NO_INFILE),
    Case("source is a folder", ["SUB", "OUT.TXT"], message=NO_INFILE),
    Case("destination is a folder", ["IN.TXT", "SUB"], message=NO_OUTFILE),
    Case("destination is a folder, with a final backslash", ["IN.TXT", "SUB\\"], message=NO_OUTFILE),
    Case("destination in a missing folder", ["IN.TXT", "NODIR\\OUT.TXT"], message=NO_OUTFILE),
    Case("destination through a file as a folder", ["IN.TXT", "IN.TXT\\OUT.TXT"], message=NO_OUTFILE),
    Case("destination name with a wildcard", ["IN.TXT", "OUT*.TXT"], message=NO_OUTFILE),
    # The same file under Windows spellings.
    Case("destination is the source", ["IN.TXT", "IN.TXT"], message=NO_OUTFILE),
    Case("destination is the source in lower case", ["IN.TXT", "in.txt"], message=NO_OUTFILE),
    Case("destination is the source through .\\", ["IN.TXT", ".\\IN.TXT"], message=NO_OUTFILE),
    Case("destination is the source through SUB\\..\\", ["IN.TXT", "SUB\\..\\IN.TXT"], message=NO_OUTFILE),
    Case("destination is the source by full name", ["IN.TXT", "{dir}\\IN.TXT"], message=NO_OUTFILE),
    Case("destination is the source by full name in lower case", ["in.txt", "{dir_lower}\\in.txt"],
         message=NO_OUTFILE),
    Case("destination is the source with forward slashes", ["IN.TXT", "SUB/../IN.TXT"], message=NO_OUTFILE),
    Case("a file of the same name in another folder is another file", ["IN.TXT", "SUB\\IN.TXT"],
         files={"IN.TXT": IN_TEXT, "SUB\\IN.TXT": OLD}, after={"SUB\\IN.TXT": COPY}),
    # The read-only attribute, which wine shows for a file without write bits.
    Case("read-only destination", ["IN.TXT", "RO.TXT"], files={"IN.TXT": IN_TEXT, "RO.TXT": OLD},
         message=NO_OUTFILE, read_only=["RO.TXT"]),
    Case("read-only source", ["IN.TXT", "OUT.TXT"], after={"OUT.TXT": COPY}, read_only=["IN.TXT"]),
    # Names with blanks and beyond ASCII, through the command line.
    Case("names with blanks", ["my file.txt", "DIR WITH BLANKS\\out file.txt"], files={"my file.txt": IN_TEXT},
         after={"DIR WITH BLANKS\\out file.txt": COPY}),
    Case("names with blanks, the destination the source", ["my file.txt", "MY FILE.TXT"],
         files={"my file.txt": IN_TEXT}, message=NO_OUTFILE),
    Case("names beyond ASCII", ["Grüße ñ.txt", "日本語 😀.txt"], files={"Grüße ñ.txt": IN_TEXT},
         after={"日本語 😀.txt": COPY}),
    Case("a name beyond ASCII in other case is the same file", ["Grüße.txt", "GRÜßE.TXT"],
         files={"Grüße.txt": IN_TEXT}, message=NO_OUTFILE),
    Case("program in a folder with a blank in its name", ["IN.TXT", "OUT.TXT"], exe="dos tools\\doscopy.exe",
         after={"OUT.TXT": COPY}),
    # Command lines as typed, through cmd: no quoting on the way.
    Case("quoted names", line='"IN.TXT" "OUT.TXT"', after={"OUT.TXT": COPY}),
    Case("text after a closing quote starts a new argument", line='"IN.TXT"OUT.TXT', after={"OUT.TXT": COPY}),
    Case("a quote inside a word splits it in three", line='IN.TXT"X"OUT.TXT', message=USAGE),
    Case("empty quotes add no argument", line='"" IN.TXT OUT.TXT', after={"OUT.TXT": COPY}),
    Case("runs of blanks and a tab", line="   IN.TXT  \t  OUT.TXT   ", after={"OUT.TXT": COPY}),
    Case("backslash quote is a literal quote", line='IN.TXT A\\"B', message=NO_OUTFILE),
    Case("a quoted name with blanks", line='"my file.txt" OUT.TXT', files={"my file.txt": IN_TEXT},
         after={"OUT.TXT": COPY}),
    # The program's own name quoted in part: quotes toggle up to the first
    # blank outside them, as Windows' C runtime reads it.
    Case("a program path quoted in part", line="IN.TXT OUT.TXT", exe="dos tools\\doscopy.exe",
         named='"..\\dos tools"\\doscopy.exe', after={"OUT.TXT": COPY}),
    Case("a program path quoted in two parts", line="IN.TXT OUT.TXT", exe="dos tools\\doscopy.exe",
         named='..\\"dos"" tools\\"doscopy.exe', after={"OUT.TXT": COPY}),
    Case("a program path quoted in part, then a tab", line="\tIN.TXT OUT.TXT", exe="dos tools\\doscopy.exe",
         named='"..\\dos tools"\\doscopy.exe', after={"OUT.TXT": COPY}),
    # Named pipes with one instance each, served by pipe_server.exe, which
    # starts the copy. The copy opens the pipe's name only once: a second
    # open would find the instance taken.
    Case("a named pipe as the destination", line="take PIPE.TXT %s ..\\doscopy.exe BIG.TXT %s" % (PIPE_OUT, PIPE_OUT),
         named=SERVER, files={"BIG.TXT": BIG}, after={"PIPE.TXT": translate(BIG)}),
    Case("a named pipe as the source", line="give BIG.TXT %s ..\\doscopy.exe %s OUT.TXT" % (PIPE_IN, PIPE_IN),
         named=SERVER, files={"BIG.TXT": BIG}, after={"OUT.TXT": translate(BIG)}),
    Case("a named pipe as the source, ended by Ctrl-Z", line="give IN.TXT %s ..\\doscopy.exe %s OUT.TXT" % (
        PIPE_Z, PIPE_Z), named=SERVER, after={"OUT.TXT": COPY}),
    Case("a named pipe nobody serves, as the destination", ["IN.TXT", PIPE_NONE], message=NO_OUTFILE),
    Case("a named pipe nobody serves, as the source", [PIPE_NONE, "OUT.TXT"], message=NO_INFILE),
    # Statuses beyond 0, and start-up's limits.
    Case("a full disk ends the copy with status 255", ["BIG.TXT", "FULL\\OUT.TXT"], files={"BIG.TXT": BIG},
         status=255, full_disk=True),
    Case("an environment past 32,766 bytes stops start-up", ["IN.TXT", "OUT.TXT"], status=3, error=ABNORMAL,
         env={"DOSCOPY_FILLER": "x" * 33000}),
]

# Arguments are read from a 4 KiB stack, as on DOS: longer ones stop start-up.
CASES.append(Case("arguments past the stack stop start-up", ["IN.TXT", "O" * 3600], status=3, error=ABNORMAL))


def byte_cases(folder):
    return [Case("bytes: " + name, ["IN.TXT", "OUT.TXT"], files={"IN.TXT": source},
                 after={"OUT.TXT": translate(source)}) for _, name, source in read_byte_cases(folder)]


def path_cases(work):
    """The program's path may have 125 characters, not 126."""
    base = windows_name(os.path.join(work, "p"))
    cases = []
    for length, status, error in ((125, 0, b""), (126, 3, ABNORMAL)):
        room = length - len(base) - len("\\doscopy.exe") - 1
        what = "a program path of %d characters" % length
        if room < 1:
            cases.append(Case(what, skip="the work folder's name is too long for it"))
            continue
        exe = "p\\" + "d" * room + "\\doscopy.exe"
        after = {"OUT.TXT": COPY} if status == 0 else {}
        cases.append(Case(what, ["IN.TXT", "OUT.TXT"], exe=exe, status=status, error=error, after=after))
    return cases


# --- Running -----------------------------------------------------------------


def windows_name(path):
    """Wine's drive Z: is the host's root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def host_path(root, name):
    return os.path.join(root, *name.split("\\"))


class Wine:
    # Wine's loader can fail before the program runs. Debian's wine has no
    # preloader: its loader lies at 0x7d000000, and the kernel starts the
    # loader's heap anywhere in the GiB above it. About once in a few
    # thousand starts the heap covers 0x7ffe0000, where wine must map the
    # shared user data page; wine then prints this, as an error of its
    # "virtual" channel, and ends with status 1. Under WINEDEBUG=-all that
    # looked like a refused copy that lost its message. Such a start says
    # nothing of the program, so it is made again.
    START_FAILED = b"failed to map the shared user data"
    START_TRIES = 3

    def __init__(self, program, prefix, timeout):
        self.program = program
        self.timeout = timeout
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # No debug output but the loader's errors above, no window, and no
        # offer to install Mono or Gecko.
        self.env.update(WINEPREFIX=prefix, WINEDEBUG="-all,err+virtual", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.lock = threading.Lock()
        self.restarts = 0

    def run(self, argv, cwd, stdout, stderr, env=None, timeout=None):
        """One program run by wine, to its end: a CompletedProcess, whose
        `restarts` counts the starts that failed in wine's loader and were
        made again. stdout and stderr are open files, or subprocess.PIPE."""
        command = ["timeout", "-k", "5", str(timeout or self.timeout), self.program] + argv
        restarts = 0
        while True:
            done = subprocess.run(command, cwd=cwd, env=dict(self.env, **(env or {})), stdin=subprocess.DEVNULL,
                                  stdout=stdout, stderr=stderr)
            error = done.stderr if stderr == subprocess.PIPE else read(stderr.name) if hasattr(stderr, "name") else b""
            if restarts + 1 == self.START_TRIES or self.START_FAILED not in (error or b""):
                break
            restarts += 1
            # The program never ran: nothing but wine's line was written.
            for f in (stdout, stderr):
                if hasattr(f, "truncate"):
                    f.seek(0)
                    f.truncate()
        with self.lock:
            self.restarts += restarts
        done.restarts = restarts
        return done

    def start(self):
        """Creates the prefix on the first run and keeps one wineserver for
        the whole suite; it ends by itself 10 s after the last program."""
        os.makedirs(self.env["WINEPREFIX"], exist_ok=True)
        server = os.path.join(os.path.dirname(shutil.which(self.program) or self.program), "wineserver")
        if os.path.exists(server):
            subprocess.run([server, "-p10"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.server = server
        began = time.monotonic()
        done = self.run(["cmd", "/c", "exit", "0"], None, subprocess.DEVNULL, subprocess.PIPE, timeout=300)
        if done.returncode != 0:
            sys.exit("wine cannot start a program (status %d): %r" % (done.returncode, done.stderr))
        print("wine ready in %.1f s (prefix %s)" % (time.monotonic() - began, self.env["WINEPREFIX"]))

    def stop(self):
        if os.path.exists(self.server):
            subprocess.run([self.server, "-k"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def cannot_mount():
    """Why a tmpfs could not be mounted: a user who is not root may not."""
    return "mounting a tmpfs needs root" if os.geteuid() != 0 else "cannot mount a tmpfs here"


def mount_full_disk(path):
    """A 64 KiB tmpfs: a copy larger than that fills it. Only root may
    mount; elsewhere the case is skipped."""
    os.makedirs(path)
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", path],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return done.returncode == 0


def unmount_under(folder):
    """What a run that was stopped midway left mounted."""
    with open("/proc/mounts") as f:
        points = [line.split()[1] for line in f]
    for point in points:
        if point.startswith(folder + os.sep):
            subprocess.run(["umount", point], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# --- Gathered writes against writing through ----------------------------------

# Lines of 42 bytes, as prose: 2 MiB, more than any of the small disks holds.
LARGE = b"a line of the source, forty-two bytes long\n" * 50000
# One small piece: once the host falls short, the rest goes 512 bytes at a
# time, where writing through goes 128 or 129.
PIECE_SLACK = 512


def near_full_disk(wine, work, size, programs):
    """Each program copies LARGE onto a tmpfs of `size`: what each keeps,
    with problems, or None where mount is not permitted."""
    kept, problems = {}, []
    for name, exe in programs.items():
        root = os.path.join(work, "full-%s-%s" % (size, name))
        os.makedirs(root)
        with open(os.path.join(root, "LARGE.TXT"), "wb") as f:
            f.write(LARGE)
        disk = os.path.join(root, "FULL")
        os.makedirs(disk)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", disk],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            return None, []
        try:
            with open(os.path.join(root, "out"), "wb") as out, open(os.path.join(root, "err"), "wb") as err:
                status = wine.run([windows_name(exe), "LARGE.TXT", "FULL\\OUT.TXT"], root, out, err).returncode
            copied = read(os.path.join(disk, "OUT.TXT"))
            held = os.stat(os.path.join(disk, "OUT.TXT")).st_blocks * 512 if copied is not None else 0
            copied = copied or b""
        finally:
            subprocess.run(["umount", disk])
        whole = translate(LARGE)
        if status != 255:
            problems.append("%s: status %d, expected 255; standard error %r" % (
                name, status, read(os.path.join(root, "err"))))
        if not copied or len(copied) >= len(whole) or not whole.startswith(copied):
            problems.append("%s: FULL\\OUT.TXT %s, expected a beginning of the copy" % (name, describe(copied)))
        if held > (len(copied) + 4095) // 4096 * 4096:
            problems.append("%s: %d bytes held for %d bytes copied" % (name, held, len(copied)))
        kept[name] = len(copied or b"")
    if kept["gathering"] + PIECE_SLACK < kept["through"]:
        problems.append("kept %d bytes, writing through kept %d" % (kept["gathering"], kept["through"]))
    return kept, problems


def host_calls(wine, work, exe, name):
    """ReadFile and WriteFile calls of the program's own thread for a copy
    of 1 MiB, from wine's relay trace (its loader names the thread)."""
    root = os.path.join(work, "calls-" + name)
    os.makedirs(root)
    source = LARGE[:1 << 20]
    with open(os.path.join(root, "IN.TXT"), "wb") as f:
        f.write(source)
    with open(os.path.join(root, "out"), "wb") as out, open(os.path.join(root, "trace"), "wb") as trace:
        status = wine.run([windows_name(exe), "IN.TXT", "OUT.TXT"], root, out, trace,
                          {"WINEDEBUG": "+relay,+loaddll"}).returncode
    thread, counts = None, {"ReadFile": 0, "WriteFile": 0}
    with open(os.path.join(root, "trace"), "rb") as trace:
        for line in trace:
            if thread is None:
                if b"loaddll" in line and b"doscopy" in line and b"Loaded" in line:
                    thread = line.split(b":", 1)[0]
                continue
            for call in counts:
                if line.startswith(thread + b":Call KERNEL32." + call.encode() + b"("):
                    counts[call] += 1
    ok = status == 0 and read(os.path.join(root, "OUT.TXT")) == translate(source)
    return (counts if thread is not None and ok else None), len(source)


STATUS_CONTROL_C_EXIT = 0xC000013A


def handler_offset(map_file):
    """The console control handler's offset in the program's image, from
    the linker's map."""
    base = handler = None
    with open(map_file) as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        words = line.split()
        if "__image_base__" in words and base is None:
            base = int(words[0], 16)
        if line.startswith(" .text$") and "on_console_event" in line and i + 1 < len(lines):
            handler = int(lines[i + 1].split()[0], 16)
    return None if base is None or handler is None else handler - base


CTRL_C = "Ctrl-C in the middle of a copy: what was gathered is written, the status is STATUS_CONTROL_C_EXIT"
PAUSING = "a pipe source that pauses: while the copy waits, what came is on disk"


def console_event_check(wine, work, exe, tool, map_file):
    """(problems, notes): Ctrl-C in the middle of a copy of 64 MiB. On a
    loaded machine the handler's thread may start only after the copy has
    ended; such a try is made again, three times at most."""
    offset = handler_offset(map_file)
    if offset is None:
        return ["%s names no console control handler" % map_file], []
    root = os.path.join(work, "console-event")
    os.makedirs(root)
    source = LARGE * 32
    whole = translate(source)
    with open(os.path.join(root, "LARGE.TXT"), "wb") as f:
        f.write(source)
    notes = []
    for _ in range(3):
        with open(os.path.join(root, "out"), "wb") as out, open(os.path.join(root, "err"), "wb") as err:
            status = wine.run([windows_name(tool), "handler", hex(offset), str(4 << 20), windows_name(exe),
                               "LARGE.TXT", "OUT.TXT"], root, out, err).returncode
        words = read(os.path.join(root, "out")).split()
        if status != 0 or len(words) != 2:
            return ["console_event: status %d, %r" % (status, read(os.path.join(root, "err")))], notes
        seen, code = int(words[0]), int(words[1])
        copied = read(os.path.join(root, "OUT.TXT")) or b""
        if seen >= 0 and not (code == 0 and copied == whole):
            break
        notes.append("the copy ended before the handler started; once more")
    else:
        return ["in three tries the handler never started before the copy ended"], notes
    problems = []
    if code != STATUS_CONTROL_C_EXIT:
        problems.append("exit code: expected %#x, came %#x" % (STATUS_CONTROL_C_EXIT, code))
    if not whole.startswith(copied) or len(copied) >= len(whole):
        problems.append("OUT.TXT: expected a beginning of the copy, came %s" % describe(copied))
    if len(copied) < seen:
        problems.append("OUT.TXT: %d bytes, %d when the handler started" % (len(copied), seen))
    notes.append("%d bytes when the handler started, %d kept" % (seen, len(copied)))
    return problems, notes


def pausing_source_check(wine, work, exe, tool):
    """(problems, notes): a pipe source that pauses after 30,000 bytes;
    while it waits, the copy of them is on disk but for the stream buffer
    (512 characters, at most 1 KiB)."""
    root = os.path.join(work, "pausing-source")
    os.makedirs(root)
    sent = b"".join(bytes([ord("a") + i % 26]) if i % 50 != 49 else b"\n" for i in range(30000))
    whole = translate(sent)
    least = len(whole) - 1024
    pipe = "\\\\.\\pipe\\doscopy-pausing"
    with open(os.path.join(root, "out"), "wb") as out, open(os.path.join(root, "err"), "wb") as err:
        status = wine.run([windows_name(tool), "pause", str(least), windows_name(exe), pipe, "OUT.TXT"], root, out,
                          err).returncode
    words = read(os.path.join(root, "out")).split()
    if status != 0 or len(words) != 2:
        return ["console_event: status %d, %r" % (status, read(os.path.join(root, "err")))], []
    seen, code = int(words[0]), int(words[1])
    problems = []
    if seen < least:
        problems.append("on disk while the source paused: expected at least %d bytes, came %d" % (least, max(seen, 0)))
    if code != 0:
        problems.append("status: expected 0, came %d" % code)
    copied = read(os.path.join(root, "OUT.TXT"))
    if copied != whole:
        problems.append("OUT.TXT: expected the whole copy, %s, came %s" % (describe(whole), describe(copied)))
    return problems, ["%d of %d bytes on disk while the source paused" % (seen, len(whole))]


DISK_SIZES = ("64k", "200k", "1m")
FEW_CALLS = "a copy of 1 MiB makes few ReadFile and WriteFile calls"


def near_full_what(size):
    return "a disk of %s filling up: 255, a beginning of the copy, no fewer bytes than writing through" % size


def gathering_checks(wine, work, gathering, through, report):
    """Each check of the gathered writes, reported as it ends."""
    programs = {"gathering": gathering, "through": through}
    for size in DISK_SIZES:
        kept, problems = near_full_disk(wine, work, size, programs)
        if kept is None:
            report.skip(near_full_what(size), cannot_mount())
            continue
        report.case(near_full_what(size), problems,
                    ["kept %d bytes, writing through %d" % (kept["gathering"], kept["through"])],
                    where=os.path.join(work, "full-%s-*" % size))
    counts, size = host_calls(wine, work, gathering, "gathering")
    through_counts, _ = host_calls(wine, work, through, "through")
    if counts is None or through_counts is None:
        report.case(FEW_CALLS, ["the traced copy failed, or the trace names no thread of the program"],
                    where=os.path.join(work, "calls-*"))
        return
    mib = size / (1 << 20)
    notes = ["per MiB: ReadFile %d, WriteFile %d; writing through %d and %d" % (
        counts["ReadFile"] / mib, counts["WriteFile"] / mib,
        through_counts["ReadFile"] / mib, through_counts["WriteFile"] / mib)]
    # 64 KiB at a time, and the CR LF lines grow the output by a fortieth.
    limit = 1 + size // 65536 * 2
    problems = ["%s: expected at most %d calls, came %d" % (call, limit, n) for call, n in counts.items() if n > limit]
    report.case(FEW_CALLS, problems, notes, where=os.path.join(work, "calls-gathering"))


def set_up(case, root):
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "SUB"))
    os.makedirs(os.path.join(root, "DIR WITH BLANKS"))
    for name, data in case.files.items():
        with open(host_path(root, name), "wb") as f:
            f.write(data)
    for name in case.read_only:
        os.chmod(host_path(root, name), 0o444)


def run_case(wine, work, index, case):
    """("done", problems, notes) or ("skip", [reason], [])."""
    if case.skip:
        return "skip", [case.skip], []
    root = os.path.join(work, "c%03d" % index)
    set_up(case, root)
    if case.full_disk and not mount_full_disk(os.path.join(root, "FULL")):
        return "skip", [cannot_mount()], []
    try:
        status, message, error, restarts = execute(wine, work, case, root)
        notes = ["wine's loader failed to start the program %d time(s); started again" % restarts] if restarts else []
        return "done", judge(case, root, (status, message, error)), notes
    finally:
        if case.full_disk:
            subprocess.run(["umount", os.path.join(root, "FULL")])


def execute(wine, work, case, root):
    exe = os.path.join(work, *(case.exe or "doscopy.exe").split("\\"))
    names = {"{dir}": windows_name(root), "{dir_lower}": windows_name(root).lower()}
    stem = os.path.join(work, os.path.basename(root))
    msg_path, err_path = stem + ".msg", stem + ".err"
    if case.line is not None:
        # The program's name unquoted, the rest as typed.
        with open(stem + ".bat", "wb") as f:
            f.write(("@%s %s\r\n" % (case.named or "..\\doscopy.exe", case.line)).encode("ascii"))
        argv = ["cmd", "/c", windows_name(stem + ".bat")]
    else:
        args = case.args
        for key, value in names.items():
            args = [a.replace(key, value) for a in args]
        argv = [windows_name(exe)] + args
    with open(err_path, "wb") as err:
        if case.pipe:
            done = wine.run(argv, root, subprocess.PIPE, err, case.env)
            message = done.stdout
        else:
            with open(msg_path, "wb") as out:
                done = wine.run(argv, root, out, err, case.env)
            message = read(msg_path)
    return done.returncode, message, read(err_path), done.restarts


def judge(case, root, outcome):
    status, message, error = outcome
    if status in (124, 137):
        return ["the program had not ended when the time was up"]
    problems = []
    expected = dict(case.files)
    expected.update(case.after)
    if case.full_disk:
        copied = read(os.path.join(root, "FULL", "OUT.TXT"))
        whole = translate(case.files["BIG.TXT"])
        if not copied or not whole.startswith(copied) or len(copied) >= len(whole):
            problems.append("FULL\\OUT.TXT: expected a beginning of the copy, came %s" % describe(copied))
        expected["FULL\\OUT.TXT"] = copied
    problems += compare(message, case.message, status, case.status, folder_files(root), expected)
    if error != case.error:
        problems.append("standard error: expected %r, came %r" % (case.error, error))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True, help="the program, or its entry in --archive")
    parser.add_argument("--cases", required=True, help="the folder e2e_export_cases writes")
    parser.add_argument("--export-with", metavar="PROGRAM", help="run e2e_export_cases into --cases first")
    parser.add_argument("--archive", metavar="ZIP", help="take the program out of this archive")
    parser.add_argument("--pipe-server", metavar="EXE", help="pipe_server.exe, for the named-pipe cases")
    parser.add_argument("--through", metavar="EXE", help="doscopy_through.exe, for the gathering checks")
    parser.add_argument("--console-event", metavar="EXE", help="console_event.exe, for the Ctrl-C check")
    parser.add_argument("--map", help="the program's link map, where console_event.exe finds the handler")
    parser.add_argument("--wine", default="wine")
    parser.add_argument("--work", default="wine-work")
    parser.add_argument("--prefix", default="wine-prefix", help="the wine prefix, made on the first run")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--timeout", type=int, default=20, help="seconds one run of the program may take")
    parser.add_argument("--only", metavar="TEXT", help="run only the cases whose name holds TEXT")
    parser.add_argument("--repeat", type=int, default=1, metavar="N", help="run each case N times")
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)
    unpacked = tempfile.TemporaryDirectory()
    if args.archive:
        args.exe = program_from_archive(args.archive, args.exe, unpacked.name)
        print("the program from %s" % args.archive)
    if args.export_with:
        export_byte_cases(args.export_with, args.cases)

    if os.path.exists("/proc/mounts"):
        unmount_under(args.work)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    def wanted(what):
        return args.only is None or args.only in what

    cases = [c for c in byte_cases(args.cases) + CASES + path_cases(args.work) if wanted(c.what)] * args.repeat
    for case in cases:
        exe = os.path.join(args.work, *(case.exe or "doscopy.exe").split("\\"))
        os.makedirs(os.path.dirname(exe), exist_ok=True)
        if not os.path.exists(exe):
            shutil.copy(args.exe, exe)

    if args.pipe_server:
        shutil.copy(args.pipe_server, os.path.join(args.work, "pipe_server.exe"))
    else:
        for case in cases:
            if case.named == SERVER:
                case.skip = "no --pipe-server given"

    # wine refuses a prefix that is not the user's own: root, running the
    # suite in a user's build folder (sudo ./run-tests), makes one afresh in
    # the work folder rather than fail.
    prefix = os.path.abspath(args.prefix)
    if os.path.exists(prefix) and os.stat(prefix).st_uid != os.geteuid():
        print("the prefix %s is not this user's: using a new one in the work folder" % prefix)
        prefix = os.path.join(os.path.abspath(args.work), "wine-prefix")
    wine = Wine(args.wine, prefix, args.timeout)
    wine.start()
    report = Report("wine")
    try:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            runs = pool.map(lambda ic: run_case(wine, args.work, *ic), enumerate(cases))
            for index, (case, (result, problems, notes)) in enumerate(zip(cases, runs)):
                if result == "skip":
                    report.skip(case.what, problems[0])
                else:
                    report.case(case.what, problems, notes, where=os.path.join(args.work, "c%03d" % index))
        # The checks below run once, after the cases, one at a time.
        gathering = [near_full_what(size) for size in DISK_SIZES] + [FEW_CALLS]
        if not any(wanted(what) for what in gathering):
            pass
        elif args.through:
            gathering_checks(wine, args.work, args.exe, args.through, report)
        else:
            for what in gathering:
                report.skip(what, "no --through given")
        if not wanted(CTRL_C) and not wanted(PAUSING):
            pass
        elif args.console_event and args.map:
            problems, notes = console_event_check(wine, args.work, args.exe, args.console_event, args.map)
            report.case(CTRL_C, problems, notes, where=os.path.join(args.work, "console-event"))
            problems, notes = pausing_source_check(wine, args.work, args.exe, args.console_event)
            report.case(PAUSING, problems, notes, where=os.path.join(args.work, "pausing-source"))
        else:
            for what in (CTRL_C, PAUSING):
                report.skip(what, "no --console-event and --map given")
    finally:
        wine.stop()
    if wine.restarts:
        print("wine's loader failed %d time(s) before a program ran (the shared user data page was taken); "
              "each of those runs was made again" % wine.restarts)
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
