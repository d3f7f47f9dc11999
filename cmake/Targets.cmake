# One library per source folder: every .cpp in the folder belongs to it, so adding a file
# needs no edit here. A folder without sources yet becomes an interface library.
set(TW_WARNINGS -Wall -Wextra)

function(tw_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${TW_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# tw_test(NAME SOURCES a.cpp b.cpp LIBS lib... LABELS label...)
# Labels: "window" needs a display (run under xvfb-run), "rig" starts real servers,
# "netns" needs root for a network namespace of its own, "threads" is run under TSan.
function(tw_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  # A test whose sources are not all written yet is left out (with a warning) rather than
  # breaking the configuration for everyone working in the same tree.
  foreach(src ${ARG_SOURCES})
    if(NOT EXISTS ${src})
      message(WARNING "tw_test: ${name} left out, its source ${src} does not exist")
      return()
    endif()
  endforeach()
  # Each test program also gets a home folder of its own (tests/TestHome.cpp), and under TSan
  # the suppressions of GLib's own races (tests/ThreadSanitizerDefaults.cpp).
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/TestHome.cpp
                 ${PROJECT_SOURCE_DIR}/tests/ThreadSanitizerDefaults.cpp)
  target_compile_options(${name} PRIVATE ${TW_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # Tests find the source tree (fixtures, PHP stand-ins) and the built tools through these.
  target_compile_definitions(${name} PRIVATE TW_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             TW_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    # Test discovery flattens its property list, so several labels would lose all but the first.
    # They travel as one label joined with ":"; ctest's -L and -LE take regular expressions, so
    # "-L threads" still finds "rig:threads".
    string(REPLACE ";" ":" labels "${ARG_LABELS}")
    list(APPEND props LABELS "${labels}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()
