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
trace. With --pipe-server, a copy of 1 MiB into a named pipe that
pipe_server.exe makes in message mode, where each WriteFile is one
message, must give the copy's bytes with status 0 in at most 20 WriteFile
calls per MiB; with --through too, the program writing through must make
one for each piece. With --console-event and --map, the program's console
control handler runs on a thread of its own in the middle of a large copy,
as Windows runs it on Ctrl-C: the copy must end with STATUS_CONTROL_C_EXIT
and an exact beginning of the copy, no shorter than when the handler
started.

Usage: wine_suite.py --exe doscopy.exe --cases DIR [--export-with e2e_export_cases]
                     [--pipe-server pipe_server.exe] [--through doscopy_through.exe]
                     [--console-event console_event.exe --map doscopy.map]
                     [--archive ZIP] [--wine wine] [--work DIR] [--prefix DIR] [--jobs N]
                     [--only TEXT] [--repeat N]

The suite's modules are in win/suite/: the cases (cases.py), wine driven
headless (driver.py), one case run and judged (running.py), the tmpfs
disks (mounts.py), the checks that run once after the cases (checks.py)
and what is read from the link map (linkmap.py).
"""

import argparse
import concurrent.futures
import os
import shutil
import sys
import tempfile

# The model and the reporter both suites share; no bytecode left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "suites"))
from doscopy_model import export_byte_cases, program_from_archive  # noqa: E402
from suite_report import Report  # noqa: E402

from suite.cases import CASES, SERVER, byte_cases, path_cases  # noqa: E402
from suite.checks import (CTRL_C, DISK_SIZES, FEW_CALLS, PAUSING, PIPE_CALLS, PIPE_THROUGH,  # noqa: E402
                          console_event_check, gathering_checks, near_full_what, pausing_source_check,
                          pipe_write_checks)
from suite.driver import Wine  # noqa: E402
from suite.mounts import unmount_under  # noqa: E402
from suite.running import run_case  # noqa: E402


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
        if not wanted(PIPE_CALLS) and not wanted(PIPE_THROUGH):
            pass
        elif args.pipe_server:
            pipe_write_checks(wine, args.work, args.exe, args.through, args.pipe_server, report)
        else:
            for what in (PIPE_CALLS, PIPE_THROUGH):
                report.skip(what, "no --pipe-server given")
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
