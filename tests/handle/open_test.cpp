// open (src/handle/open.cpp) and _open (open_raw.cpp).
#include "fake/fake_test.h"

namespace {

using namespace dosrt;

constexpr uint16_t SOURCE_FLAGS = 0x4001;       // "r": read-only, text
constexpr uint16_t DESTINATION_FLAGS = 0x4302;  // "w": write-only, create, truncate, text

class Open : public FakeTest {};

TEST_F(Open, SourceIsProbedOpenedForReadingAndRecorded0x4101) {
  fake::add_file("in.txt", "data");
  EXPECT_EQ(dosrt::open("in.txt", SOURCE_FLAGS, 0), 5);
  // 0x4101 adds 0x0100 to the text-mode read flags; a read-only file gets 0x4001 without it.
  EXPECT_EQ(_openfd[5], 0x4101);
  // Exactly three calls, in this order: the attribute probe, the open, then the device query.
  ASSERT_EQ(fake::calls().size(), 3u) << record();
  EXPECT_EQ(fake::calls()[0].op, "get_attributes");
  EXPECT_EQ(fake::calls()[1].op, "open_file");
  EXPECT_EQ(fake::calls()[1].arg, 0);  // access byte: reading
  EXPECT_EQ(fake::calls()[2].op, "device_info");
  EXPECT_EQ(fake::contents("in.txt"), "data");
}

TEST_F(Open, TranslationComesFromFmodeWhenNoneIsGiven) {
  fake::add_file("in.txt", "data");
  // With no translation flag _fmode decides: text (0x4101) by default, binary (0x8101) once it is
  // set, and an explicit MODE_TEXT overrides a binary _fmode.
  EXPECT_EQ(dosrt::open("in.txt", MODE_READ_ONLY, 0), 5);
  EXPECT_EQ(_openfd[5], 0x4101);
  _fmode = MODE_BINARY;
  EXPECT_EQ(dosrt::open("in.txt", MODE_READ_ONLY, 0), 6);
  EXPECT_EQ(_openfd[6], 0x8101);
  EXPECT_EQ(dosrt::open("in.txt", MODE_READ_ONLY | MODE_TEXT, 0), 7);
  EXPECT_EQ(_openfd[7], 0x4101);
}

TEST_F(Open, ReadOnlyFileOpensForReadingWithoutWritableMark) {
  fake::add_file("ro.txt", "data", fake::ATTR_READ_ONLY);
  EXPECT_EQ(dosrt::open("ro.txt", SOURCE_FLAGS, 0), 5);
  EXPECT_EQ(_openfd[5], 0x4001);
}

TEST_F(Open, MissingDestinationIsCreatedNormalAndRecorded0x5102) {
  // When the probe finds no file, the file is created with attribute 0 for PERMIT_WRITE and its
  // handle is recorded at once.
  EXPECT_EQ(dosrt::open("out.txt", DESTINATION_FLAGS, PERMIT_WRITE), 5);
  EXPECT_EQ(_openfd[5], 0x5102);
  EXPECT_TRUE(fake::is_file("out.txt"));
  EXPECT_EQ(fake::contents("out.txt"), "");
  EXPECT_EQ(fake::attributes("out.txt"), 0);
  auto creates = fake::calls("create_file");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].arg, 0);
  // Straight to the record: no device test, no truncation, no open.
  EXPECT_EQ(fake::count("device_info"), 0);
  EXPECT_EQ(fake::count("write_handle"), 0);
  EXPECT_EQ(fake::count("open_file"), 0);
  // The failed probe's error stays: a success resets nothing.
  EXPECT_EQ(_doserrno, 2);
  EXPECT_EQ(errno_, 2);
}

TEST_F(Open, ExistingDestinationIsTruncatedAndRecorded0x5102) {
  fake::add_file("out.txt", "old contents");
  // An existing file is instead opened with access byte 1 and cut by one zero-byte write, so it
  // ends empty without a create.
  EXPECT_EQ(dosrt::open("out.txt", DESTINATION_FLAGS, PERMIT_WRITE), 5);
  EXPECT_EQ(_openfd[5], 0x5102);
  EXPECT_EQ(fake::contents("out.txt"), "");
  auto opens = fake::calls("open_file");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].arg, 1);  // access byte: writing
  auto writes = fake::calls("write_handle");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].arg, 0);  // the zero-byte write cuts the file
  EXPECT_EQ(fake::count("create_file"), 0);
}

TEST_F(Open, DestinationThatCannotBeEmptiedIsRefusedAndClosed) {
  fake::add_file("out.txt", "old contents");
  fake::fail("write_handle", 5, 5);  // the zero-byte write that cuts it
  // When the cut fails, open closes handle 5 again, clears its entry and returns -1 with the
  // write's code, leaving the old contents.
  EXPECT_EQ(dosrt::open("out.txt", DESTINATION_FLAGS, PERMIT_WRITE), -1);
  EXPECT_EQ(_doserrno, 5);
  EXPECT_EQ(errno_, 5);
  EXPECT_FALSE(fake::handle_open(5));
  EXPECT_EQ(_openfd[5], 0);
  EXPECT_EQ(fake::contents("out.txt"), "old contents");
}

TEST_F(Open, CreationAttributeFollowsThePermission) {
  // Without PERMIT_WRITE the file is created read-only and its entry lacks the 0x0100 mark.
  EXPECT_EQ(dosrt::open("a.txt", DESTINATION_FLAGS, 0), 5);
  EXPECT_EQ(fake::attributes("a.txt"), fake::ATTR_READ_ONLY);
  EXPECT_EQ(_openfd[5], 0x5002);  // not a writable file

  // Masking write permission out through _notUmask makes the file read-only even when PERMIT_WRITE
  // is asked for.
  _notUmask = static_cast<uint16_t>(~PERMIT_WRITE);
  EXPECT_EQ(dosrt::open("b.txt", DESTINATION_FLAGS, PERMIT_WRITE), 6);
  EXPECT_EQ(fake::attributes("b.txt"), fake::ATTR_READ_ONLY);
}

TEST_F(Open, ReadOnlyFileRefusedForWriting) {
  fake::add_file("ro.txt", "keep", fake::ATTR_READ_ONLY);
  // A read-only file is refused for writing with 5: its contents stay and only the five preset
  // handles remain open.
  EXPECT_EQ(dosrt::open("ro.txt", DESTINATION_FLAGS, PERMIT_WRITE), -1);
  EXPECT_EQ(errno_, 5);
  EXPECT_EQ(_doserrno, 5);
  EXPECT_EQ(fake::contents("ro.txt"), "keep");
  EXPECT_EQ(fake::open_handles(), 5);
}

TEST_F(Open, MissingFileForReading) {
  EXPECT_EQ(dosrt::open("none.txt", SOURCE_FLAGS, 0), -1);
  EXPECT_EQ(errno_, 2);
  EXPECT_EQ(_doserrno, 2);
  EXPECT_EQ(_openfd[5], 0);
}

TEST_F(Open, MissingDirectoryWithCreationGivesErrno2FromCode3) {
  // The probe's code 3 stops creation as code 5 does below, and maps to errno_ 2 in the table.
  EXPECT_EQ(dosrt::open("nodir/out.txt", DESTINATION_FLAGS, PERMIT_WRITE), -1);
  EXPECT_EQ(_doserrno, 3);
  EXPECT_EQ(errno_, 2);
  EXPECT_EQ(fake::count("create_file"), 0) << record();
  EXPECT_FALSE(fake::exists("nodir/out.txt"));
}

TEST_F(Open, FailedProbeOtherThanNotFoundStopsCreation) {
  fake::fail("get_attributes", 5);
  EXPECT_EQ(dosrt::open("out.txt", DESTINATION_FLAGS, PERMIT_WRITE), -1);
  EXPECT_EQ(_doserrno, 5);
  EXPECT_EQ(errno_, 5);
  EXPECT_FALSE(fake::exists("out.txt"));
}

TEST_F(Open, DirectoryCannotBeOpened) {
  fake::add_directory("dir");
  // A directory is refused with 5 both for reading and for writing.
  EXPECT_EQ(dosrt::open("dir", SOURCE_FLAGS, 0), -1);
  EXPECT_EQ(errno_, 5);
  EXPECT_EQ(dosrt::open("dir", DESTINATION_FLAGS, PERMIT_WRITE), -1);
  EXPECT_EQ(errno_, 5);
}

TEST_F(Open, TooManyHandles) {
  fake::add_file("in.txt", "x");
  // Takes every free handle, 5 to 19, so both the open and the create then fail with 4.
  EXPECT_EQ(fake::exhaust_handles(), 15);
  EXPECT_EQ(dosrt::open("in.txt", SOURCE_FLAGS, 0), -1);
  EXPECT_EQ(errno_, 4);
  EXPECT_EQ(_doserrno, 4);
  errno_ = 0;
  EXPECT_EQ(dosrt::open("new.txt", DESTINATION_FLAGS, PERMIT_WRITE), -1);
  EXPECT_EQ(errno_, 4);
  EXPECT_EQ(_doserrno, 4);
}

TEST_F(Open, HandlesAreTakenLowestFirst) {
  fake::add_file("in.txt", "x");
  EXPECT_EQ(dosrt::open("in.txt", SOURCE_FLAGS, 0), 5);
  EXPECT_EQ(dosrt::open("in.txt", SOURCE_FLAGS, 0), 6);
  EXPECT_EQ(dosrt::close(5), 0);
  // Closing 5 frees the lowest handle, which the next open takes before 7.
  EXPECT_EQ(dosrt::open("in.txt", SOURCE_FLAGS, 0), 5);
}

TEST_F(Open, DeviceIsMarkedAndNeverTruncated) {
  fake::add_device("CON");
  EXPECT_EQ(dosrt::open("CON", DESTINATION_FLAGS, PERMIT_WRITE), 5);
  // The device query marks the entry (0x7102 against a file's 0x5102), and a device is never cut
  // by the zero-byte write.
  EXPECT_EQ(_openfd[5], 0x7102);
  EXPECT_EQ(fake::count("write_handle"), 0) << record();
}

TEST_F(Open, FailedDeviceQueryCountsAsDevice) {
  fake::add_file("out.txt", "keep");
  fake::fail("device_info", 6);
  // A failed device query is taken as a device, so the file is opened but not truncated.
  EXPECT_EQ(dosrt::open("out.txt", DESTINATION_FLAGS, PERMIT_WRITE), 5);
  EXPECT_TRUE(_openfd[5] & MODE_DEVICE);
  EXPECT_EQ(fake::contents("out.txt"), "keep");
}

TEST_F(Open, RawOpenRecordsBinaryAndPicksTheAccessByte) {
  fake::add_file("f.txt", "x");
  // _open skips the probe and records every handle as binary, keeping the low flag bits; flags 1,
  // 2 and 4 give access bytes 0, 1 and 2.
  EXPECT_EQ(dosrt::_open("f.txt", 0x4001), 5);
  EXPECT_EQ(_openfd[5], 0x8001);
  EXPECT_EQ(dosrt::_open("f.txt", 0x4302), 6);
  EXPECT_EQ(_openfd[6], 0x8002);
  EXPECT_EQ(dosrt::_open("f.txt", 0x0004), 7);
  EXPECT_EQ(_openfd[7], 0x8004);
  auto opens = fake::calls("open_file");
  ASSERT_EQ(opens.size(), 3u);
  EXPECT_EQ(opens[0].arg, 0);
  EXPECT_EQ(opens[1].arg, 1);
  EXPECT_EQ(opens[2].arg, 2);
  EXPECT_EQ(fake::count("get_attributes"), 0);
}

}  // namespace
