# SPDX-License-Identifier: MIT
# Fully static, stripped programs for a router's CPU, with Debian's cross
# compilers. CORVEL_TRIPLET names the GNU toolchain (aarch64-linux-gnu ...);
# CORVEL_MUSL the musl triplet (aarch64-linux-musl ...), whose C library is
# linked instead of the toolchain's: Debian's, or where CORVEL_MUSL_BUILD is
# set one built there from Debian's source with CORVEL_ARCH_FLAGS (MIPS
# without an FPU). CORVEL_ARCH_FLAGS also go to every compile and link. The
# programs use only C headers through the C++ library, no exceptions and no
# heap, so musl's C library is all they need.
set(CMAKE_SYSTEM_NAME Linux)
set(CORVEL_TRIPLET "" CACHE STRING "GNU triplet of the cross toolchain")
set(CORVEL_MUSL "" CACHE STRING "musl triplet, or empty for the toolchain's static C library")
set(CORVEL_MUSL_BUILD "" CACHE PATH "where musl is built from Debian's source, or empty for Debian's musl")
set(CORVEL_ARCH_FLAGS "" CACHE STRING "the CPU's code generation flags (-msoft-float ...)")
# Flags for Corvel's own code alone, not the C library: on MIPS,
# -mno-abicalls, the direct calls a static program can use instead of
# calls through the global offset table (a tenth smaller).
set(CORVEL_CODE_FLAGS "" CACHE STRING "code generation flags for Corvel's own code")
# Flags for the C library the programs link where musl is built here
# (cmake/build-musl.sh): on MIPS, -mno-abicalls too. The test suites link
# musl as CORVEL_ARCH_FLAGS alone build it.
set(CORVEL_MUSL_PROGRAM_FLAGS "" CACHE STRING "code generation flags for the programs' own musl")
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVEL_TRIPLET CORVEL_MUSL CORVEL_MUSL_BUILD
    CORVEL_ARCH_FLAGS CORVEL_CODE_FLAGS CORVEL_MUSL_PROGRAM_FLAGS)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${CORVEL_TRIPLET}")

set(CMAKE_C_COMPILER ${CORVEL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CORVEL_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# Link-time optimisation (-flto): whole-program inlining and dead-code
# removal across the rooms take a tenth off each program; the archives are
# made by the compiler's own ar, which indexes the objects' LTO symbols.
set(CMAKE_AR ${CORVEL_TRIPLET}-gcc-ar)
set(CMAKE_RANLIB ${CORVEL_TRIPLET}-gcc-ranlib)

set(flags "${CORVEL_ARCH_FLAGS} ${CORVEL_CODE_FLAGS} -Os -flto -fno-pie -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables")
# 4 KiB pages, as routers' kernels use: the default alignment of 64 KiB on
# some CPUs would make a small program five times its size. A small common
# page size: with 4 KiB, the linker starts the data on a page of its own
# whenever that saves a page of the (large) BSS, which pads the file by up
# to 4 KiB at random as the code grows by a few bytes.
# Linked with their symbols, then stripped (CORVEL_STRIP, in CMakeLists):
# the copy with symbols (NAME.symbols) is what the FPU check disassembles,
# so that a function it flags is named.
set(link "${CORVEL_ARCH_FLAGS} -Os -flto -static -no-pie -Wl,--gc-sections -Wl,-z,max-page-size=4096 -Wl,-z,common-page-size=64")
set(CORVEL_STRIP ${CORVEL_TRIPLET}-strip)
set(musl_include /usr/include/${CORVEL_MUSL})
set(musl_gcc ${CORVEL_MUSL}-gcc)
if(CORVEL_MUSL_BUILD)
  # musl built here with the CPU's flags: for MIPS without an FPU (Debian's
  # musl is hard-float) and big-endian MIPS (Debian has none).
  execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/build-musl.sh ${CORVEL_TRIPLET}
                          ${CORVEL_MUSL} ${CORVEL_MUSL_BUILD} "${CORVEL_ARCH_FLAGS}"
                          "${CORVEL_MUSL_PROGRAM_FLAGS}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "musl for ${CORVEL_MUSL} could not be built")
  endif()
  set(musl_include ${CORVEL_MUSL_BUILD}/include)
  set(musl_gcc ${CORVEL_MUSL_BUILD}/bin/musl-gcc)
  # The programs linked by the second build's musl-gcc in place of the
  # first's (corvel_program in CMakeLists.txt).
  if(CORVEL_MUSL_PROGRAM_FLAGS)
    set(CORVEL_PROGRAM_LINKER_LAUNCHER sh ${CMAKE_CURRENT_LIST_DIR}/link-with.sh
        ${CORVEL_MUSL_BUILD}-programs/bin/musl-gcc)
  endif()
  # The compiler's own start files and integer routines (crtbegin, libgcc's
  # 64-bit division) are tagged hard-float though they hold no FPU
  # instruction; the static tests check every program for FPU instructions
  # instead of the linker's tag comparison.
  string(APPEND link " -Wl,--no-warn-mismatch")
endif()
if(CORVEL_MUSL)
  # The C++ library's headers, then the compiler's own, then musl's: the
  # same order the compiler keeps, with the GNU C library's taken out.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -xc++ -E -v /dev/null
                  ERROR_VARIABLE search OUTPUT_QUIET)
  string(REGEX MATCH "search starts here:\n(.*)End of search list" search "${search}")
  string(REGEX MATCHALL "[^ \n]+" dirs "${CMAKE_MATCH_1}")
  set(include "-nostdinc")
  foreach(dir ${dirs})
    # The C++ library's and the compiler's own (gcc[-cross]/TRIPLET/N/include),
    # not the cross toolchain's C library (TRIPLET/include).
    if(dir MATCHES "c\\+\\+|/gcc(-cross)?/[^/]+/[0-9]+/include$")
      string(APPEND include " -isystem ${dir}")
    endif()
  endforeach()
  # The C++ library's configuration asks about the GNU C library by macro.
  string(APPEND flags " ${include} -isystem ${musl_include}")
  string(APPEND flags " -include ${CMAKE_CURRENT_LIST_DIR}/musl-compat.h")
  set(CMAKE_C_COMPILER ${musl_gcc})
  # Linked by musl's wrapper: its start files, its C library, no C++ one.
  set(CMAKE_CXX_LINK_EXECUTABLE
      "${musl_gcc} <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
endif()
set(CMAKE_CXX_FLAGS_INIT "${flags}")
set(CMAKE_C_FLAGS_INIT "${CORVEL_ARCH_FLAGS} -Os")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${link}")
