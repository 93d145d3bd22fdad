# What the build takes from the system, each library and program looked for
# together with the Debian package that brings it. A missing one becomes one
# line naming the library, its package and the script that installs it, and
# configure writes the packages it looked for to debian-prerequisites.txt in
# the build tree, which a test holds against that script's list.

set(KRZ_PREREQUISITES_SCRIPT tools/install-prerequisites)

# Every package looked for, and a line for each one missing: configure names
# all of them at once (the indent keeps CMake from wrapping the line).
function(krz_looked_for debian_package found description)
  set_property(GLOBAL APPEND PROPERTY KRZ_DEBIAN_PREREQUISITES ${debian_package})
  if(NOT found)
    set_property(GLOBAL APPEND PROPERTY KRZ_MISSING_PREREQUISITES
      "  ${description} is missing: install the Debian package ${debian_package} or run ${KRZ_PREREQUISITES_SCRIPT}")
  endif()
endfunction()

# krz_require_library(<package> TARGET <imported target> DEBIAN <package>
#                     [FIND <arguments of find_package>...])
# Found means the imported target exists: GoogleTest's configuration file is
# found without GoogleMock and then lacks only GTest::gmock.
function(krz_require_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TARGET;DEBIAN" "FIND")
  if(NOT TARGET ${arg_TARGET})
    find_package(${name} ${arg_FIND} QUIET)
  endif()
  if(TARGET ${arg_TARGET})
    krz_looked_for(${arg_DEBIAN} TRUE "")
  else()
    krz_looked_for(${arg_DEBIAN} FALSE "The library ${name} (${arg_TARGET})")
  endif()
endfunction()

# krz_require_program(<program> DEBIAN <package>): a program the tests run,
# found as KRZ_PROGRAM_<program>.
function(krz_require_program program)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DEBIAN" "")
  find_program(KRZ_PROGRAM_${program} ${program})
  if(KRZ_PROGRAM_${program})
    krz_looked_for(${arg_DEBIAN} TRUE "")
  else()
    krz_looked_for(${arg_DEBIAN} FALSE "The program ${program}")
  endif()
endfunction()

krz_require_library(nlohmann_json TARGET nlohmann_json::nlohmann_json DEBIAN nlohmann-json3-dev FIND 3)
krz_require_library(CLI11 TARGET CLI11::CLI11 DEBIAN libcli11-dev FIND CONFIG)
# The archive of what a full purge drops is gzip-compressed, on threads.
krz_require_library(ZLIB TARGET ZLIB::ZLIB DEBIAN zlib1g-dev)
find_package(Threads REQUIRED)
if(KRZ_BUILD_TESTS)
  krz_require_program(bash DEBIAN bash)
  krz_require_library(GTest TARGET GTest::gtest_main DEBIAN libgtest-dev)
  krz_require_library(GTest TARGET GTest::gmock DEBIAN libgmock-dev)
  # The tests of the installation: manual pages rendered, the Debian package
  # built with its library dependencies and judged.
  krz_require_program(groff DEBIAN groff-base)
  krz_require_program(man DEBIAN man-db)
  krz_require_program(dpkg-shlibdeps DEBIAN dpkg-dev)
  krz_require_program(file DEBIAN file)
  krz_require_program(lintian DEBIAN lintian)
endif()
if(KRZ_BUILD_BENCH)
  krz_require_library(benchmark TARGET benchmark::benchmark_main DEBIAN libbenchmark-dev)
endif()

get_property(packages GLOBAL PROPERTY KRZ_DEBIAN_PREREQUISITES)
list(REMOVE_DUPLICATES packages)
list(JOIN packages "\n" packages)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/debian-prerequisites.txt CONTENT "${packages}\n")
get_property(KRZ_MISSING_PREREQUISITES GLOBAL PROPERTY KRZ_MISSING_PREREQUISITES)
