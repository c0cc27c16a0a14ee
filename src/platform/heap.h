// A small first-fit heap over one region of memory, for providers that
// model the DOS data segment.
#pragma once

#include <cstdint>

namespace dosrt::platform::heap {

void init(uint8_t* base, uint16_t size);
void* alloc(uint16_t size);
void release(void* block);

}  // namespace dosrt::platform::heap
