# Build conventions shared by every library of the tree.
#
#   <lib>/include/tw/<lib>/*.h   public headers
#   <lib>/src/**/*.cc            sources and private headers
#   <lib>/tests/*_test.cc        GoogleTest cases, one executable per library
#   fuzz/<lib>/<target>.cc       libFuzzer targets, seeds in fuzz/<lib>/corpus/<target>/
#   bench/<lib>/*.cc             Google Benchmark programs

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-stringop-truncation -Wno-format-truncation)
endif()

if(TW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(TW_SANITIZE=1)
endif()
if(TW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TW_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Scratch files that tests name by a fixed name (::testing::TempDir()) go to a
# folder of this build, so test runs of two builds never share them.
set(TW_TEST_TMPDIR ${CMAKE_BINARY_DIR}/test-tmp)
file(MAKE_DIRECTORY ${TW_TEST_TMPDIR})

# tw_library(NAME [DEPS ...] [PUBLIC_DEPS ...])
# Builds tw_<NAME> from src/**/*.cc of the current folder and, when the folder
# has tests/, one test executable tw_<NAME>_tests from tests/*.cc.
function(tw_library name)
  cmake_parse_arguments(A "" "" "DEPS;PUBLIC_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cc
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c ${CMAKE_CURRENT_SOURCE_DIR}/src/*.S)
  if(srcs)
    add_library(tw_${name} STATIC ${srcs})
    target_include_directories(tw_${name}
      PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
      PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(tw_${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_DEPS})
  else()
    # Headers only, so far.
    add_library(tw_${name} INTERFACE)
    target_include_directories(tw_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(tw_${name} INTERFACE ${A_PUBLIC_DEPS} ${A_DEPS})
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cc)
    if(tests)
      add_executable(tw_${name}_tests ${tests})
      target_include_directories(tw_${name}_tests PRIVATE
        ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_link_libraries(tw_${name}_tests PRIVATE tw_${name} ${A_DEPS} ${A_TEST_DEPS}
        tw_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(tw_${name}_tests PRIVATE
        TW_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        TW_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      gtest_discover_tests(tw_${name}_tests
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${name}"
          ENVIRONMENT "TW_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
          ENVIRONMENT_MODIFICATION "TEST_TMPDIR=set:${TW_TEST_TMPDIR}")
    endif()
  endif()
endfunction()

# tw_library_folders(<out>): the subfolders of the current folder named after a
# library of the tree (fuzz/<lib>, bench/<lib>), as full paths.
function(tw_library_folders out)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  set(found "")
  foreach(dir IN LISTS dirs)
    get_filename_component(lib ${dir} NAME)
    if(IS_DIRECTORY ${dir} AND TARGET tw_${lib})
      list(APPEND found ${dir})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

include(GoogleTest)
