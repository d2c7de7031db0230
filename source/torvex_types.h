#ifndef TORVEX_TYPES_H
#define TORVEX_TYPES_H
// Fixed-width value types of the runtime. `long` is 32-bit on Windows and
// 64-bit on Linux, so nothing here uses it.
#include <cstddef>
#include <cstdint>

typedef std::int8_t torvex_int8;
typedef std::uint8_t torvex_uint8;
typedef std::int16_t torvex_int16;
typedef std::uint16_t torvex_uint16;
typedef std::int32_t torvex_int32;
typedef std::uint32_t torvex_uint32;
typedef std::int64_t torvex_int64;
typedef std::uint64_t torvex_uint64;
typedef std::intptr_t torvex_intaddr;
typedef std::uintptr_t torvex_uintaddr;
typedef std::uint16_t torvex_real16;  // IEEE half, stored as its bits
typedef float torvex_real32;
typedef double torvex_real64;
typedef std::int32_t torvex_bool32;

// The largest admissible real32 (bit pattern 0x7F0FFFFF): unreachable errors,
// start values of minimum searches, unset LOD errors.
#define TORVEX_LARGEST_REAL32 1.9140881e38f

#define TORVEX_ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))

#endif
