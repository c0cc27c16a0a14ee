# The flags of the host's own targets, set on each target that asks for them
# rather than on whole directories: the DOS and Windows programs are
# compiled by rules of their own (dos/, win/), and GoogleTest's and the fuzz
# engine's flags are theirs.
#
#   doscopy_host_flags(TARGET [STRICT])
#
# gives TARGET the warnings every build has, 64-bit file offsets and, in a
# sanitizer build, the sanitizers; STRICT adds, where DOSCOPY_STRICT is on
# (the developer preset), the stricter warnings as errors. The core, the
# providers and the tests are STRICT.

option(DOSCOPY_STRICT "Stricter warnings (-Wconversion, -Wsign-conversion, -Wshadow, -Wold-style-cast) as errors" OFF)

add_library(doscopy_warnings INTERFACE)
target_compile_options(doscopy_warnings INTERFACE -Wall -Wextra)
# 64-bit file offsets on 32-bit Linux too (i686, armhf): without them a file
# of 2 GiB or more cannot even be opened there. Everything that passes an
# off_t (the provider, its tests) must agree, so every host target has it.
target_compile_definitions(doscopy_warnings INTERFACE _FILE_OFFSET_BITS=64)
if(DOSCOPY_SANITIZE)
  target_compile_options(doscopy_warnings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(doscopy_warnings INTERFACE -fsanitize=address,undefined)
endif()

add_library(doscopy_strict_warnings INTERFACE)
if(DOSCOPY_STRICT)
  target_compile_options(doscopy_strict_warnings INTERFACE
    -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast -Werror)
endif()

function(doscopy_host_flags target)
  cmake_parse_arguments(ARG "STRICT" "" "" ${ARGN})
  target_link_libraries(${target} PRIVATE doscopy_warnings)
  if(ARG_STRICT)
    target_link_libraries(${target} PRIVATE doscopy_strict_warnings)
  endif()
endfunction()
