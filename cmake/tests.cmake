# Every tests/**/NAME_test.cpp is one GoogleTest program and one ctest test
# (in the tsan build only those of TORVEX_TSAN_TESTS).
# winxx_*_test.cpp runs in the Windows build only. Tests find the project's
# fixtures through TORVEX_SOURCE_DIR and scratch space through TORVEX_TEST_TMP.
file(GLOB_RECURSE TORVEX_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
file(GLOB_RECURSE TORVEX_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
set(TORVEX_TEST_TMP ${CMAKE_BINARY_DIR}/test-tmp)
file(MAKE_DIRECTORY ${TORVEX_TEST_TMP})

add_library(torvex_test_support STATIC ${TORVEX_TEST_SUPPORT})
target_include_directories(torvex_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(torvex_test_support PUBLIC torvex gtest)
target_compile_options(torvex_test_support PRIVATE ${TORVEX_TEST_COMPILE_FLAGS})
target_compile_definitions(torvex_test_support PRIVATE
  TORVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TORVEX_TEST_TMP="${TORVEX_TEST_TMP}")

# The ThreadSanitizer build runs only the tests of code that runs threads
# (the FBX importer reads arrays side by side, the animation phase samples
# bones side by side, the mesh phase converts corners side by side, large
# meshes are triangulated and their skin sums started side by side, the
# mesh builder welds blocks of triangles side by side and writes its output
# side by side, the platform conversion compresses sections side by side,
# the mesh phase builds meshes off the progress window's thread, the
# progress window's worker runs its work).
set(TORVEX_TSAN_TESTS curve_fit_pool_test curve_fit_pool_stop_test animation_phase_test fbx_scene_test side_by_side_test mesh_export_test
    mesh_builder_test mesh_builder_output_test mesh_data_test
    fbx_mesh_test platform_conversion_test mesh_phase_test progress_window_test)

# Test programs whose cases together take minutes under Wine (each case
# opens real windows) run as shards, so that ctest runs their parts side by
# side instead of leaving one program to finish the run alone.
set(TORVEX_SHARDED_TESTS winxx_settings_window_test)
set(TORVEX_TEST_SHARDS 6)

foreach(src ${TORVEX_TEST_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  if(name MATCHES "^winxx_" AND NOT WIN32)
    continue()
  endif()
  if(TORVEX_BUILD STREQUAL "tsan" AND NOT name IN_LIST TORVEX_TSAN_TESTS)
    continue()
  endif()
  add_executable(${name} ${src})
  target_compile_options(${name} PRIVATE ${TORVEX_TEST_COMPILE_FLAGS})
  target_link_libraries(${name} PRIVATE torvex_test_support torvex gtest_main gtest)
  if(name IN_LIST TORVEX_SHARDED_TESTS)
    foreach(shard RANGE 1 ${TORVEX_TEST_SHARDS})
      math(EXPR index "${shard} - 1")
      add_test(NAME ${name}_${shard}of${TORVEX_TEST_SHARDS} COMMAND ${name} --gtest_brief=1)
      set_tests_properties(${name}_${shard}of${TORVEX_TEST_SHARDS} PROPERTIES TIMEOUT 600
                           ENVIRONMENT "GTEST_TOTAL_SHARDS=${TORVEX_TEST_SHARDS};GTEST_SHARD_INDEX=${index}")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  endif()
endforeach()

# The export harness converts every real file several times and sweeps the
# rig's allocations: on a loaded two-core machine, under ASan or Wine, it
# nears ten minutes. Its cases share extracted media beside their inputs, so
# it runs whole rather than as shards, with a longer bound.
if(TARGET export_harness_test)
  set_tests_properties(export_harness_test PROPERTIES TIMEOUT 1200)
endif()

# The scripts that run Windows programs: the Wine runner's second run of a
# program Wine failed to start (with a stand-in program), the display
# script's repair of a prefix set up halfway, conversions side by side,
# conversions whose converter is killed, conversions Wine fails to start, and
# conversions stopped by a signal at any moment of them.
if(WIN32)
  # The export start's tests show the converter's take dialog, a resource
  # of the program.
  target_sources(winxx_export_start_test PRIVATE ${APP_RESOURCES})
  add_executable(wine_run_stand_in ${CMAKE_SOURCE_DIR}/tests/scripts/wine_run_stand_in.cpp)
  add_test(NAME wine_run_test
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/wine_run_test.sh $<TARGET_FILE:wine_run_stand_in>)
  add_test(NAME with_display_test
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/with_display_test.sh)
  add_test(NAME convert_side_by_side_test
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/convert_side_by_side_test.sh ${TORVEX_TEST_TMP})
  add_test(NAME convert_killed_test
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/convert_killed_test.sh ${TORVEX_TEST_TMP})
  add_test(NAME convert_wine_start_test
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/convert_wine_start_test.sh ${TORVEX_TEST_TMP})
  add_test(NAME convert_signal_test
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/convert_signal_test.sh ${TORVEX_TEST_TMP})
  set_tests_properties(wine_run_test with_display_test convert_side_by_side_test convert_killed_test
                       convert_wine_start_test PROPERTIES TIMEOUT 600)
  # Every run of its table goes through the real set-up, which on a loaded
  # machine with two cores takes half a minute or more.
  set_tests_properties(convert_signal_test PROPERTIES TIMEOUT 1200)
endif()
