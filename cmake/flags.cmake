# Flags shared by every build. Floating point stays strict so every build
# computes the same bits (sine, cosine, atan2 and log2 come from the
# runtime's torvex_reproducible_math, not from the C libraries, whose
# results differ); __FILE__ names paths relative to the project.
set(TORVEX_COMMON_FLAGS
  -Wall -Wextra -ffp-contract=off -fno-fast-math
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
add_compile_options(${TORVEX_COMMON_FLAGS})
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()
# Line tables are all the sanitizers' and debuggers' stack traces need; full
# debug information doubles the compile time of every file.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
# Test programs spend their time in the library; compiled lightly they build
# several times faster.
set(TORVEX_TEST_COMPILE_FLAGS -Og -g1)

if(TORVEX_BUILD STREQUAL "native")
  set(TORVEX_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${TORVEX_SANITIZE})
  add_link_options(${TORVEX_SANITIZE})
elseif(TORVEX_BUILD STREQUAL "tsan")
  # ThreadSanitizer for the threaded code and its tests only (tests.cmake).
  set(TORVEX_SANITIZE -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${TORVEX_SANITIZE})
  add_link_options(${TORVEX_SANITIZE})
elseif(WIN32)
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE=0 _WIN32_WINNT=0x0601)
endif()
