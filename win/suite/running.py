"""One case: its folder set up, the program run there under wine, and the
outcome judged against what the case expects."""

import os
import shutil
import subprocess

from doscopy_model import compare, describe, folder_files, read, translate

from .driver import host_path, windows_name
from .mounts import mount_full_disk, unmount, cannot_mount

def set_up(case, root):
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "SUB"))
    os.makedirs(os.path.join(root, "DIR WITH BLANKS"))
    for name, data in case.files.items():
        os.makedirs(os.path.dirname(host_path(root, name)), exist_ok=True)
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
            unmount(os.path.join(root, "FULL"))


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
