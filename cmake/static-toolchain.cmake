# Fully static, stripped programs for a router's CPU, with Debian's cross
# compilers. CORVEL_TRIPLET names the GNU toolchain (aarch64-linux-gnu ...);
# CORVEL_MUSL, where Debian ships musl for that architecture, the musl
# triplet (aarch64-linux-musl ...), whose C library is then linked instead
# of the toolchain's. The programs use only C headers through the C++
# library, no exceptions and no heap, so musl's C library is all they need.
set(CMAKE_SYSTEM_NAME Linux)
set(CORVEL_TRIPLET "" CACHE STRING "GNU triplet of the cross toolchain")
set(CORVEL_MUSL "" CACHE STRING "musl triplet, or empty for the toolchain's static C library")
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVEL_TRIPLET CORVEL_MUSL)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${CORVEL_TRIPLET}")

set(CMAKE_C_COMPILER ${CORVEL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CORVEL_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

set(flags "-Os -fno-pie -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables")
# 4 KiB pages, as routers' kernels use: the default alignment of 64 KiB on
# some CPUs would make a small program five times its size.
set(link "-static -no-pie -s -Wl,--gc-sections -Wl,-z,max-page-size=4096 -Wl,-z,common-page-size=4096")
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
  string(APPEND flags " ${include} -isystem /usr/include/${CORVEL_MUSL}")
  string(APPEND flags " -include ${CMAKE_CURRENT_LIST_DIR}/musl-compat.h")
  set(CMAKE_C_COMPILER ${CORVEL_MUSL}-gcc)
  # Linked by musl's wrapper: its start files, its C library, no C++ one.
  set(CMAKE_CXX_LINK_EXECUTABLE
      "${CORVEL_MUSL}-gcc <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
endif()
set(CMAKE_CXX_FLAGS_INIT "${flags}")
set(CMAKE_C_FLAGS_INIT "-Os")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${link}")
