"""One line per case, as GoogleTest prints them, and a closing summary that
names every failed case again, so that a CI log points straight at it.

    [       OK ] wine: a copy
    [  FAILED  ] wine: destination is the source through .\\
                 message: expected b'cannot open outfile\\r\\n', came b''
    [  SKIPPED ] wine: a full disk ends the copy with status 255
                 mount is not permitted here
    [==========] wine: 140 cases, 1 failed, 1 skipped, in 95 s
    [  FAILED  ] wine: destination is the source through .\\

A skipped case has its reason on the line below, indented, which is what
tests/skipped-cases reads back out of ctest's log; the summary counts the
skips but does not list them again, so that each is read once.
"""

import sys
import time

OK, FAILED, SKIPPED = "[       OK ]", "[  FAILED  ]", "[  SKIPPED ]"
INDENT = " " * 13


class Report:
    def __init__(self, suite, out=None):
        self.suite = suite  # "wine", "dosbox": the first word of every name
        self.out = out or sys.stdout
        self.began = time.monotonic()
        self.count = 0
        self.failed = []
        self.skipped = 0

    def name(self, what):
        return "%s: %s" % (self.suite, what)

    def _line(self, text):
        print(text, file=self.out, flush=True)

    def case(self, what, problems, notes=(), where=None):
        """A case that ran: passed when it has no problems. Notes are
        printed under it either way (what was measured); `where` names the
        folder to look in, shown with a failure."""
        self.count += 1
        self._line("%s %s" % (FAILED if problems else OK, self.name(what)))
        for line in list(notes) + list(problems):
            self._line(INDENT + line)
        if problems:
            if where:
                self._line(INDENT + "(its files: %s)" % where)
            self.failed.append(what)

    def skip(self, what, reason):
        """A case that could not run here, with the reason."""
        self.count += 1
        self.skipped += 1
        self._line("%s %s" % (SKIPPED, self.name(what)))
        self._line(INDENT + reason)

    def finish(self):
        """Prints the summary; the exit status of the suite."""
        self._line("[==========] %s: %d case%s, %d failed, %d skipped, in %.0f s" % (
            self.suite, self.count, "" if self.count == 1 else "s", len(self.failed), self.skipped,
            time.monotonic() - self.began))
        for what in self.failed:
            self._line("%s %s" % (FAILED, self.name(what)))
        if self.failed:
            self._line("%d FAILED CASE%s" % (len(self.failed), "" if len(self.failed) == 1 else "S"))
        return 1 if self.failed else 0
