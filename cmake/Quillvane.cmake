# Shared build helpers. Every module is a static library named after its folder;
# sources are picked up by glob so adding a file needs no CMake edit.

# Every target of the tree, tests, benchmarks and helpers included, is built with these warnings;
# -DQUILLVANE_WERROR=ON (as CI builds) makes each of them an error.
option(QUILLVANE_WERROR "Treat compiler warnings as errors" OFF)
set(QUILLVANE_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
if(QUILLVANE_WERROR)
  list(APPEND QUILLVANE_WARNINGS -Werror)
endif()
add_compile_options(${QUILLVANE_WARNINGS})

# quillvane_module(NAME [SUBDIRS dir...] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(quillvane_module name)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  set(patterns "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
               "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  foreach(sub ${ARG_SUBDIRS})
    list(APPEND patterns "${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.h")
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# quillvane_unit_tests(MODULE [LIBS ...]): one GoogleTest executable from tests/<MODULE>/*.cpp,
# linked against the module and the in-memory platform (PlatformFake),
# every case registered with CTest, run on Qt's offscreen platform in the tests' own environment
# (tests/with-test-env.sh: private home and folders, no bus, no display, C.UTF-8).
# OMP_THREAD_LIMIT=1: the text recogniser runs its own threads and OpenMP reads the limit only at
# process start.
function(quillvane_unit_tests module)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${module}/*.cpp"
                                      "${CMAKE_CURRENT_SOURCE_DIR}/${module}/*.h")
  set(exe test_${module})
  add_executable(${exe} ${sources} "${PROJECT_SOURCE_DIR}/tests/common/TestMain.cpp")
  target_link_libraries(${exe} PRIVATE ${module} PlatformFake ${ARG_LIBS} GTest::gtest GTest::gmock Qt6::Test Qt6::Widgets)
  target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${exe} PRIVATE
    QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  set_property(TARGET ${exe} PROPERTY CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/with-test-env.sh")
  gtest_discover_tests(${exe}
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION "OMP_THREAD_LIMIT=set:1"
               TIMEOUT 600 LABELS unit)
endfunction()

# quillvane_source_links(SRC TAG LIBS_VAR): the modules a source names in its first line comment
# "// TAG: A B C". A name that is no target of the tree fails the configure.
function(quillvane_source_links src tag libs_var)
  file(STRINGS ${src} link_line LIMIT_COUNT 1 REGEX "^// ${tag}:")
  string(REPLACE "// ${tag}:" "" link_line "${link_line}")
  separate_arguments(libs UNIX_COMMAND "${link_line}")
  foreach(lib ${libs})
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "${src}: \"// ${tag}:\" names ${lib}, which is no target of this tree")
    endif()
  endforeach()
  set(${libs_var} ${libs} PARENT_SCOPE)
endfunction()
