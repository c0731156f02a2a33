# Shared helpers for the project's CMake files.

find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

function(halcyra_add_folders)
  foreach(dir IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      continue()
    endif()
    if(HALCYRA_ONLY AND NOT dir IN_LIST HALCYRA_ONLY)
      continue()
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()

# Where scripts/setup.sh (tools/models/fetch.sh) leaves the fetched packages: models, glyphs, place data, map parts.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_halcyra_cache_home "$ENV{XDG_CACHE_HOME}")
else()
  set(_halcyra_cache_home "$ENV{HOME}/.cache")
endif()
set(HALCYRA_MODEL_CACHE "${_halcyra_cache_home}/halcyra/models" CACHE PATH "Folder of the fetched model packages")

# Environment of every test: a private home and XDG folders under the build tree (each test still makes its own
# temporary folders where it writes), offscreen Qt and software GL.
set(HALCYRA_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
set(HALCYRA_TEST_ENV
  "HOME=${HALCYRA_TEST_HOME}"
  "XDG_CONFIG_HOME=${HALCYRA_TEST_HOME}/.config"
  "XDG_DATA_HOME=${HALCYRA_TEST_HOME}/.local/share"
  "XDG_CACHE_HOME=${HALCYRA_TEST_HOME}/.cache"
  "XDG_RUNTIME_DIR=${HALCYRA_TEST_HOME}/run"
  "QT_QPA_PLATFORM=offscreen"
  "LIBGL_ALWAYS_SOFTWARE=1"
  "HALCYRA_BUILD_DIR=${CMAKE_BINARY_DIR}"
)
# In the sanitizer build every finding fails its test; the leak check skips only the third-party leaks listed in
# cmake/lsan.supp.
if(HALCYRA_SANITIZE)
  list(APPEND HALCYRA_TEST_ENV
    "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
  )
endif()

# halcyra_test(<name> SOURCES ... LIBS ... [ENV ...] [TIMEOUT s])
# One test executable per library, run by ctest as one test.
function(halcyra_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HALCYRA_TEST_DIR})
  # Test sources are mostly test-framework macros, whose code generation dominates their build; unoptimised they
  # build in about half the time, while the code under test keeps its build type's optimisation.
  target_compile_options(${name} PRIVATE -O0)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 900)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${HALCYRA_TEST_ENV};${T_ENV}" TIMEOUT ${T_TIMEOUT})
  file(MAKE_DIRECTORY ${HALCYRA_TEST_HOME}/run)
endfunction()

# halcyra_test_on_older_processors(<test>)
# Runs a test executable that uses oneDNN once more for each older instruction set oneDNN may pick (AVX2 as on
# machines without AVX-512, SSE4.1), so that no test holds only on the processor it was written on. A processor
# without the named set runs its best one, so the runs pass wherever the main one does.
function(halcyra_test_on_older_processors name)
  get_test_property(${name} ENVIRONMENT env)
  get_test_property(${name} TIMEOUT timeout)
  foreach(isa IN ITEMS AVX2 SSE41)
    string(TOLOWER ${isa} suffix)
    add_test(NAME ${name}_${suffix} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name}_${suffix} PROPERTIES ENVIRONMENT "${env};ONEDNN_MAX_CPU_ISA=${isa}" TIMEOUT ${timeout})
  endforeach()
endfunction()
