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
# temporary folders where it writes), offscreen Qt and software GL. Each test program gets a home of its own on top
# (halcyra_test_home): tests run side by side, and one that keeps settings or a store in its home never meets
# another's.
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
file(MAKE_DIRECTORY ${HALCYRA_TEST_HOME}/run)
file(CHMOD ${HALCYRA_TEST_HOME}/run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
# In the sanitizer build every finding fails its test; the leak check skips only the third-party leaks listed in
# cmake/lsan.supp.
# The runtime of GCC 13 and older intercepts __tls_get_addr to track dynamic TLS blocks (thread_local data of
# dlopen'ed and shared libraries): a block that starts 16 bytes into its page it takes for one that glibc before
# 2.25 allocated with a header in front, and reads the block's start and size from that "header", which is other
# memory; the leak checker's tracer then faults at exit ("Tracer caught signal 11"). Whether a block lands there
# depends on the memory layout, so the crash comes and goes with paths and the environment. Every test runs without the interceptor; a test that sets
# ASAN_OPTIONS of its own gets these options too (halcyra_test).
set(HALCYRA_ASAN_COMMON_OPTIONS "intercept_tls_get_addr=0")
if(HALCYRA_SANITIZE)
  list(APPEND HALCYRA_TEST_ENV
    "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:${HALCYRA_ASAN_COMMON_OPTIONS}"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
  )
endif()

# halcyra_test_support(<name> SOURCES ... LIBS ...)
# Support sources that many test programs share (one application object per test program, ...) are built once, as
# an object library; a test that lists such a source links the library's objects instead of building it again.
function(halcyra_test_support name)
  cmake_parse_arguments(S "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${S_SOURCES})
  target_link_libraries(${name} PUBLIC ${S_LIBS} GTest::gmock GTest::gtest Threads::Threads)
  foreach(src IN LISTS S_SOURCES)
    get_filename_component(path ${src} ABSOLUTE)
    set_property(GLOBAL PROPERTY "HALCYRA_TEST_SUPPORT:${path}" ${name})
  endforeach()
endfunction()

# halcyra_module(<name> FOR <library> SOURCES ... [LIBS ...]): the module lib/halcyra/lib<name>.so, which <library>
# opens on first use through platform::programModuleEntry, so that what the module links stays out of the start of
# the programs linking <library>. Built with <library>, installed beside the program's other modules.
function(halcyra_module name)
  cmake_parse_arguments(M "" "FOR" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "lib" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/halcyra)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  # Named even by a module that calls no C library function itself (the SVG module calls only Qt): a shared
  # library that does not name libc is one Debian's checks reject (libc by its file: its development name is a
  # linker script).
  target_link_options(${name} PRIVATE "LINKER:--push-state,--no-as-needed" -l:libc.so.6 "LINKER:--pop-state")
  install(TARGETS ${name} LIBRARY DESTINATION lib/halcyra)
  add_dependencies(${M_FOR} ${name})
endfunction()

# halcyra_test(<name> SOURCES ... LIBS ... [ALONE ...] [ENV ...] [TIMEOUT s])
# One test executable per library, run by ctest as one test. Its sources are built a few at a time as one unit, so
# the headers they share (the test framework, Qt) are read once per unit rather than once per file; a source whose
# file-local names clash with another's is listed again under ALONE and built on its own, as support sources are.
function(halcyra_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV;ALONE" ${ARGN})
  set(sources "")
  set(support "")
  foreach(src IN LISTS T_SOURCES)
    get_filename_component(path ${src} ABSOLUTE)
    get_property(lib GLOBAL PROPERTY "HALCYRA_TEST_SUPPORT:${path}")
    if(lib)
      list(APPEND support ${lib})
    else()
      list(APPEND sources ${src})
      # Support sources (fixtures, fakes) keep their own unit: they were written as whole files.
      if(path MATCHES "/(testing|testsupport)/")
        list(APPEND T_ALONE ${src})
      endif()
    endif()
  endforeach()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${support} ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HALCYRA_TEST_DIR}
                                           UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  if(T_ALONE)
    set_source_files_properties(${T_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  # Test sources are mostly test-framework macros, whose code generation dominates their build; unoptimised they
  # build in about half the time, while the code under test keeps its build type's optimisation.
  target_compile_options(${name} PRIVATE -O0)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 900)
  endif()
  halcyra_test_sanitizer_env(T_ENV)
  halcyra_test_home(${name} home)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${HALCYRA_TEST_ENV};${home};${T_ENV}" TIMEOUT ${T_TIMEOUT})
endfunction()

# halcyra_test_sanitizer_env(<list-var>): a test's own ASAN_OPTIONS entry replaces the common one, so it gets the
# options every test needs appended (HALCYRA_ASAN_COMMON_OPTIONS).
function(halcyra_test_sanitizer_env var)
  set(out "")
  foreach(entry IN LISTS ${var})
    if(entry MATCHES "^ASAN_OPTIONS=")
      string(APPEND entry ":${HALCYRA_ASAN_COMMON_OPTIONS}")
    endif()
    list(APPEND out "${entry}")
  endforeach()
  set(${var} "${out}" PARENT_SCOPE)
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
    halcyra_test_home(${name}_${suffix} home)
    set_tests_properties(${name}_${suffix} PROPERTIES ENVIRONMENT "${env};${home};ONEDNN_MAX_CPU_ISA=${isa}"
                         TIMEOUT ${timeout})
  endforeach()
endfunction()

# halcyra_test_home(<test> <out-var>)
# The environment entries of the home of its own a test gets (the same program run again under another name runs
# beside the first one, and gets another): appended after HALCYRA_TEST_ENV, they win over its shared home.
function(halcyra_test_home test out)
  set(h ${HALCYRA_TEST_HOME}-${test})
  file(MAKE_DIRECTORY ${h}/run)
  file(CHMOD ${h}/run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)  # a runtime folder is the owner's alone
  set(${out} "HOME=${h};XDG_CONFIG_HOME=${h}/.config;XDG_DATA_HOME=${h}/.local/share;XDG_CACHE_HOME=${h}/.cache;XDG_RUNTIME_DIR=${h}/run"
      PARENT_SCOPE)
endfunction()

# Fuzzing. The fuzz preset (clang, HALCYRA_FUZZ=ON) builds every source with libFuzzer's coverage counters and with
# AddressSanitizer and UndefinedBehaviorSanitizer, so a harness steers by, and checks, the libraries it calls and not
# only its own lines. Third-party headers that trip UBSan by themselves are left unchecked (cmake/fuzz/ignorelist.txt).
option(HALCYRA_FUZZ "Build the libFuzzer targets, with every library instrumented (clang)" OFF)
if(HALCYRA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "HALCYRA_FUZZ needs clang (the fuzz preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
                      -fsanitize-ignorelist=${CMAKE_SOURCE_DIR}/cmake/fuzz/ignorelist.txt)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# halcyra_fuzz_target(<name> SOURCES ... LIBS ... CORPUS <dir or file>... [ENV ...])
# A harness (LLVMFuzzerTestOneInput) over a parser of outside input. In the fuzz tree it is the libFuzzer program
# <name>; in every tree it is also <name>_replay, a test that runs the corpus kept in the repository and a few
# fixed variants of each input through the harness, so a regression in a parser fails CI under the sanitizers.
#   cmake --preset fuzz && cmake --build build-fuzz --target <name>
#   build-fuzz/bin/<name> -max_total_time=600 -timeout=10 -rss_limit_mb=2048 <a scratch folder> <the corpus>
function(halcyra_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;CORPUS;ENV" ${ARGN})
  if(HALCYRA_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  if(NOT F_CORPUS)
    return()
  endif()
  add_executable(${name}_replay ${F_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/fuzz/FuzzReplay.cpp)
  target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
  target_include_directories(${name}_replay PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HALCYRA_TEST_DIR} UNITY_BUILD OFF)
  set(corpus "")
  foreach(c IN LISTS F_CORPUS)
    get_filename_component(path ${c} ABSOLUTE)
    list(APPEND corpus ${path})
  endforeach()
  add_test(NAME ${name}_replay COMMAND ${name}_replay ${corpus})
  halcyra_test_sanitizer_env(F_ENV)
  halcyra_test_home(${name}_replay home)
  set_tests_properties(${name}_replay PROPERTIES ENVIRONMENT "${HALCYRA_TEST_ENV};${home};${F_ENV}" TIMEOUT 600
                       LABELS fuzz)
endfunction()

# Every tree links Debian's shared RocksDB (Lumarch/Components/Database), with its shared Snappy and bzip2: the
# distribution's security updates then reach them, and the program and the store server share one copy. What the
# loader pays for it at start is in bench/README.md ("startup").
