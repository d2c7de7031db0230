/*
 * Pushes buffers for a variant builder's type definitions and object on an arena, ends the builder
 * into them, and sets the variant's type and object, logging when that fails.
 */
#include "fbx_torvex_extended_data.h"

#include "torvex_data_model.h"
#include "torvex_log.h"
#include "torvex_memory_arena.h"
#include "torvex_variant_builder.h"

bool EndVariantIntoArena(variant_builder *Builder, memory_arena *Arena, torvex_variant *ExtendedData,
                         char const *What) {
  torvex_data_type_definition *TypeBuffer = nullptr;
  void *ObjectBuffer = nullptr;
  if (Builder && Arena) {
    TypeBuffer = (torvex_data_type_definition *)MemoryArenaPush(
        Arena, (torvex_int64)sizeof(torvex_data_type_definition) * Builder->MemberCount);
    // A builder with a total object size under 4 still gets a 4-byte object buffer.
    ObjectBuffer = MemoryArenaPush(Arena, Builder->TotalObjectSize < 4 ? 4 : Builder->TotalObjectSize);
  }
  torvex_data_type_definition const *Type = nullptr;
  void *Object = nullptr;
  // When Builder or Arena is null, both buffers stay null, and EndVariant's result alone decides
  // success.
  if (!EndVariant(Builder, TypeBuffer, &Type, ObjectBuffer, &Object)) {
    TorvexLog(ErrorLog, ConverterLogOrigin, "Unable to build the %s extended data", What);
    return false;
  }
  ExtendedData->Type = Type;
  ExtendedData->Object = Object;
  return true;
}
