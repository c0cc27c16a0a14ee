// What a unit test on the fake platform includes first: the runtime's headers
// (before any standard header: see the note on EOF in fake_platform.h), the
// fake, gtest, and the fixture FakeTest that resets the fake and the
// runtime's load-time state around every test.
#pragma once

#include "process/process.h"
#include "platform/platform.h"
#include "handle/handle.h"
#include "stream/stream.h"

#include <gtest/gtest.h>

#include <string>

#include "fake/fake_platform.h"

class FakeTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  void TearDown() override { fake::reset(); }

  // The record, for failure messages: EXPECT_...(...) << record();
  static std::string record() { return "platform calls:\n" + fake::dump(); }
};

// A test whose runtime has been through start-up's _setupio (the stream
// slots 5..19 free, standard input buffered), with stdout on the console.
class StreamTest : public FakeTest {
 protected:
  void SetUp() override {
    FakeTest::SetUp();
    dosrt::_setupio();
    fake::forget_calls();
  }

  // The first file stream (slot 5) on "out.txt", with the record emptied.
  dosrt::FILE* open_out(const char* mode = "w") {
    dosrt::FILE* fp = dosrt::fopen("out.txt", mode);
    EXPECT_EQ(fp, &dosrt::_streams[5]);
    fake::forget_calls();
    return fp;
  }
};
