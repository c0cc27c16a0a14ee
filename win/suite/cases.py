"""The wine suite's cases: what each runs and what must come of it.

A case is a folder holding `files` (name: bytes; sub-folders are SUB and
DIR WITH BLANKS), a run of the program there, and what must come of it: the
message on standard output, the status (unless given, the one that goes
with the message: 1 after any of the three, 0 after a copy), and the files afterwards (`after`
lists the changes: name: bytes, or None for a file that must not exist).
In arguments "{dir}" stands for the folder's full Windows name, Z:\\...
"""

import os

from doscopy_model import ABNORMAL, NO_INFILE, NO_OUTFILE, USAGE, expected_status, read_byte_cases, translate

from .driver import windows_name

IN_TEXT = b"first line\nsecond line\r\nthird\x1aafter the end\n"
COPY = translate(IN_TEXT)
OLD = b"old and much longer\r\n" * 50
BIG = b"a line of the source that is long enough\n" * 2000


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


# Two folders of 150 characters: past 260 whatever the work folder's name.
LONG = "L" * 150 + "\\" + "M" * 150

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
    # Full names past 260 characters. Wine opens them whether or not a
    # program's manifest declares long-path awareness, so these show only
    # that nothing in the program cuts a long name short; the manifest
    # itself is checked by check_manifest.py (ctest win_manifest).
    Case("names longer than 260 characters", ["{dir}\\%s\\IN.TXT" % LONG, "{dir}\\%s\\OUT.TXT" % LONG],
         files={LONG + "\\IN.TXT": IN_TEXT}, after={LONG + "\\OUT.TXT": COPY}),
    Case("destination is the source by another name longer than 260 characters",
         ["{dir}\\%s\\IN.TXT" % LONG, "{dir}\\%s\\..\\%s\\in.txt" % (LONG, "M" * 150)],
         files={LONG + "\\IN.TXT": IN_TEXT}, message=NO_OUTFILE),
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

