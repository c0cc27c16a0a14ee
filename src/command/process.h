// The process frame: the command's entry and the ways a process ends.
#pragma once

#include <cstdint>

namespace dosrt {

int16_t main(int16_t argc, char** argv, char** envp);

[[noreturn]] void exit(int16_t status);
[[noreturn]] void _exit(int16_t status);

}  // namespace dosrt
