# Build rules for the freestanding i386 programs.
#
# Every program is a static 32-bit executable with no C library: our own
# _start, system calls through int 0x80. The core library is an object
# library so that every program links all of it, and so carries every core
# self-check (the checks live in a linker section that the runner walks).

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# -ffreestanding/-nostdlib: no C library, no start files.
# -fno-exceptions/-fno-rtti/-fno-asynchronous-unwind-tables: no unwinder.
# -fno-stack-protector: it needs a thread pointer we never set up.
# -fno-strict-aliasing: records are viewed as words and bytes.
# -fno-builtin: our memset, memcpy and memmove loops stay loops. GCC still
#  turns such a loop into a call to the function it is writing unless
#  -fno-tree-loop-distribute-patterns is given too; Clang's optimiser emits
#  no library call once -fno-builtin has taken the library away, and needs
#  no flag of its own.
# -falign-loops=32: a hot loop (the label scan) that straddles a 32-byte
#  fetch block ran a third slower, by where an unrelated change happened to
#  place it; aligned loops keep the timings from moving with the layout.
set(KOVA_I386_FLAGS
  -m32 -ffreestanding -fno-builtin -fno-exceptions -fno-rtti -fno-pie
  -fno-threadsafe-statics -fno-asynchronous-unwind-tables
  -fno-stack-protector -fno-strict-aliasing -falign-loops=32)
# -static alone links a fixed-address executable under Clang, which reports
# -no-pie there as an unused argument.
set(KOVA_I386_LINK_FLAGS -m32 -static -nostdlib)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND KOVA_I386_FLAGS -fno-tree-loop-distribute-patterns)
  list(APPEND KOVA_I386_LINK_FLAGS -no-pie)
endif()

# The warnings every target is compiled with, the programs and the host
# tools alike, under GCC and Clang. KOVA_WERROR makes them errors: the
# presets turn it on, so CI (and the README's commands) stop at a new
# warning from either compiler; a plain configure with another compiler's
# release, whose new warnings no one has seen yet, still builds.
option(KOVA_WERROR "Treat compiler warnings as errors" OFF)
set(KOVA_WARNING_FLAGS -Wall -Wextra -Wshadow)
# Clang 14 warns on a character constant as an index (is[' '] in a byte
# table), which cannot be negative; GCC's build still warns on a char
# variable as an index, the case the warning is for.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND KOVA_WARNING_FLAGS -Wno-char-subscripts)
endif()
if(KOVA_WERROR)
  list(APPEND KOVA_WARNING_FLAGS -Werror)
endif()
list(APPEND KOVA_I386_FLAGS ${KOVA_WARNING_FLAGS})

# The checked build: undefined behaviour (alignment included) stops the
# program with a trap instruction, so no run-time library is linked and a
# fault shows as a signal.
option(KOVA_CHECKED "Compile the programs with -fsanitize=undefined, trapping on error" OFF)
if(KOVA_CHECKED)
  list(APPEND KOVA_I386_FLAGS -fsanitize=undefined -fsanitize-undefined-trap-on-error)
endif()

# An object library compiled for i386.
function(kova_objects name)
  add_library(${name} OBJECT ${ARGN})
  target_compile_options(${name} PRIVATE ${KOVA_I386_FLAGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# kova_program(NAME SOURCES... [EXTRA_OBJECTS objlib...])
# Links the core first, then any extra object libraries, then the program's
# own sources: that is also the order in which self-checks run.
function(kova_program name)
  cmake_parse_arguments(P "" "" "SOURCES;EXTRA_OBJECTS" ${ARGN})
  set(objects $<TARGET_OBJECTS:kova-core>)
  foreach(lib ${P_EXTRA_OBJECTS})
    list(APPEND objects $<TARGET_OBJECTS:${lib}>)
  endforeach()
  add_executable(${name} ${objects} ${P_SOURCES})
  target_compile_options(${name} PRIVATE ${KOVA_I386_FLAGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(${name} PRIVATE ${KOVA_I386_LINK_FLAGS})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    LINKER_LANGUAGE CXX)
  add_test(NAME ${name}-self-checks COMMAND ${name} test)
  set_tests_properties(${name}-self-checks PROPERTIES
    FAIL_REGULAR_EXPRESSION "F - ")
endfunction()

# kova_golden_cases(PROGRAM DIR): one CTest test per case directory under DIR.
# A case holds in, out, err, status (absent out/err: empty; absent status: 0),
# and optionally args (one argument a line) and stderr-closed (a marker: run
# with descriptor 2 closed).
function(kova_golden_cases program dir)
  file(GLOB cases LIST_DIRECTORIES true CONFIGURE_DEPENDS "${dir}/*")
  foreach(case ${cases})
    if(IS_DIRECTORY ${case})
      get_filename_component(case_name ${case} NAME)
      add_test(NAME golden/${program}/${case_name}
        COMMAND golden-runner $<TARGET_FILE:${program}> ${case})
    endif()
  endforeach()
endfunction()
