// The Windows build's test for named-pipe names (src/platform/win32/pipe_name.h),
// here on the host: the wine suite spells a pipe one way only. A name taken
// for a pipe is never asked about before it is opened; a pipe taken for a
// file would be, and would lose the instance the copy needs.
#include "platform/win32/pipe_name.h"

#include <gtest/gtest.h>

namespace {

struct Spelling {
  const char16_t* name;
  bool pipe;
};

const Spelling SPELLINGS[] = {
    {u"\\\\.\\pipe\\doscopy", true},
    {u"\\\\?\\pipe\\doscopy", true},
    {u"\\\\.\\PIPE\\doscopy", true},
    {u"\\\\.\\PiPe\\doscopy", true},
    {u"//./pipe/doscopy", true},
    {u"\\\\./pipe\\doscopy", true},
    {u"\\\\server\\pipe\\doscopy", true},
    {u"\\\\.\\pipe\\", true},
    {u"\\\\.\\pipe", false},
    {u"\\\\.\\pipes\\doscopy", false},
    {u"\\\\.\\pip\\doscopy", false},
    {u"\\\\.\\pipeline\\doscopy", false},
    {u"\\\\\\pipe\\doscopy", false},
    {u"\\\\.\\COM1", false},
    {u"\\\\.\\NUL", false},
    {u"\\\\server\\share\\pipe\\doscopy", false},
    {u"\\pipe\\doscopy", false},
    {u"C:\\pipe\\doscopy", false},
    {u"pipe\\doscopy", false},
    {u"\\\\", false},
    {u"", false},
    // Letters that would be "Pipe" if a unit were cut to its low byte.
    {u"\\\\.\\\u0150ipe\\doscopy", false},
};

TEST(PipeName, TellsPipesFromFilesInEverySpelling) {
  for (const Spelling& s : SPELLINGS) {
    std::u16string name(s.name);
    EXPECT_EQ(dosrt::platform::win32::pipe_name(s.name), s.pipe)
        << "name of " << name.size() << " units: " << std::string(name.begin(), name.end());
  }
}

}  // namespace
