/*
 * Reads a written .tvx file from the byte copy in Raw, which the memory reader reads from, so Raw
 * must outlive it. Raw is declared before Reader and so is filled first. The constructor reads the
 * header, then each section and its fix-up records, and the accessors resolve places and pointer
 * slots against them.
 */
#include "sectioned_file.h"

#include <gtest/gtest.h>

#include "torvex_file_io.h"
#include "torvex_file_reading.h"
#include "torvex_memory.h"

sectioned_file::sectioned_file(std::vector<torvex_uint8> const &Bytes) : Raw(Bytes) {
  Reader = CreateMemoryReader((torvex_int32)Raw.size(), Raw.data());
  File = ReadPartialFileFromReader(Reader);
  EXPECT_NE(nullptr, File);
  if (!File) return;
  // Stops at 8 sections, the size of Fixups.
  for (torvex_int32 s = 0; s < File->SectionCount && s < 8; ++s) {
    EXPECT_TRUE(ReadFileSection(Reader, File, s));
    EXPECT_TRUE(ReadPointerFixupArray(Reader, &Table(s), File->ByteReversed != 0, &Fixups[s]));
  }
}

sectioned_file::~sectioned_file() {
  for (auto *Records : Fixups) TorvexDeallocate(Records);
  FreeFile(File);
  CloseFileReader(Reader);
}

torvex_file_section const &sectioned_file::Table(torvex_int32 Section) const {
  return GetFileSectionTable(File->Header)[Section];
}

torvex_uint8 const *sectioned_file::Data(torvex_section_reference At) const {
  return (torvex_uint8 const *)File->SectionData[At.Section] + At.Offset;
}

torvex_section_reference sectioned_file::FixupAt(torvex_uint32 Section, torvex_uint32 Offset) const {
  // Linear search that returns the first fix-up whose slot is at Offset.
  for (torvex_uint32 i = 0; i < Table(Section).FixupCount; ++i)
    if (Fixups[Section][i].FromOffset == Offset) return Fixups[Section][i].To;
  return {~0u, ~0u};
}
