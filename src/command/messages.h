// The copy command's three messages, and the status it ends with after
// each. The command prints them to its standard output, a text stream, so
// each line reaches the world ending in CR LF.
//
// They are written here and nowhere else: the C++ tests include this file,
// and the DOSBox and wine suites (tests/suites/doscopy_model.py) and the
// package's own tests (debian/tests/installed) read it, a message a line in
// the form NAME[] = "text\n";. Keep that form.
#pragma once

#include <cstdint>

namespace dosrt {

constexpr char USAGE[] = "You forgot to enter a filename\n";
constexpr char NO_INFILE[] = "cannot open infile\n";
constexpr char NO_OUTFILE[] = "cannot open outfile\n";

// A copy that never happened must not end as one that did: a script, a
// make rule or a batch file's IF ERRORLEVEL 1 reads the status, not the
// message. One status for all three, since the messages do not tell causes
// apart either; 255 stays the mark of a copy that started and failed.
constexpr int16_t REFUSED = 1;

}  // namespace dosrt
