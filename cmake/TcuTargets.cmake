# Shared helpers for the station's libraries and tests.

set(TCU_WARNINGS -Wall -Wextra -Werror)

# Headers nearly every file includes, precompiled once per target to keep
# the build short on small machines.
option(TCU_PCH "Precompile the common Qt and standard headers" ON)
set(TCU_PCH_HEADERS <QByteArray> <QString> <QStringList> <QList> <QMap> <QHash> <QMutex>
    <QReadWriteLock> <QDateTime> <QDebug> <QVariant>
    <atomic> <cstdint> <cstring> <functional> <memory> <string> <vector>)
function(tcu_use_pch target)
  if(TCU_PCH)
    target_precompile_headers(${target} PRIVATE ${TCU_PCH_HEADERS} ${ARGN})
  endif()
endfunction()

# tcu_library(<name> [DEPS <targets>...])
# Builds every .cpp/.h below the calling folder (subfolders with their own
# CMakeLists.txt excluded) into a static library named tcu_<name>.
function(tcu_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE_DIRS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(ex IN LISTS ARG_EXCLUDE_DIRS)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${ex}/")
  endforeach()
  add_library(tcu_${name} STATIC ${srcs})
  target_include_directories(tcu_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
  target_compile_options(tcu_${name} PRIVATE ${TCU_WARNINGS})
  target_link_libraries(tcu_${name} PUBLIC ${ARG_DEPS})
  tcu_use_pch(tcu_${name})
endfunction()

# tcu_test(<name> [LIBS <targets>...] [LABELS <labels>...] [SHARDS <n>]
#          [SECONDS <s>] [WAITS])
# Builds every .cpp of the calling folder into the GoogleTest executable test_<name>,
# with the shared test main unless OWN_MAIN is given. SHARDS splits the cases
# into n test entries <name>_0 .. <name>_<n-1> that ctest may run side by side.
#
# scripts/test gives ctest two slots per core. An entry takes two slots (a
# core of its own), unless its suite is declared WAITS: its cases mostly wait
# on peers, timers and the disk (a fifth of a core or less), so two of them
# share a core. SECONDS is the suite's run time on a quiet machine: a fresh
# build tree, which has no times of its own yet, starts the longest first.
#
# Every entry runs once in scripts/test. A suite that fails at times, until
# its cause is mended, gets LABELS flaky with the reason in a comment beside
# it: only such entries run once more after a failure, and scripts/test
# lists every entry that passed only on that repeat.
function(tcu_test name)
  cmake_parse_arguments(ARG "OWN_MAIN;WAITS" "SHARDS;SECONDS" "LIBS;LABELS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT ARG_OWN_MAIN)
    list(APPEND srcs ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
  endif()
  add_executable(test_${name} ${srcs} ${ARG_SOURCES})
  target_compile_options(test_${name} PRIVATE ${TCU_WARNINGS})
  target_link_libraries(test_${name} PRIVATE tcu_testsupport ${ARG_LIBS} GTest::gtest GTest::gmock)
  tcu_use_pch(test_${name} <gtest/gtest.h>)
  set(env "QT_QPA_PLATFORM=offscreen;TCU_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_SHARDS)
    math(EXPR last "${ARG_SHARDS} - 1")
    set(entries)
    foreach(i RANGE ${last})
      add_test(NAME ${name}_${i} COMMAND test_${name})
      set_tests_properties(${name}_${i} PROPERTIES
        ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i}")
      list(APPEND entries ${name}_${i})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND test_${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
    set(entries ${name})
  endif()
  set_tests_properties(${entries} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 900)
  if(ARG_WAITS)
    set_tests_properties(${entries} PROPERTIES PROCESSORS 1)
  else()
    set_tests_properties(${entries} PROPERTIES PROCESSORS 2)
  endif()
  if(ARG_SECONDS)
    if(ARG_SHARDS)
      math(EXPR cost "${ARG_SECONDS} / ${ARG_SHARDS}")
    else()
      set(cost ${ARG_SECONDS})
    endif()
    set_tests_properties(${entries} PROPERTIES COST ${cost})
  endif()
endfunction()
