#ifndef TORVEX_CONTAINER_BYTES_H
#define TORVEX_CONTAINER_BYTES_H
// Hand-made .tvx containers for reader tests: the caller gives each section's
// stored bytes and records, and ComposeContainerBytes lays out the magic
// block, header, table, data and arrays as the writers do (file alignment 4),
// every word in the byte order of the chosen KnownMagicValues entry. Section
// data is stored exactly as given (a big-endian test supplies swapped bytes).
#include <vector>

#include "torvex_file_format.h"

struct container_section {
  torvex_uint32 CompressionType = NoCompression;
  torvex_uint32 Alignment = 4;
  std::vector<torvex_uint8> Data;  // stored bytes; ExpandedSize defaults to their count
  torvex_uint32 ExpandedSize = 0xFFFFFFFFu;  // all ones: Data.size()
  torvex_uint32 Start16 = 0, Start8 = 0;     // part boundaries in the expanded data
  std::vector<torvex_pointer_fixup> Fixups;
  std::vector<torvex_mixed_marshalling_entry> Marshalling;
};

struct container_description {
  torvex_int32 MagicIndex = NativeMagicValueIndex;
  torvex_uint32 Version = TorvexFileVersion;
  torvex_section_reference RootObjectType = {0, 0};
  torvex_section_reference RootObject = {0, 0};
  std::vector<container_section> Sections;
};

std::vector<torvex_uint8> ComposeContainerBytes(container_description const &Description);

// Byte offsets of fields in a composed file, for tests that damage them.
inline size_t ContainerHeaderFieldOffset(size_t FieldIndex) { return 32 + 4 * FieldIndex; }
inline size_t ContainerSectionFieldOffset(size_t Section, size_t FieldIndex) {
  return TorvexSectionTableFileOffset + TorvexFileSectionSize * Section + 4 * FieldIndex;
}

#endif
