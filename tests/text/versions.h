// Every version of the text steps this build has, for the tests that run
// once for each (the steps themselves, the text reads and writes, the copy
// loop): each block version, the best first, whether the processor
// can run it or not; where the build has no block steps, the version
// text.h runs. A case of a version the processor cannot run skips, saying
// why; otherwise the version is the one text.h runs for the case.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "text/text.h"

namespace versions {

struct Version {
  std::string name;
  dosrt::text::Moved (*drop_crs)(const uint8_t* from, uint8_t* to, const uint8_t* end);
  dosrt::text::Moved (*stage_lfs)(const uint8_t* start, const uint8_t* from, const uint8_t* end, uint8_t* to,
                                  const uint8_t* full);
  bool runs;  // whether this processor has its instructions
#if defined(DOSCOPY_LANEWISE)
  const dosrt::text::lanes::Version* lanes = nullptr;  // the block version text.h is to run
#endif
};

inline std::vector<Version> every() {
  std::vector<Version> all;
#if defined(DOSCOPY_LANEWISE)
  namespace lanes = dosrt::text::lanes;
  lanes::Candidate candidates[lanes::VERSIONS_MAX];
  int n = lanes::versions(candidates);
  for (int i = 0; i < n; ++i) {
    const lanes::Version* v = candidates[i].version;
    all.push_back({v->name, v->drop_crs, v->stage_lfs, candidates[i].runs, v});
  }
#else
  all.push_back({dosrt::text::word::WORDWISE ? "words" : "bytes", dosrt::text::drop_crs, dosrt::text::stage_lfs, true});
#endif
  return all;
}

// Makes `v` the version text.h runs, or skips the case where the processor
// cannot run it. For a fixture's SetUp: a skip there keeps the case's body
// from running.
inline void use(const Version& v) {
  if (!v.runs) GTEST_SKIP() << "this processor cannot run the " << v.name << " steps";
#if defined(DOSCOPY_LANEWISE)
  dosrt::text::lanes::chosen = v.lanes;
#endif
}

// Back to the best the processor runs, chosen again on first use.
inline void let_go() {
#if defined(DOSCOPY_LANEWISE)
  dosrt::text::lanes::chosen = nullptr;
#endif
}

inline void PrintTo(const Version& v, std::ostream* out) { *out << v.name; }

inline std::string name_of(const ::testing::TestParamInfo<Version>& info) { return info.param.name; }

// A fixture whose cases run once for each version: Base's own set-up
// first, then the version's.
template <class Base>
class Each : public Base, public ::testing::WithParamInterface<Version> {
 protected:
  void SetUp() override {
    Base::SetUp();
    use(GetParam());
  }
  void TearDown() override {
    let_go();
    Base::TearDown();
  }
};

}  // namespace versions

// The cases of `fixture` (a versions::Each) for every version, named after
// it: Each/Fixture.Case/avx2.
#define INSTANTIATE_FOR_EACH_VERSION(fixture) \
  INSTANTIATE_TEST_SUITE_P(Each, fixture, ::testing::ValuesIn(versions::every()), versions::name_of)
