"""Wine, driven headless: one prefix and one wineserver for the whole
suite, and each program run to its end, started again when wine's loader
failed before the program ran."""

import os
import shutil
import subprocess
import sys
import threading
import time

from doscopy_model import read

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
