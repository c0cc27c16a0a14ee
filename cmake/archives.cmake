# Zip archives of the DOS and Windows programs, for people without Debian,
# made with CMake alone:
#
#   doscopy-VERSION-dos.zip             DOSCOPY.EXE, DOSCOPY.TXT, LICENSE.TXT
#   doscopy-VERSION-windows-x86_64.zip  doscopy.exe, README.txt, LICENSE.txt
#
#   cmake -DDOSCOPY=build/doscopy -DVERSION=V [-DDOS_EXE=...] [-DWIN_EXE=...]
#         -DOUT=DIR [-DCHECK=ON] -P cmake/archives.cmake
#
# The texts are dist/'s and LICENSE, given CR LF line ends by the doscopy
# just built: the command is a text converter, so the archives use it and
# check its work on the way. Every entry carries the time of
# SOURCE_DATE_EPOCH (else of the last commit) as its every time, mode 0644
# and a fixed place, so one tree gives the same bytes for the same user
# (the zip records the owner's number, as 0 for root). The zips are made
# with TZ=UTC, since a zip entry's DOS time is local time.
#
# With CHECK=ON each archive is made twice and read back: the same bytes
# both times, the entries that were put in and no others, the programs as
# built, the texts as the sources with CR LF and plain ASCII, and, for
# DOS, 8.3 names. A failure ends with an error.
cmake_minimum_required(VERSION 3.20)

# Inner call: one zip from the current folder, whose names become the
# entries' names (file(ARCHIVE_CREATE) names entries by their paths). No
# MTIME: with it, each entry would still carry the file's access and change
# times from the disk in its extended timestamp, which differ from one
# build to the next; SOURCE_DATE_EPOCH in the environment sets all three.
if(DEFINED ZIP_OUT)
  if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    message(FATAL_ERROR "archives.cmake: SOURCE_DATE_EPOCH is not set")
  endif()
  file(ARCHIVE_CREATE OUTPUT ${ZIP_OUT} PATHS ${ZIP_FILES} FORMAT zip)
  return()
endif()

foreach(required DOSCOPY VERSION OUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "archives.cmake: -D${required}=... is missing")
  endif()
endforeach()
get_filename_component(TOP ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
get_filename_component(OUT ${OUT} ABSOLUTE)

# The earliest time a zip entry can hold is 1980-01-01 00:00:00.
set(zip_epoch 315532800)
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  # The last commit's time, when this tree is a repository of its own and
  # not a copy unpacked inside another one.
  find_program(GIT_PROGRAM git)
  if(GIT_PROGRAM)
    execute_process(COMMAND ${GIT_PROGRAM} -C ${TOP} rev-parse --show-toplevel
      OUTPUT_VARIABLE top RESULT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(found EQUAL 0)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${TOP}" here)
      if(top STREQUAL here)
        execute_process(COMMAND ${GIT_PROGRAM} -C ${TOP} log -1 --format=%ct
          OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      endif()
    endif()
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$" OR epoch LESS zip_epoch)
  set(epoch ${zip_epoch})
endif()

set(problems "")
macro(problem text)
  string(APPEND problems "  ${text}\n")
endmacro()

# A text with CR LF line ends, by doscopy; @VERSION@ filled in first.
function(make_text source name stage)
  configure_file(${source} ${stage}.in/${name} @ONLY NEWLINE_STYLE UNIX)
  execute_process(COMMAND ${DOSCOPY} ${stage}.in/${name} ${stage}/${name}
    RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${DOSCOPY} ${name}: status ${status}: ${said}")
  endif()
endfunction()

# The bytes of a file as "xx xx ... " (two hex digits and a blank each), so
# that a pattern can only match whole bytes.
function(read_bytes path out)
  file(READ ${path} hex HEX)
  string(REGEX REPLACE "(..)" "\\1 " hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

function(check_archive zip name stage entries)
  set(found "")
  set(read ${stage}.read)
  file(REMOVE_RECURSE ${read})
  file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${read})
  file(GLOB_RECURSE got RELATIVE ${read} LIST_DIRECTORIES true ${read}/*)
  list(SORT got)
  set(wanted ${entries})
  list(SORT wanted)
  if(NOT got STREQUAL wanted)
    problem("${name}: entries ${got}, expected ${wanted}")
    set(problems "${problems}" PARENT_SCOPE)
    return()
  endif()
  foreach(entry IN LISTS entries)
    file(SHA256 ${read}/${entry} got_sum)
    file(SHA256 ${stage}/${entry} put_sum)
    if(NOT got_sum STREQUAL put_sum)
      problem("${name}: ${entry}: not the bytes that were put in")
    endif()
    if(entry MATCHES "\\.(TXT|txt)$")
      read_bytes(${read}/${entry} bytes)
      string(REPLACE "0d 0a " "" rest "${bytes}")
      if(rest MATCHES "(^| )(0d|0a) ")
        problem("${name}: ${entry}: a line end other than CR LF")
      endif()
      if(rest MATCHES "(^| )([0-1].|[8-9a-f].|7f) ")
        problem("${name}: ${entry}: a byte beyond printable ASCII")
      endif()
    endif()
    if(name MATCHES "-dos\\.zip$" AND NOT entry MATCHES "^[A-Z0-9_]+(\\.[A-Z0-9_]+)?$")
      problem("${name}: ${entry}: not an upper-case DOS name")
    endif()
    if(name MATCHES "-dos\\.zip$" AND NOT entry MATCHES "^[^.]?[^.]?[^.]?[^.]?[^.]?[^.]?[^.]?[^.](\\.[^.]?[^.]?[^.])?$")
      problem("${name}: ${entry}: not an 8.3 name")
    endif()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

# One archive: NAME from PROGRAM (entered as PROGRAM_NAME) and the texts,
# each "source=entry".
function(make_archive name program program_name)
  set(stage ${OUT}/${name}.stage)
  file(REMOVE_RECURSE ${stage} ${stage}.in)
  file(MAKE_DIRECTORY ${stage})
  configure_file(${program} ${stage}/${program_name} COPYONLY)
  set(entries ${program_name})
  foreach(text IN LISTS ARGN)
    string(REPLACE "=" ";" pair "${text}")
    list(GET pair 0 source)
    list(GET pair 1 entry)
    make_text(${source} ${entry} ${stage})
    list(APPEND entries ${entry})
    if(CHECK)
      # What doscopy made, against the source with LF made CR LF here.
      file(READ ${stage}.in/${entry} expected)
      string(REPLACE "\n" "\r\n" expected "${expected}")
      file(WRITE ${stage}.in/${entry}.expected "${expected}")
      file(SHA256 ${stage}.in/${entry}.expected want)
      file(SHA256 ${stage}/${entry} made)
      if(NOT want STREQUAL made)
        problem("${name}: ${entry}: doscopy did not give the source with CR LF line ends")
      endif()
    endif()
  endforeach()
  file(CHMOD ${stage}/${program_name} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  foreach(entry IN LISTS entries)
    file(CHMOD ${stage}/${entry} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()

  set(zip ${OUT}/${name})
  foreach(made IN ITEMS ${zip}.tmp ${zip}.again)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC SOURCE_DATE_EPOCH=${epoch}
                            ${CMAKE_COMMAND} -DZIP_OUT=${made} "-DZIP_FILES=${entries}"
                            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      WORKING_DIRECTORY ${stage} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${name}: the zip could not be made")
    endif()
    if(NOT CHECK)
      break()
    endif()
  endforeach()
  file(RENAME ${zip}.tmp ${zip})
  if(CHECK)
    file(SHA256 ${zip} first)
    file(SHA256 ${zip}.again second)
    file(REMOVE ${zip}.again)
    if(NOT first STREQUAL second)
      problem("${name}: made twice, the bytes differ")
    endif()
    file(SHA256 ${program} built)
    file(SHA256 ${stage}/${program_name} staged)
    if(NOT built STREQUAL staged)
      problem("${name}: ${program_name} is not the program as built")
    endif()
    check_archive(${zip} ${name} ${stage} "${entries}")
    if(problems STREQUAL "")
      message("ok   ${zip}")
    else()
      message("FAIL ${zip}")
    endif()
  else()
    file(SIZE ${zip} size)
    message("${zip}: ${size} bytes")
  endif()
  file(REMOVE_RECURSE ${stage} ${stage}.in ${stage}.read)
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${OUT})
if(DOS_EXE)
  make_archive(doscopy-${VERSION}-dos.zip ${DOS_EXE} DOSCOPY.EXE
    ${TOP}/dist/DOSCOPY.TXT=DOSCOPY.TXT ${TOP}/LICENSE=LICENSE.TXT)
endif()
if(WIN_EXE)
  make_archive(doscopy-${VERSION}-windows-x86_64.zip ${WIN_EXE} doscopy.exe
    ${TOP}/dist/README.txt=README.txt ${TOP}/LICENSE=LICENSE.txt)
endif()
if(NOT problems STREQUAL "")
  message(FATAL_ERROR "the archives fail their checks:\n${problems}")
endif()
