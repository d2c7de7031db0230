/*
 * Builds a whole container in memory in two passes over the sections: first their data, then their
 * fixup and marshalling records. Each piece is appended to Body and padded to the file alignment,
 * while Position tracks the file offset of the next piece. The magic block, header and table are
 * then stored in front of Body. The header is stored a second time once the CRC over the table and
 * body is known.
 */
#include "container_bytes.h"

namespace {

void Pad(std::vector<torvex_uint8> &Bytes) {
  while (Bytes.size() % TorvexFileAlignment) Bytes.push_back(0);
}

}  // namespace

std::vector<torvex_uint8> ComposeContainerBytes(container_description const &Description) {
  bool BigEndian = !KnownMagicValues[Description.MagicIndex].LittleEndian;
  torvex_uint32 Count = (torvex_uint32)Description.Sections.size();
  torvex_uint32 HeaderSize = TorvexSectionTableFileOffset + TorvexFileSectionSize * Count;
  std::vector<torvex_uint8> Body;  // everything after the table
  std::vector<torvex_file_section> Table(Count);
  torvex_uint32 Position = HeaderSize;
  auto Append = [&](torvex_uint8 const *Bytes, size_t Size) {
    Body.insert(Body.end(), Bytes, Bytes + Size);
    Pad(Body);
    // Position is an offset within the whole file, so table entries can point into Body before the
    // header bytes exist.
    Position = HeaderSize + (torvex_uint32)Body.size();
  };
  for (torvex_uint32 i = 0; i < Count; ++i) {
    container_section const &Section = Description.Sections[i];
    torvex_file_section &Entry = Table[i];
    Entry.CompressionType = Section.CompressionType;
    Entry.Alignment = Section.Alignment;
    Entry.DataOffset = Position;
    // Rounds the data size up to a multiple of 4, so 5 bytes give a StoredSize of 8.
    Entry.StoredSize = (torvex_uint32)((Section.Data.size() + 3) & ~(size_t)3);
    Entry.ExpandedSize = Section.ExpandedSize == 0xFFFFFFFFu ? (torvex_uint32)Section.Data.size() : Section.ExpandedSize;
    Entry.Start16 = Section.Start16;
    Entry.Start8 = Section.Start8;
    Append(Section.Data.data(), Section.Data.size());
  }
  // Stores each record in the file's byte order; returns the count.
  auto AppendRecords = [&](auto const &Records, auto Store) {
    for (auto const &Record : Records) {
      torvex_uint8 Bytes[sizeof(Record)];
      Store(Record, BigEndian, Bytes);
      Append(Bytes, sizeof(Bytes));
    }
    return (torvex_uint32)Records.size();
  };
  for (torvex_uint32 i = 0; i < Count; ++i) {
    container_section const &Section = Description.Sections[i];
    torvex_file_section &Entry = Table[i];
    // A section with no records still gets the current Position as its offset, with a count of 0.
    Entry.FixupOffset = Position;
    Entry.FixupCount = AppendRecords(Section.Fixups, StorePointerFixup);
    Entry.MarshallingOffset = Position;
    Entry.MarshallingCount = AppendRecords(Section.Marshalling, StoreMixedMarshallingEntry);
  }
  std::vector<torvex_uint8> File(HeaderSize);
  torvex_file_magic_block Magic = {KnownMagicValues[Description.MagicIndex].Magic, HeaderSize, 0, {0, 0}};
  StoreMagicBlock(Magic, BigEndian, File.data());
  torvex_file_header Header = {};
  Header.Version = Description.Version;
  Header.TotalSize = HeaderSize + (torvex_uint32)Body.size();
  Header.SectionTableOffset = TorvexSectionTableOffset;
  Header.SectionCount = Count;
  Header.RootObjectType = Description.RootObjectType;
  Header.RootObject = Description.RootObject;
  Header.TypeTag = TorvexFileTypeTag;
  StoreFileHeader(Header, BigEndian, File.data() + TorvexMagicBlockSize);
  for (torvex_uint32 i = 0; i < Count; ++i)
    StoreFileSection(Table[i], BigEndian, File.data() + TorvexSectionTableFileOffset + TorvexFileSectionSize * i);
  File.insert(File.end(), Body.begin(), Body.end());
  torvex_uint32 Crc = 0xFFFFFFFFu;
  // The CRC starts at all ones, covers everything from the section table to the end of the file,
  // and is then inverted. The second StoreFileHeader writes it into the header.
  Crc32Update(&Crc, File.size() - TorvexSectionTableFileOffset, File.data() + TorvexSectionTableFileOffset);
  Header.CRC = ~Crc;
  StoreFileHeader(Header, BigEndian, File.data() + TorvexMagicBlockSize);
  return File;
}
