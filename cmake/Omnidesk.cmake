# omnidesk_module(<name> SOURCES ... [DEPS ...] [TESTS ...] [TEST_LOCKS ...] [REGISTERS])
#
# Builds the static library od_<name> from a subsystem folder. REGISTERS means
# the folder defines `void <name>::register_commands(lib::Router&)`, which the
# shell calls at start-up to add the folder's rows to the command table.
# TESTS become one test binary whose cases carry the CTest label <name>.
# TEST_LOCKS names shared test resources (e.g. "standin" for tests that reset
# the stand-in platform or script its faults); CTest never runs two tests that
# hold the same lock at once.
function(omnidesk_module name)
  cmake_parse_arguments(M "REGISTERS" "" "SOURCES;DEPS;TESTS;TEST_DEPS;TEST_LOCKS" ${ARGN})
  add_library(od_${name} STATIC ${M_SOURCES})
  target_include_directories(od_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(od_${name} PUBLIC od_core od_router ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY OMNIDESK_MODULES od_${name})
  if(M_REGISTERS)
    set_property(GLOBAL APPEND PROPERTY OMNIDESK_REGISTRARS ${name})
  endif()
  if(M_TESTS)
    omnidesk_tests(${name} SOURCES ${M_TESTS} DEPS od_${name} ${M_TEST_DEPS} LOCKS ${M_TEST_LOCKS})
  endif()
endfunction()

# omnidesk_tests(<label> SOURCES ... DEPS ... [LOCKS ...]): one GoogleTest binary, label <label>.
function(omnidesk_tests label)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LOCKS" ${ARGN})
  add_executable(${label}_tests ${T_SOURCES})
  target_link_libraries(${label}_tests PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${label}_tests PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  set(props LABELS ${label})
  if(T_LOCKS)
    list(JOIN T_LOCKS "," locks)
    list(APPEND props RESOURCE_LOCK ${locks})
  endif()
  gtest_discover_tests(${label}_tests PROPERTIES ${props} DISCOVERY_TIMEOUT 60)
endfunction()
