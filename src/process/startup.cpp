/*
 * Starts the program by reading the DOS version, PSP and environment segment, then measuring the
 * environment. It then sizes and shrinks the memory block for static data, stack and heap, and
 * runs the start-up routines in priority order. Finally it calls main and passes the result to
 * exit. The recorded environment length tells _setupargv where the program path begins.
 */
#include "process/data_segment.h"
#include "process/process.h"
#include "platform/platform.h"
#include "stream/stream.h"

namespace dosrt {

namespace {

constexpr uint16_t ENV_BUDGET = 32766;
constexpr uint16_t PSP_MEMORY_END = 0x02;
constexpr uint16_t PSP_ENVIRONMENT = 0x2C;

struct StartupRoutine {
  uint8_t priority;
  void (*routine)();
};

// Run lowest priority first: the streams must exist before anything that
// could report a problem through them.
StartupRoutine startup_table[] = {
    {16, _setupargv},
    {2, _setupio},
};

void measure_environment() {
  uint16_t offset = 0;
  do {
    while (platform::env_byte(_envseg, offset) != 0) {
      // The environment is a run of zero-terminated strings ending in an empty one; reaching
      // ENV_BUDGET bytes aborts.
      if (++offset >= ENV_BUDGET) abort();
    }
    ++offset;
  } while (platform::env_byte(_envseg, offset) != 0);
  // The length counts through the final zero: for A=1 followed by two zeros the loop stops at
  // offset 4, giving 5.
  _envLng = static_cast<uint16_t>(offset + 1);
}

void lay_out_data_segment() {
  if (_stklen < MIN_STACK) _stklen = MIN_STACK;
  uint32_t need = static_cast<uint32_t>(platform::static_data_size()) + _stklen;
  if (need > 0xFFFF) abort();
  need += _heaplen;
  if (need > 0xFFFF) abort();
  // One paragraph past need/16 covers any remainder: 100 bytes gives 6 + 1 = 7 paragraphs.
  uint16_t need_paragraphs = static_cast<uint16_t>(need / 16 + 1);

  uint16_t data = platform::data_segment();
  uint16_t end = platform::psp_word(PSP_MEMORY_END);
  uint16_t have = end > data ? static_cast<uint16_t>(end - data) : 0;
  if (have < need_paragraphs) abort();

  uint16_t paragraphs = need_paragraphs;
  // With no heap length set, the block keeps everything available, capped at SEGMENT_PARAGRAPHS.
  if (_heaplen == 0) paragraphs = have < SEGMENT_PARAGRAPHS ? have : SEGMENT_PARAGRAPHS;
  platform::resize_block(_psp, static_cast<uint16_t>(data - _psp + paragraphs));
  platform::set_up_data_segment(static_cast<uint32_t>(paragraphs) * 16, _stklen);
}

void run_startup_routines() {
  constexpr unsigned COUNT = sizeof startup_table / sizeof startup_table[0];
  bool done[COUNT] = {};
  for (unsigned round = 0; round < COUNT; ++round) {
    unsigned next = COUNT;
    for (unsigned i = 0; i < COUNT; ++i) {
      // Each round picks the lowest pending priority; ties keep table order, since only a strictly
      // lower priority replaces the choice.
      if (!done[i] && (next == COUNT || startup_table[i].priority < startup_table[next].priority)) next = i;
    }
    done[next] = true;
    startup_table[next].routine();
  }
}

}  // namespace

void _startup() {
  _version = platform::get_version();
  _osmajor = static_cast<uint8_t>(_version & 0xFF);
  _osminor = static_cast<uint8_t>(_version >> 8);
  _psp = platform::psp_segment();
  _envseg = platform::psp_word(PSP_ENVIRONMENT);

  measure_environment();
  lay_out_data_segment();
  run_startup_routines();
  exit(main(_C0argc, _C0argv, _C0environ));
}

}  // namespace dosrt
