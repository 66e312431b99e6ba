# umockdev's unix sockets live under TMPDIR and a socket path holds at most
# 108 bytes, so tests on the fake bus get a short TMPDIR whatever the path of
# the build folder (umockdev makes a unique folder of its own inside). One
# folder per user: a second user of the machine must not meet the first
# one's files there.
execute_process(COMMAND id -u OUTPUT_VARIABLE proj_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(PROJ_TEST_TMPDIR /tmp/tessera-tests-${proj_uid})
file(MAKE_DIRECTORY ${PROJ_TEST_TMPDIR})

# proj_gtest(<name> SOURCES ... LIBS ... [ENV k=v ...] [WRAPPER cmd ...] [LABELS ...]
#            [SHARDS filter ...])
# One GoogleTest executable per module; every test of it is registered with CTest.
# WRAPPER runs the executable through another program (umockdev-wrapper).
# SHARDS registers one CTest test per gtest filter instead, so that slow
# groups (those that wait out time-outs) run in parallel.
function(proj_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;WRAPPER;LABELS;SHARDS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE proj_options ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    PROJ_SOURCE_DIR="${PROJECT_SOURCE_DIR}" PROJ_BIN_DIR="${PROJ_BIN_DIR}"
    PROJ_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # The programs under test speak the language of the locale: every test
  # starts from the one the tool always spoke (a test of another sets it).
  set(env "TMPDIR=${PROJ_TEST_TMPDIR}" "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0"
          "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1" "LANG=C.UTF-8" "LC_ALL="
          "LC_MESSAGES=" "LANGUAGE=" "TESSERA_LANG=" ${T_ENV})
  if(T_SHARDS)
    set(index 0)
    foreach(filter IN LISTS T_SHARDS)
      math(EXPR index "${index} + 1")
      add_test(NAME ${name}_${index} COMMAND ${T_WRAPPER} $<TARGET_FILE:${name}>
                                             --gtest_filter=${filter})
      set_tests_properties(${name}_${index} PROPERTIES ENVIRONMENT "${env}" LABELS "${T_LABELS}"
                                                       TIMEOUT 600)
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${T_WRAPPER} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" LABELS "${T_LABELS}" TIMEOUT 600)
  endif()
  if(NOT TARGET check)
    add_custom_target(check COMMAND ${CMAKE_CTEST_COMMAND} --output-on-failure)
  endif()
  add_dependencies(check ${name})
  # Tests labelled tsan are the ones the tsan preset builds and runs.
  if("tsan" IN_LIST T_LABELS)
    if(NOT TARGET tsan_tests)
      add_custom_target(tsan_tests)
    endif()
    add_dependencies(tsan_tests ${name})
  endif()
endfunction()

# proj_qt_gtest(<name> SOURCES ... LIBS ... [ENV k=v ...] [LABELS ...]): a
# GoogleTest program of window tests (proj_gtest, label ui) with real widgets
# on the offscreen platform, a private XDG_RUNTIME_DIR, AUTOMOC, and the
# window tests' support (tests/ui/support: the application, ScriptedPrompts).
function(proj_qt_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  set(runtime ${CMAKE_BINARY_DIR}/tests/xdg-runtime-${name})
  file(MAKE_DIRECTORY ${runtime})
  file(CHMOD ${runtime} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  proj_gtest(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS} proj_ui_test_support
    ENV QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${runtime} LANG=C.UTF-8
        ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 ${T_ENV}
    LABELS ui ${T_LABELS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
endfunction()

# proj_fuzzer(<name> SOURCES ... LIBS ...): a libFuzzer target named fuzz_<name>
# (PROJ_FUZZ). Its corpus is tests/fuzz/corpus/<name>/: seeds and every
# regression input; the CI smoke fuzzes from there, and every build with
# tests replays it once through the same harness as the test
# fuzz_replay_<name>, under that build's sanitizers.
function(proj_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(PROJ_FUZZ)
    add_executable(fuzz_${name} ${F_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE proj_options ${F_LIBS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endif()
  if(PROJ_BUILD_TESTS)
    add_executable(replay_${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    target_link_libraries(replay_${name} PRIVATE proj_options ${F_LIBS})
    set_target_properties(replay_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                    ${CMAKE_BINARY_DIR}/tests/fuzz)
    add_test(NAME fuzz_replay_${name}
             COMMAND replay_${name} ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
    set_tests_properties(fuzz_replay_${name} PROPERTIES
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;PROJ_FUZZER_RUNNING=1"
      LABELS fuzz TIMEOUT 300)
  endif()
endfunction()

# proj_benchmark(<name> SOURCES ... LIBS ...): a Google Benchmark program bench_<name>.
function(proj_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE proj_options ${B_LIBS} benchmark::benchmark
                                              benchmark::benchmark_main)
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# proj_subdirs(): add every direct subfolder of the current folder that has a CMakeLists.txt.
macro(proj_subdirs)
  file(GLOB _proj_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _proj_children)
  foreach(_proj_child IN LISTS _proj_children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_proj_child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_proj_child}/CMakeLists.txt)
      add_subdirectory(${_proj_child})
    endif()
  endforeach()
endmacro()
