"""The checks that run once, after the cases, one at a time: the gathered
writes held to the program writing every piece through (on nearly full
disks, and in the ReadFile and WriteFile calls of a copy), the WriteFile
calls of a copy into a named pipe, Ctrl-C in the middle of a copy, and a
pipe source that pauses."""

import os

from doscopy_model import describe, read, translate

from .driver import windows_name
from .linkmap import handler_offset
from .mounts import mount_tmpfs, unmount, cannot_mount

# --- Gathered writes against writing through --------------------------------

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
        if not mount_tmpfs(disk, size):
            return None, []
        try:
            with open(os.path.join(root, "out"), "wb") as out, open(os.path.join(root, "err"), "wb") as err:
                status = wine.run([windows_name(exe), "LARGE.TXT", "FULL\\OUT.TXT"], root, out, err).returncode
            copied = read(os.path.join(disk, "OUT.TXT"))
            held = os.stat(os.path.join(disk, "OUT.TXT")).st_blocks * 512 if copied is not None else 0
            copied = copied or b""
        finally:
            unmount(disk)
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


# --- WriteFile calls into a named pipe ---------------------------------------

PIPE_MOST_PER_MIB = 20
PIPE_CALLS = ("a copy of 1 MiB into a named pipe: the copy's bytes, status 0, at most %d WriteFile calls per MiB"
              % PIPE_MOST_PER_MIB)
PIPE_THROUGH = "writing through into a named pipe: one WriteFile call per piece"
PIPE_SOURCE = LARGE[:1 << 20]
PIPE_COPY = translate(PIPE_SOURCE)


def pieces(source):
    """The sizes of the pieces a copy of LF text writes one at a time: each
    stream buffer of 512 characters, translated, in pieces of 128 bytes,
    or 129 where the 128th is the CR of a CR LF."""
    sizes = []
    for at in range(0, len(source), 512):
        out = translate(source[at:at + 512])
        start = 0
        while start < len(out):
            end = min(start + 128, len(out))
            if end < len(out) and out[end - 1:end + 1] == b"\r\n":
                end += 1
            sizes.append(end - start)
            start = end
    return sizes


def pipe_writes(wine, work, server, exe, name):
    """(problems, copied, sizes): the program copies 1 MiB of LF text into a
    named pipe that server makes in message mode, where each WriteFile of
    the program is one message; the server writes what it read into
    PIPE.TXT and each message's size into PIPE.TXT.messages."""
    root = os.path.join(work, "pipe-calls-" + name)
    os.makedirs(root)
    with open(os.path.join(root, "IN.TXT"), "wb") as f:
        f.write(PIPE_SOURCE)
    pipe = "\\\\.\\pipe\\doscopy-messages-" + name
    with open(os.path.join(root, "out"), "wb") as out, open(os.path.join(root, "err"), "wb") as err:
        status = wine.run([windows_name(server), "messages", "PIPE.TXT", pipe, '"%s"' % windows_name(exe), "IN.TXT",
                           pipe], root, out, err).returncode
    copied = read(os.path.join(root, "PIPE.TXT"))
    listed = read(os.path.join(root, "PIPE.TXT.messages"))
    sizes = [int(word) for word in listed.split()] if listed is not None else []
    problems = []
    if status != 0:
        problems.append("status %d, expected 0; standard error %r" % (status, read(os.path.join(root, "err"))))
    if copied != PIPE_COPY:
        problems.append("PIPE.TXT: expected %s, came %s" % (describe(PIPE_COPY), describe(copied)))
    if listed is None:
        problems.append("the server counted no messages")
    elif sum(sizes) != len(copied or b""):
        problems.append("the messages hold %d bytes, PIPE.TXT %d" % (sum(sizes), len(copied or b"")))
    return problems, sizes


def pipe_write_checks(wine, work, gathering, through, server, report):
    """The gathering program's WriteFile calls into a named pipe, and the
    program writing through, which must make one for each piece."""
    problems, sizes = pipe_writes(wine, work, server, gathering, "gathering")
    per_mib = len(sizes) * (1 << 20) / len(PIPE_COPY)
    # Per MiB of what goes into the pipe: the CR LF lines grow it by a fortieth.
    most = PIPE_MOST_PER_MIB * len(PIPE_COPY) // (1 << 20)
    if len(sizes) > most:
        problems.append("%d WriteFile calls for %d bytes, %.1f per MiB; expected at most %d" % (
            len(sizes), len(PIPE_COPY), per_mib, most))
    notes = ["%d WriteFile calls for %d bytes, %.1f per MiB, the largest %d bytes" % (
        len(sizes), len(PIPE_COPY), per_mib, max(sizes, default=0))]
    report.case(PIPE_CALLS, problems, notes, where=os.path.join(work, "pipe-calls-gathering"))
    if not through:
        report.skip(PIPE_THROUGH, "no --through given")
        return
    problems, sizes = pipe_writes(wine, work, server, through, "through")
    want = pieces(PIPE_SOURCE)
    if sizes != want:
        problems.append("expected %d WriteFile calls, one per piece of 128 or 129 bytes, came %d (the largest %d)" % (
            len(want), len(sizes), max(sizes, default=0)))
    notes = ["%d WriteFile calls, %.0f per MiB" % (len(sizes), len(sizes) * (1 << 20) / len(PIPE_COPY))]
    report.case(PIPE_THROUGH, problems, notes, where=os.path.join(work, "pipe-calls-through"))


# --- Ctrl-C, and a source that pauses ---------------------------------------

STATUS_CONTROL_C_EXIT = 0xC000013A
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
