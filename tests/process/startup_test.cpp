// Start-up: the environment, the data segment, the order of the start-up
// routines, and every way start-up gives up.
#include "fake/fake_test.h"

#include "e2e/text_model.h"
#include "process/frame_state.h"

namespace {

// Thirty bytes: the text, CR and LF; expect_abnormal_end requires it in one write.
const std::string ABNORMAL = "Abnormal program termination\r\n";
using e2e::USAGE_LINE;
// Without two arguments main gives its usage message and this status:
// start-up went on to main, where a status of 3 would say it had given up.
const uint8_t USAGE_STATUS = dosrt::REFUSED;

class Startup : public FakeTest {
 protected:
  // Runs the whole process: start-up, main, exit.
  std::optional<uint8_t> run() {
    try {
      dosrt::_startup();
    } catch (const fake::Terminated& t) {
      return t.status;
    }
    return std::nullopt;
  }

  // A start-up that gives up must end with 3 and its message on handle 2, and never reach main:
  // nothing on handle 1, and no handle opened, created or closed.
  void expect_abnormal_end(std::optional<uint8_t> status) {
    EXPECT_EQ(status, 3) << record();
    EXPECT_EQ(fake::console(2), ABNORMAL);
    EXPECT_EQ(fake::write_sizes(2), std::vector<int32_t>{30});
    // Nothing flushed, nothing closed: the process never reached main.
    EXPECT_EQ(fake::console(1), "");
    EXPECT_EQ(fake::count("close_handle"), 0) << record();
    EXPECT_EQ(fake::count("open_file") + fake::count("create_file"), 0);
  }
};

TEST_F(Startup, RunsMainWithTheSplitTailAndExitsWithItsResult) {
  fake::add_file("IN.TXT", "a\nb\n");
  // Leading and doubled blanks still give three entries; each newline reaches OUT.TXT as CR LF.
  fake::set_tail(" IN.TXT  OUT.TXT");
  EXPECT_EQ(run(), 0) << record();
  EXPECT_EQ(fake::contents("OUT.TXT"), "a\r\nb\r\n");
  EXPECT_EQ(dosrt::_C0argc, 3);
  EXPECT_STREQ(dosrt::_C0argv[0], "C:\\DOSCOPY.EXE");
  EXPECT_EQ(dosrt::_C0environ, nullptr);
}

TEST_F(Startup, RecordsVersionPspAndEnvironment) {
  // Major version in the low byte and minor in the high: 0x06 is 6, and 0x14 is 20.
  fake::set_version(0x1406);  // 6.20
  fake::set_psp_segment(0x0F00);
  fake::set_environment_segment(0x0E00);
  fake::set_environment(frame_state::environment_block({"A=1", "BB=22"}, "C:\\X.EXE"));
  run();
  EXPECT_EQ(dosrt::_version, 0x1406);
  EXPECT_EQ(dosrt::_osmajor, 6);
  EXPECT_EQ(dosrt::_osminor, 20);
  EXPECT_EQ(dosrt::_psp, 0x0F00);
  EXPECT_EQ(dosrt::_envseg, 0x0E00);
  // "A=1" and its zero take 4, "BB=22" and its zero 6, and the closing zero 1.
  EXPECT_EQ(dosrt::_envLng, 4 + 6 + 1);
  EXPECT_STREQ(dosrt::_C0argv[0], "C:\\X.EXE");
}

TEST_F(Startup, TwoLeadingZerosHoldOneEmptyString) {
  // The first zero ends an empty string and the second closes the block, so _envLng is 2; the
  // count word and "P.EXE" follow.
  fake::set_environment(std::string("\0\0\x01\0P.EXE\0", 10));
  run();
  EXPECT_EQ(dosrt::_envLng, 2);
  EXPECT_STREQ(dosrt::_C0argv[0], "P.EXE");
}

TEST_F(Startup, StreamsAreReadyBeforeTheArgumentsAreSplit) {
  run();
  int setup_probe = -1, tail_read = -1;
  const auto& calls = fake::calls();
  // Finds the first device_info call, made by the stream setup, and the first tail_length call,
  // made by the argument split; the first must come earlier.
  for (size_t i = 0; i < calls.size(); ++i) {
    if (setup_probe < 0 && calls[i].op == "device_info") setup_probe = static_cast<int>(i);
    if (tail_read < 0 && calls[i].op == "tail_length") tail_read = static_cast<int>(i);
  }
  ASSERT_GE(setup_probe, 0);
  ASSERT_GE(tail_read, 0);
  EXPECT_LT(setup_probe, tail_read) << record();
  EXPECT_EQ(dosrt::_exitbuf, dosrt::_xfflush);
}

struct EnvironmentCase {
  const char* name;
  size_t string_bytes;  // one string's characters and its zero
  bool accepted;
};

class EnvironmentBudget : public Startup, public ::testing::WithParamInterface<EnvironmentCase> {};

// The string is "A=" then x's, string_bytes - 1 characters plus its zero; when accepted, _envLng
// adds the closing zero, so 32766 gives 32767.
TEST_P(EnvironmentBudget, StringsMayTake32766Bytes) {
  const EnvironmentCase& c = GetParam();
  std::string one(c.string_bytes - 1, 'x');
  one.replace(0, 2, "A=");
  fake::set_environment(frame_state::environment_block({one}, "C:\\DOSCOPY.EXE"));
  auto status = run();
  if (c.accepted) {
    EXPECT_EQ(status, USAGE_STATUS);
    EXPECT_EQ(fake::console(1), USAGE_LINE);
    EXPECT_EQ(dosrt::_envLng, c.string_bytes + 1);
  } else {
    expect_abnormal_end(status);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, EnvironmentBudget,
                         ::testing::Values(EnvironmentCase{"at_budget", 32766, true},
                                           EnvironmentCase{"one_over", 32767, false},
                                           EnvironmentCase{"far_over", 40000, false}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(Startup, BudgetCountsEveryStringWithItsZero) {
  // 16382 + 1 and 16383 + 1 make 32767, one past the budget, though neither string is over it
  // alone.
  fake::set_environment(frame_state::environment_block({std::string(16382, 'a'), std::string(16383, 'b')}, "P"));
  expect_abnormal_end(run());
}

TEST_F(Startup, ProgramPathOf125CharactersIsAccepted) {
  // Three characters of "C:\" and 122 P's make 125.
  std::string path = "C:\\" + std::string(122, 'P');
  fake::set_environment(frame_state::environment_block({"A=1"}, path));
  EXPECT_EQ(run(), USAGE_STATUS);
  EXPECT_EQ(dosrt::_C0argv[0], path);
}

TEST_F(Startup, ProgramPathOf126CharactersStopsStartup) {
  fake::set_environment(frame_state::environment_block({"A=1"}, "C:\\" + std::string(123, 'P')));
  // A tail of two arguments would have main open files, which expect_abnormal_end forbids.
  fake::set_tail("a b");
  expect_abnormal_end(run());
}

TEST_F(Startup, DosBeforeThreeHasNoProgramPath) {
  // 0x1E02: major 2, minor 0x1E is 30; with one argument main gives its usage message.
  fake::set_version(0x1E02);  // 2.30
  fake::set_tail("X");
  EXPECT_EQ(run(), USAGE_STATUS);
  EXPECT_EQ(dosrt::_C0argc, 2);
  EXPECT_STREQ(dosrt::_C0argv[0], "");
}

TEST_F(Startup, NoStackRoomForTheArguments) {
  // Forty bytes cannot hold this tail's strings, so start-up stops before main.
  fake::set_argument_room(40);
  fake::set_tail("a-rather-long-source-name b-rather-long-destination");
  expect_abnormal_end(run());
}

TEST_F(Startup, StringsFitButNotTheVector) {
  // Path "P" (2 bytes) and the tail (L + 2) fit exactly; the vector does not.
  fake::set_environment(frame_state::environment_block({"A=1"}, "P"));
  fake::set_tail("a b");
  fake::set_argument_room(2 + 3 + 2);
  expect_abnormal_end(run());
}

struct LayoutCase {
  const char* name;
  uint16_t static_size;
  uint16_t stklen;
  uint16_t heaplen;
};

class LayoutCarry : public Startup, public ::testing::WithParamInterface<LayoutCase> {};

// Each sum overflows 16 bits: 0xF001 + 0x1000 is 0x10001, and 0x0800 + 0x1000 + 0xE800 is 0x10000,
// so start-up stops without resizing memory.
TEST_P(LayoutCarry, StopsStartup) {
  const LayoutCase& c = GetParam();
  fake::set_static_data_size(c.static_size);
  dosrt::_stklen = c.stklen;
  dosrt::_heaplen = c.heaplen;
  expect_abnormal_end(run());
  EXPECT_TRUE(fake::resizes().empty());
}

INSTANTIATE_TEST_SUITE_P(Sums, LayoutCarry,
                         ::testing::Values(LayoutCase{"static_plus_stack", 0xF001, 0x1000, 0},
                                           LayoutCase{"plus_heap", 0x0800, 0x1000, 0xE800}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(Startup, MemoryBlockSmallerThanTheNeed) {
  // Need: (0x0800 + 0x1000) / 16 + 1 = 0x181 paragraphs from segment 0x1000.
  fake::set_data_segment(0x1000);
  // Word 0x02 of the PSP ends the memory block at 0x1180, one paragraph short of the 0x1181
  // needed.
  fake::set_psp_word(0x02, 0x1000 + 0x180);
  expect_abnormal_end(run());
}

TEST_F(Startup, MemoryBlockJustLargeEnough) {
  fake::set_psp_segment(0x0F00);
  fake::set_data_segment(0x1000);
  // Exactly enough: the block is resized from the PSP at 0x0F00 to 0x100 paragraphs below the data
  // segment plus the 0x181 it needs, and the data segment gets 0x181 * 16 = 0x1810 bytes.
  fake::set_psp_word(0x02, 0x1000 + 0x181);
  EXPECT_EQ(run(), USAGE_STATUS);
  ASSERT_EQ(fake::resizes().size(), 1u);
  EXPECT_EQ(fake::resizes()[0].segment, 0x0F00);
  EXPECT_EQ(fake::resizes()[0].paragraphs, 0x100 + 0x181);
  ASSERT_EQ(fake::data_segment_setups().size(), 1u);
  EXPECT_EQ(fake::data_segment_setups()[0].size, 0x181u * 16);
}

TEST_F(Startup, WithoutHeapLengthTheSegmentTakes64KiB) {
  fake::set_psp_segment(0x0F00);
  fake::set_data_segment(0x1000);
  // With no heap length the data segment takes all 0x10000 bytes, 0x1000 paragraphs, on top of the
  // 0x100 from PSP to data segment.
  EXPECT_EQ(run(), USAGE_STATUS);
  ASSERT_EQ(fake::data_segment_setups().size(), 1u);
  EXPECT_EQ(fake::data_segment_setups()[0].size, 0x10000u);
  EXPECT_EQ(fake::data_segment_setups()[0].stack_length, 0x1000);
  EXPECT_EQ(fake::resizes()[0].paragraphs, 0x100 + 0x1000);
}

TEST_F(Startup, HeapLengthGivesExactlyTheNeed) {
  dosrt::_heaplen = 0x0400;
  EXPECT_EQ(run(), USAGE_STATUS);
  ASSERT_EQ(fake::data_segment_setups().size(), 1u);
  // (0x0800 + 0x1000 + 0x0400) / 16 + 1 = 0x1C1 paragraphs, so 0x1C10 bytes.
  EXPECT_EQ(fake::data_segment_setups()[0].size, ((0x0800u + 0x1000 + 0x0400) / 16 + 1) * 16);
}

TEST_F(Startup, SmallStackIsRaisedTo512) {
  dosrt::_stklen = 100;
  // A stack length of 100 is raised to 512, both in _stklen and in the length handed to the data
  // segment setup.
  run();
  EXPECT_EQ(dosrt::_stklen, 512);
  ASSERT_EQ(fake::data_segment_setups().size(), 1u);
  EXPECT_EQ(fake::data_segment_setups()[0].stack_length, 512);
}

}  // namespace
