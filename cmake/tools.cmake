# clang build: libFuzzer targets (tests/fuzz/*_fuzz.cpp) and benchmarks
# (bench/*.cpp). The library is compiled twice: instrumented for the fuzzers,
# optimised and plain for the benchmarks.
add_library(torvex_fuzzlib STATIC ${TORVEX_SOURCES})
target_include_directories(torvex_fuzzlib PUBLIC ${TORVEX_INCLUDE_DIRS})
target_compile_options(torvex_fuzzlib PUBLIC -fsanitize=fuzzer-no-link,address,undefined -g1 -O1)
target_link_libraries(torvex_fuzzlib PUBLIC ${TORVEX_SYSTEM_LIBS})

file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(src ${FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE torvex_fuzzlib)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  # A short smoke run over the seed corpus and fresh inputs; long runs are manual.
  set(corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
  set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  file(MAKE_DIRECTORY ${work})
  set(dirs ${work})
  if(EXISTS ${corpus})
    list(APPEND dirs ${corpus})
  endif()
  add_test(NAME ${name} COMMAND ${name} -runs=20000 -max_total_time=20 -rss_limit_mb=4096 ${dirs})
endforeach()

add_library(torvex_benchlib STATIC ${TORVEX_SOURCES})
target_include_directories(torvex_benchlib PUBLIC ${TORVEX_INCLUDE_DIRS})
target_compile_options(torvex_benchlib PUBLIC -O2 -g1)
target_link_libraries(torvex_benchlib PUBLIC ${TORVEX_SYSTEM_LIBS})
file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
find_package(benchmark QUIET)
foreach(src ${BENCH_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(bench_${name} ${src})
  target_link_libraries(bench_${name} PRIVATE torvex_benchlib)
  if(benchmark_FOUND)
    target_link_libraries(bench_${name} PRIVATE benchmark::benchmark)
  endif()
endforeach()
# The section-compression bench sets Tressle beside Debian's zstd and xz.
if(TARGET bench_section_compression)
  target_link_libraries(bench_section_compression PRIVATE zstd lzma)
endif()
# The mesh-builder bench welds beside Debian's meshoptimizer and makes its
# spheres with the tests' mesh fixture.
if(TARGET bench_mesh_builder)
  target_sources(bench_mesh_builder PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/mesh_fixture.cpp)
  target_include_directories(bench_mesh_builder PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(bench_mesh_builder PRIVATE meshoptimizer)
endif()
# The section-claims bench composes its .tvx files with the tests' container helper.
if(TARGET bench_section_claims)
  target_sources(bench_section_claims PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/container_bytes.cpp)
  target_include_directories(bench_section_claims PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
endif()
# The Vesk1 bench sets our encoder beside Debian's OpenJPEG and libwebp and
# reads its own output back with the tests' Vesk1 decoder.
if(TARGET bench_vesk_encoding)
  target_sources(bench_vesk_encoding PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/vesk_test_decoder.cpp)
  target_include_directories(bench_vesk_encoding PRIVATE ${CMAKE_SOURCE_DIR}/tests/support /usr/include/openjpeg-2.5)
  target_link_libraries(bench_vesk_encoding PRIVATE openjp2 webp)
endif()
# The curve-compression bench sets the b-spline fitter beside GSL's and
# makes its strict cases with the tests' sample tracks.
if(TARGET bench_curve_compression)
  target_sources(bench_curve_compression PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/curve_samples.cpp)
  target_include_directories(bench_curve_compression PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(bench_curve_compression PRIVATE gsl gslcblas)
endif()
# The S3TC bench sets our encoder beside stb_dxt and libsquish on the textures
# of Debian's openarena-081-textures, which bench_s3tc_corpus installs when
# missing and unpacks into the build folder (the test command never does).
if(TARGET bench_s3tc_encoding)
  target_link_libraries(bench_s3tc_encoding PRIVATE squish)
  set(S3TC_BENCH_CORPUS ${CMAKE_BINARY_DIR}/bench-data/openarena-textures)
  add_custom_target(bench_s3tc_corpus
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/bench-s3tc-corpus ${S3TC_BENCH_CORPUS} VERBATIM)
  add_custom_target(run_bench_s3tc_encoding
    COMMAND ${CMAKE_COMMAND} -E env OMP_NUM_THREADS=1 $<TARGET_FILE:bench_s3tc_encoding> ${S3TC_BENCH_CORPUS}
    DEPENDS bench_s3tc_corpus bench_s3tc_encoding USES_TERMINAL VERBATIM)
  # -DS3TC_BENCH_BEFORE=REVISION adds a row for that git revision's encoder,
  # timed in the same run (name a fixed revision: it is written out once).
  if(S3TC_BENCH_BEFORE)
    set(S3TC_BEFORE_DIR ${CMAKE_BINARY_DIR}/s3tc-before)
    add_custom_command(OUTPUT ${S3TC_BEFORE_DIR}/s3tc_encoder_before.cpp ${S3TC_BEFORE_DIR}/s3tc_encoder_before.h
      COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/bench-s3tc-before ${CMAKE_SOURCE_DIR} ${S3TC_BENCH_BEFORE} ${S3TC_BEFORE_DIR}
      DEPENDS ${CMAKE_SOURCE_DIR}/scripts/bench-s3tc-before VERBATIM)
    target_sources(bench_s3tc_encoding PRIVATE ${S3TC_BEFORE_DIR}/s3tc_encoder_before.cpp)
    target_include_directories(bench_s3tc_encoding PRIVATE ${S3TC_BEFORE_DIR})
    target_compile_definitions(bench_s3tc_encoding PRIVATE S3TC_BENCH_BEFORE="${S3TC_BENCH_BEFORE}")
  endif()
endif()
# The FBX import bench sets our layer beside Debian's assimp.
if(TARGET bench_fbx_import)
  target_link_libraries(bench_fbx_import PRIVATE assimp)
endif()
# The polygon-triangulation bench draws its outlines with the tests' helper.
if(TARGET bench_polygon_triangulation)
  target_sources(bench_polygon_triangulation PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/polygon_outlines.cpp)
  target_include_directories(bench_polygon_triangulation PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
endif()
