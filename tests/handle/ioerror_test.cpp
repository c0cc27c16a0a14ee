// __IOERROR and _dosErrorToSV (src/handle/ioerror.cpp), checked against a
// table written here independently, grouped by the error number each DOS
// code gives.
#include "fake/fake_test.h"

#include <map>
#include <set>

namespace {

using namespace dosrt;

class IoError : public FakeTest {};

// error number -> the DOS error codes that give it; every other code from
// 0 to 88 gives -1.
const std::map<int, std::set<int>> GROUPS = {
    {0, {0}},
    {2, {2, 3, 18, 53, 63, 64, 67}},
    {4, {4}},
    {5, {5, 12, 16, 32, 33, 65}},
    {6, {6}},
    {8, {7, 8, 9}},
    {15, {50, 55, 66}},
    {17, {17}},
    {19, {1, 13, 60, 71, 87}},
    {20, {10}},
    {21, {11}},
    {22, {15}},
    {35, {52, 80, 85}},
};

int expected_errno(int code) {
  for (const auto& [number, codes] : GROUPS) {
    if (codes.count(code)) return number;
  }
  return -1;
}

TEST_F(IoError, TheMinusOneGroupIsExactlyTheOtherCodes) {
  // The codes without an error number of their own: 14, 19-31, 34-49, 51, 54, 56-59, 61, 62,
  // 68-70, 72-79, 81-84, 86, 88.
  std::set<int> listed = {14, 51, 54, 61, 62, 86, 88};
  for (int c = 19; c <= 31; ++c) listed.insert(c);
  for (int c = 34; c <= 49; ++c) listed.insert(c);
  for (int c = 56; c <= 59; ++c) listed.insert(c);
  for (int c = 68; c <= 70; ++c) listed.insert(c);
  for (int c = 72; c <= 79; ++c) listed.insert(c);
  for (int c = 81; c <= 84; ++c) listed.insert(c);
  for (int code = 0; code <= 88; ++code) {
    EXPECT_EQ(expected_errno(code) == -1, listed.count(code) == 1) << "code " << code;
  }
}

TEST_F(IoError, TableMatchesEveryCode) {
  for (int code = 0; code <= 88; ++code) {
    EXPECT_EQ(_dosErrorToSV[code], expected_errno(code)) << "code " << code;
  }
}

TEST_F(IoError, SetsBothAndReturnsMinusOne) {
  for (int code = 0; code <= 88; ++code) {
    errno_ = 999;
    _doserrno = 999;
    EXPECT_EQ(__IOERROR(static_cast<int16_t>(code)), -1);
    EXPECT_EQ(_doserrno, code);
    EXPECT_EQ(errno_, expected_errno(code)) << "code " << code;
  }
}

TEST_F(IoError, CodesAbove88AreTakenAs87) {
  for (int code : {89, 90, 131, 255, 1000, 32767}) {
    EXPECT_EQ(__IOERROR(static_cast<int16_t>(code)), -1);
    EXPECT_EQ(_doserrno, 87) << code;
    EXPECT_EQ(errno_, 19) << code;
  }
  // Compared as unsigned: a negative code is far above 88.
  EXPECT_EQ(__IOERROR(-1), -1);
  EXPECT_EQ(_doserrno, 87);
}

TEST_F(IoError, PlatformCodesReachErrnoThroughTheTable) {
  fake::add_file("in.txt", "x");
  int16_t fd = dosrt::open("in.txt", MODE_READ_ONLY | MODE_TEXT, 0);
  fake::fail_read(fd, 32);  // sharing violation
  char c;
  EXPECT_EQ(dosrt::__read(fd, &c, 1), -1);
  EXPECT_EQ(_doserrno, 32);
  EXPECT_EQ(errno_, 5);
  fake::fail_read(fd, 200);
  EXPECT_EQ(dosrt::__read(fd, &c, 1), -1);
  EXPECT_EQ(_doserrno, 87);
  EXPECT_EQ(errno_, 19);
}

}  // namespace
