"""What the DOSBox and wine suites expect of a copy, and the plumbing they
share: the text conventions, the three messages and their status, the byte
cases that e2e_export_cases writes out, and reading a case's folder.

Both suites put this folder on sys.path and import it; neither runs the
other. What only one emulator shows (DOSBox's shell and its command tails,
wine's Windows spellings) stays in that suite.
"""

import os
import re
import subprocess
import sys
import zipfile

# The command's messages and their status are written once, in its own
# header; the suites read them there.
MESSAGES_H = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "command", "messages.h")


def _messages_h():
    """{name: value} of messages.h: each message as exact bytes on a
    redirected standard output (a text stream: its line ends in CR LF),
    REFUSED as a number."""
    with open(MESSAGES_H, encoding="ascii") as f:
        text = f.read()
    found = {}
    for name, value in re.findall(r'^constexpr char (\w+)\[\] = "([^"\\]*)\\n";$', text, re.M):
        found[name] = value.encode("ascii") + b"\r\n"
    for name, value in re.findall(r"^constexpr int16_t (\w+) = (\d+);$", text, re.M):
        found[name] = int(value)
    missing = {"USAGE", "NO_INFILE", "NO_OUTFILE", "REFUSED"} - set(found)
    if missing:
        sys.exit("%s: no %s in the form this reader knows" % (MESSAGES_H, ", ".join(sorted(missing))))
    return found


_MESSAGES = _messages_h()
# The three refusals, as exact bytes on a redirected standard output.
USAGE = _MESSAGES["USAGE"]
NO_INFILE = _MESSAGES["NO_INFILE"]
NO_OUTFILE = _MESSAGES["NO_OUTFILE"]
# Start-up's own message, on standard error, before any file is opened.
ABNORMAL = b"Abnormal program termination\r\n"
# The status after each of the three messages: a batch file's IF ERRORLEVEL 1
# must see that nothing was copied.
REFUSED = _MESSAGES["REFUSED"]


def translate(source: bytes) -> bytes:
    """What a text copy makes of a source: CRs dropped, the first Ctrl-Z
    ends it, every LF goes out as CR LF."""
    end = source.find(b"\x1a")
    if end >= 0:
        source = source[:end]
    return source.replace(b"\r", b"").replace(b"\n", b"\r\n")


def expected_status(message: bytes) -> int:
    """0 after a copy, REFUSED after any of the three messages."""
    return REFUSED if message in (USAGE, NO_INFILE, NO_OUTFILE) else 0


def read(path):
    """A file's bytes, or None when there is no such file."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def describe(data):
    """Bytes as a failure line shows them: the length and the first 40."""
    if data is None:
        return "absent"
    return "%d bytes %r%s" % (len(data), data[:40], "..." if len(data) > 40 else "")


def folder_files(root, upper=False, leave_out=()):
    """{name with backslashes: bytes} for every file under root, sub-folders
    included; DOS names are compared in upper case."""
    found = {}
    for dirpath, _, names in os.walk(root):
        for n in names:
            if n in leave_out:
                continue
            rel = os.path.relpath(os.path.join(dirpath, n), root).replace(os.sep, "\\")
            found[rel.upper() if upper else rel] = read(os.path.join(dirpath, n))
    return found


def compare(message, want_message, status, want_status, files, want_files):
    """The problems of one run: its message, its status and each file of its
    folder against what was expected, each as 'WHAT: expected X, came Y'."""
    problems = []
    if message != want_message:
        problems.append("message: expected %r, came %r" % (want_message, message))
    if status != want_status:
        problems.append("status: expected %s, came %s" % (want_status, status))
    for key in sorted(set(files) | set(want_files)):
        if files.get(key) != want_files.get(key):
            problems.append("%s: expected %s, came %s" % (key, describe(want_files.get(key)),
                                                          describe(files.get(key))))
    return problems


def read_byte_cases(folder):
    """The shared byte cases (tests/e2e/byte_cases.h) as e2e_export_cases
    wrote them: a list of (file stem, case name, source)."""
    index_path = os.path.join(folder, "INDEX.TXT")
    index = read(index_path)
    if index is None:
        sys.exit("no INDEX.TXT in %s: run e2e_export_cases %s first" % (folder, folder))
    cases = []
    for line in index.decode("ascii").splitlines():
        file, name = line.split(" ", 1)
        source = read(os.path.join(folder, file))
        if source is None:
            sys.exit("%s lists %s, which is missing" % (index_path, file))
        cases.append((file.split(".")[0], name, source))
    if not cases:
        sys.exit("%s lists no cases" % index_path)
    return cases


def export_byte_cases(exporter, folder):
    """Runs e2e_export_cases into folder."""
    if subprocess.run([exporter, folder]).returncode != 0:
        sys.exit("%s %s failed" % (exporter, folder))


def program_from_archive(archive, entry, into):
    """Takes the entry out of the zip archive into the folder `into`, as a
    user would: what people download is what runs."""
    with zipfile.ZipFile(archive) as z:
        data = z.read(entry)
    path = os.path.join(into, entry)
    with open(path, "wb") as f:
        f.write(data)
    return path
