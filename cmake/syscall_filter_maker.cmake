# The program that writes the seccomp program at build time
# (src/syscall_filter_maker.cpp), for the machine that runs the build.
# Included by the top CMakeLists.txt where the tool is confined. Sets
#   CHUNKLENS_SYSCALL_FILTER_MAKER          the maker, for a custom command
#   CHUNKLENS_SYSCALL_FILTER_MAKER_DEPENDS  what such a command depends on
#   CHUNKLENS_SECCOMP_TARGET_ARCH           the architecture to hand it for
#                                           the tool's own program
#
# A native build makes it a target like any other. A cross build cannot run
# a binary built for the target without an emulator, so the maker is built
# there with the build machine's compiler and libseccomp, and is told the
# target's architecture by libseccomp's name of it: libseccomp writes the
# program of any architecture it knows.

if(NOT CMAKE_CROSSCOMPILING)
  add_executable(syscall_filter_maker ${PROJECT_SOURCE_DIR}/src/syscall_filter_maker.cpp)
  target_link_libraries(syscall_filter_maker PRIVATE PkgConfig::SECCOMP)
  target_compile_options(syscall_filter_maker PRIVATE -Wall -Wextra)
  set(CHUNKLENS_SYSCALL_FILTER_MAKER $<TARGET_FILE:syscall_filter_maker>)
  set(CHUNKLENS_SYSCALL_FILTER_MAKER_DEPENDS syscall_filter_maker)
  set(CHUNKLENS_SECCOMP_TARGET_ARCH native)
  return()
endif()

# libseccomp's name of the target's architecture, from the processor that
# the toolchain file names, and from the multiarch triple where the
# processor alone leaves it open (x32 is an x86_64 processor).
set(CHUNKLENS_SECCOMP_ARCH "" CACHE STRING
  "libseccomp's name of the architecture that a cross build is for (found from the toolchain when empty)")
if(CHUNKLENS_SECCOMP_ARCH)
  set(arch ${CHUNKLENS_SECCOMP_ARCH})
else()
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
  if(CMAKE_LIBRARY_ARCHITECTURE MATCHES "^x86_64-.*x32$")
    set(arch x32)
  elseif(processor MATCHES "^(x86_64|amd64)$")
    set(arch x86_64)
  elseif(processor MATCHES "^(i[3-6]86|x86)$")
    set(arch x86)
  elseif(processor MATCHES "^(aarch64|arm64)$")
    set(arch aarch64)
  elseif(processor MATCHES "^arm")
    set(arch arm)
  elseif(processor MATCHES "^(ppc64le|powerpc64le)$")
    set(arch ppc64le)
  elseif(processor MATCHES "^(ppc64|powerpc64)$")
    set(arch ppc64)
  elseif(processor MATCHES "^(ppc|powerpc)$")
    set(arch ppc)
  elseif(processor MATCHES "^(s390x|s390|riscv64)$")
    set(arch ${processor})
  else()
    message(FATAL_ERROR "no libseccomp name is known here for the processor "
      "'${CMAKE_SYSTEM_PROCESSOR}'; give it as -DCHUNKLENS_SECCOMP_ARCH=NAME")
  endif()
endif()
set(CHUNKLENS_SECCOMP_TARGET_ARCH ${arch})

# The build machine's compiler and its libseccomp. The toolchain file may
# have pointed pkg-config at the target's files through the environment;
# the build machine's are looked up without that.
find_program(CHUNKLENS_HOST_CXX NAMES c++ g++ clang++
  DOC "the build machine's C++ compiler, which builds the seccomp program's maker")
find_program(CHUNKLENS_HOST_PKG_CONFIG NAMES pkg-config pkgconf
  DOC "the build machine's pkg-config")
if(NOT CHUNKLENS_HOST_CXX OR NOT CHUNKLENS_HOST_PKG_CONFIG)
  message(FATAL_ERROR "a cross build makes the seccomp program with the build machine's "
    "C++ compiler and pkg-config, which were not found (CHUNKLENS_HOST_CXX, CHUNKLENS_HOST_PKG_CONFIG)")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_LIBDIR --unset=PKG_CONFIG_SYSROOT_DIR
          ${CHUNKLENS_HOST_PKG_CONFIG} --cflags --libs libseccomp
  OUTPUT_VARIABLE host_seccomp_flags OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_VARIABLE host_seccomp_error
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a cross build makes the seccomp program on the build machine, whose "
    "libseccomp was not found (Debian: libseccomp-dev for the build machine's "
    "architecture): ${host_seccomp_error}")
endif()
separate_arguments(host_seccomp_flags UNIX_COMMAND "${host_seccomp_flags}")
message(STATUS "The seccomp program's maker: built with ${CHUNKLENS_HOST_CXX}, run for ${arch}")

set(host_maker ${PROJECT_BINARY_DIR}/host/syscall_filter_maker)
add_custom_command(OUTPUT ${host_maker}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/host
  COMMAND ${CHUNKLENS_HOST_CXX} -std=c++20 -O2 -Wall -Wextra
          -I${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/syscall_filter_maker.cpp
          -o ${host_maker} ${host_seccomp_flags}
  DEPENDS ${PROJECT_SOURCE_DIR}/src/syscall_filter_maker.cpp ${PROJECT_SOURCE_DIR}/src/syscall_policy.h
  COMMENT "Building the seccomp program's maker for the build machine"
  VERBATIM)
add_custom_target(syscall_filter_maker DEPENDS ${host_maker})
set(CHUNKLENS_SYSCALL_FILTER_MAKER ${host_maker})
# The file, so that a new maker writes the programs again; the target, so
# that commands in other directories wait for it.
set(CHUNKLENS_SYSCALL_FILTER_MAKER_DEPENDS ${host_maker} syscall_filter_maker)
