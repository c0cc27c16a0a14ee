// In a test build that names its set of text steps (lanes_*_tests), every
// case skips, saying so, where the processor cannot run that set, rather
// than die on the set's first instruction. Everywhere else it does nothing:
// the set in use is the best one the processor can run.
#pragma once

#include <gtest/gtest.h>

#include "text/lanes.h"

inline void skip_where_the_named_set_cannot_run() {
#if defined(DOSCOPY_LANEWISE)
  static const bool runs = [] {
    dosrt::lanes::Variant all[dosrt::lanes::VARIANTS_MAX];
    int n = dosrt::lanes::variants(all);
    for (int i = 0; i < n; ++i) {
      if (all[i].text == &dosrt::lanes::text()) return all[i].usable;
    }
    return true;
  }();
  if (!runs) GTEST_SKIP() << "this processor cannot run the " << dosrt::lanes::text().name << " steps";
#endif
}
