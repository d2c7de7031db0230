#ifndef FBX_TORVEX_EXTENDED_DATA_H
#define FBX_TORVEX_EXTENDED_DATA_H
// Ends a variant into an arena as a structure's "ExtendedData".
struct memory_arena;
struct torvex_variant;
struct variant_builder;

// Ends Builder (which it always frees) into a type and an object pushed on
// Arena and stores both in *ExtendedData. On failure (the builder failed or
// the arena could not give the buffers) it logs the error "Unable to build
// the %s extended data" with What and leaves *ExtendedData unchanged.
// Returns whether it was stored.
bool EndVariantIntoArena(variant_builder *Builder, memory_arena *Arena, torvex_variant *ExtendedData,
                         char const *What);

#endif
