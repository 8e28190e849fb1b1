# Helpers shared by the area CMake lists.

# qv_area(<name> SOURCES ... [DEPS ...] [COMMANDS])
# Builds the static library qv_<name> from the area's sources. Public headers are
# included from src/ ("common/json.h", "services/scanner/walk.h").
# COMMANDS marks an area that registers command handlers; its library is then
# linked into the command table.
function(qv_area name)
  cmake_parse_arguments(QA "COMMANDS" "" "SOURCES;DEPS" ${ARGN})
  add_library(qv_${name} STATIC ${QA_SOURCES})
  target_include_directories(qv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qv_${name} PUBLIC ${QA_DEPS})
  if(QA_COMMANDS)
    set_property(GLOBAL APPEND PROPERTY QV_COMMAND_LIBS qv_${name})
  endif()
endfunction()

function(qv_finish_command_table)
  get_property(libs GLOBAL PROPERTY QV_COMMAND_LIBS)
  target_link_libraries(qv_command_table PUBLIC ${libs})
endfunction()

# qv_test(<name> SOURCES ... [LIBS ...] [PROPERTIES <ctest property> <value> ...])
# One GoogleTest executable; its cases are discovered by ctest, each with the
# given test properties (e.g. the bound and processors of a heavy case).
function(qv_test name)
  cmake_parse_arguments(QT "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${QT_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${QT_LIBS} qv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QV_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${QT_PROPERTIES})
endfunction()
