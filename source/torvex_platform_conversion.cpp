/*
 * Rewrites a loaded file for another pointer size and byte order, then compresses and writes it as
 * a new container. ConvertFilePlatform walks the object graph twice from the root object and root
 * type. The sizing pass only places each string, type, object run and pointer array into
 * per-section parts. The copy pass repeats the same walk into zeroed buffers of exactly those
 * sizes. A tree of copied items keyed by source location makes each item copied once; pointers
 * become new fix-up records and mixed-unit objects get marshalling records. After that the parts
 * of each section are flattened into one image, the sections are compressed in parallel lanes,
 * their offsets are laid out, and table, data, arrays and finally header are written.
 */
#include "torvex_platform_conversion.h"

#include <cstddef>
#include <cstring>

#include "torvex_aggr_allocation.h"
#include "torvex_balanced_tree.h"
#include "torvex_compression.h"
#include "torvex_data_type.h"
#include "torvex_file_builder.h"
#include "torvex_file_io.h"
#include "torvex_file_reading.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_pointer_hash.h"
#include "torvex_side_by_side.h"

namespace {

// ---------------------------------------------------------------------------
// Platforms

struct platform_layout {
  torvex_uint32 PointerSize;  // 4 or 8
  bool BigEndian;
  torvex_uint32 RecordSize;           // one member record: 32 or 44 bytes
  torvex_uint32 NameOffset;           // within a member record
  torvex_uint32 ReferenceTypeOffset;
  torvex_uint32 ArrayWidthOffset;
};

// Any Bits other than 64 gives 4-byte pointers. For 64 bits: name at 4, referenced type at 12,
// array width at 20, and the record is 4 + 16 + 4 + 12 + 8 = 44 bytes.
platform_layout MakePlatformLayout(torvex_uint32 Bits, bool LittleEndian) {
  platform_layout Layout;
  Layout.PointerSize = Bits == 64 ? 8 : 4;
  Layout.BigEndian = !LittleEndian;
  Layout.NameOffset = 4;
  Layout.ReferenceTypeOffset = 4 + Layout.PointerSize;
  Layout.ArrayWidthOffset = 4 + 2 * Layout.PointerSize;
  // Type, two pointers, ArrayWidth, Extra[3], one pointer-sized word.
  Layout.RecordSize = 4 + 2 * Layout.PointerSize + 4 + 12 + Layout.PointerSize;
  return Layout;
}

// Kinds at or beyond MemberTypeCount have size 0; the table row is picked by the platform's
// pointer size.
torvex_uint32 MemberSize(member_type Kind, platform_layout const &Layout) {
  if (Kind >= MemberTypeCount) return 0;
  return Layout.PointerSize == 8 ? MemberTypeTable[Kind].Size64 : MemberTypeTable[Kind].Size32;
}

// Values of Unit bytes from From to To, each reversed when Swap.
void CopyUnits(torvex_uint8 *To, torvex_uint8 const *From, torvex_uint64 Count, torvex_uint32 Unit, bool Swap) {
  // Single bytes have no order, so they are copied the same way as unswapped data.
  if (!Swap || Unit == 1) {
    memcpy(To, From, (size_t)(Count * Unit));
    return;
  }
  // Each unit is reversed on its own: with Unit 4, bytes 01 02 03 04 become 04 03 02 01, and the
  // next unit starts 4 bytes on.
  for (torvex_uint64 i = 0; i < Count; ++i, To += Unit, From += Unit)
    for (torvex_uint32 b = 0; b < Unit; ++b) To[b] = From[Unit - 1 - b];
}

void StoreWord(torvex_uint8 *Bytes, torvex_uint32 Value, bool BigEndian) {
  StoreFileWords(1, &Value, BigEndian, Bytes);
}

// The first capacity of a memory writer for Size bytes, stored plain or
// compressed (it grows when that is not enough).
torvex_uint32 CompressionWriterSize(torvex_uint64 Size, bool Compressed) {
  // Compressed room is about 9/16 of Size: for 65536 bytes, 65536 + 4096 - 32768 = 36864. It is
  // never below 1024, and it is capped at 0x7FFFFFFF because the writer takes a signed 32-bit
  // size.
  torvex_uint64 Room = Compressed ? Size + Size / 16 - Size / 2 : Size;
  if (Room < 1024) Room = 1024;
  return Room > 0x7FFFFFFF ? 0x7FFFFFFF : (torvex_uint32)Room;
}

torvex_uint64 RoundUp(torvex_uint64 Value, torvex_uint32 Alignment) {
  // Alignment need not be a power of two; 0 and 1 leave the value unchanged. Example: 13 rounded
  // to 8 is (13 + 7) / 8 * 8 = 16.
  return Alignment <= 1 ? Value : (Value + Alignment - 1) / Alignment * Alignment;
}

// ---------------------------------------------------------------------------
// Conversion state

// A source location: a byte offset into a section's loaded data.
typedef torvex_section_reference source_location;

torvex_uint64 LocationKey(source_location Location) {
  // The section sits in the high 32 bits, so keys order by section and then by offset, and two
  // distinct locations never share a key.
  return ((torvex_uint64)Location.Section << 32) | Location.Offset;
}

source_location OffsetSource(source_location Location, torvex_uint64 Delta) {
  // The new offset is cut to 32 bits; callers keep offsets inside a section whose size is bounded
  // by MaximumExpandedSectionSize.
  return {Location.Section, (torvex_uint32)(Location.Offset + Delta)};
}

file_location OffsetTarget(file_location Location, torvex_uint64 Delta) {
  return {Location.Section, Location.Part, (torvex_uint32)(Location.Offset + Delta)};
}

// One copied object, array, pointer array, type definition or string.
struct copied_item {
  torvex_uint64 Key;  // LocationKey of the source location
  // Where the copy was placed: a part of a section and an offset within that part, not yet a flat
  // offset.
  file_location New;
  balanced_tree_node Links;
};
// GetCopiedItem uses this offset to get from a tree node back to the copied_item that holds it.
size_t const CopiedItemLinks = offsetof(copied_item, Links);

copied_item *GetCopiedItem(balanced_tree_node *Links) {
  // A null node (a failed lookup) becomes a null item.
  return Links ? GetBalancedTreeOwner<copied_item>(Links, CopiedItemLinks) : nullptr;
}

// A pointer slot of the new data and what it points to, both in part coordinates until
// WriteFixupsAndFlattenSections turns them into section offsets.
struct out_fixup {
  file_location Slot;
  file_location Target;
};

// Becomes a mixed marshalling entry: Count objects at Object, read member by member through the
// copied type at Type.
struct out_marshalling {
  file_location Object;
  file_location Type;
  torvex_uint32 Count;
};

struct type_info;

// One member of a source type, decoded.
struct member_info {
  member_type Kind;
  // The width of a value member is how many values it holds, so SourceSize and TargetSize are the
  // unit sizes times it.
  torvex_uint32 Width;          // values in a row (1 for the reference kinds)
  torvex_uint32 RecordOffset;   // of its record from the type's start
  type_info const *Inline;      // InlineMember: its type, or null when it has none
  torvex_uint64 SourceSize;     // the whole member on each platform
  torvex_uint64 TargetSize;
};

struct type_info {
  source_location Location;
  torvex_uint32 MemberCount;  // without the end record
  member_info *Members;
  torvex_uint32 Mask;         // OR of the members' marshalling units
  bool AllPlain;              // every member is a value kind (TransformMember to Real16Member)
  torvex_uint32 SingleUnit;   // Mask when it is 1, 2 or 4, else 0
  torvex_uint64 SourceSize;
  torvex_uint64 TargetSize;
  // Set while its members are decoded; DecodeType finding it set means an inline member leads back
  // to this type.
  bool Building;              // its inline members are being decoded
};

struct section_state {
  // In the sizing pass these end as each part's total; AllocatePartBuffers turns them into
  // capacities and sets the cursors back to zero.
  torvex_uint64 PartSize[FileBuilderPartCount];  // the write cursor of each new part
  torvex_uint64 PartCapacity[FileBuilderPartCount];
  torvex_uint8 *PartBuffer[FileBuilderPartCount];
  // Filled by FlattenSection: the offset of each part within the flattened image.
  torvex_uint32 PartStart[FileBuilderPartCount];
  torvex_uint32 Alignment;
  torvex_uint32 SourceStart8;  // where the source's 8-bit part begins
  // The flattened image, allocated with 16 zero bytes beyond FlatSize; owned here until
  // InstallConvertedSections hands it to the file.
  torvex_uint8 *Flat;
  torvex_uint32 FlatSize;
  // The number of new fix-up and marshalling records whose slot or object lies in this section.
  torvex_uint32 FixupCount;
  torvex_uint32 MarshallingCount;
};

struct conversion_state {
  platform_layout Source;
  platform_layout Target;
  bool CopyObjectTypes;  // false: only the types the data needs are kept
  bool Writing;          // the copy pass (else the sizing pass)
  // Shared nesting counter for type decoding and both object walks; each step in checks it against
  // PlatformConversionMaximumDepth.
  torvex_uint32 Depth;
  torvex_file *File;
  // Sorted by InitializeConversionState, since FindSourceFixup searches them by FromOffset.
  torvex_pointer_fixup **Fixups;  // sorted source arrays
  // Source fix-ups plus 2, one each for the root object and the root type; ResetCopiedItems gives
  // the tree a pool of exactly this many nodes.
  torvex_uint64 CopiedItemCapacity;
  balanced_tree CopiedItems;
  // Holds the source's total fix-up count plus one; AddOutFixup fails once it is full.
  out_fixup *OutFixups;
  torvex_uint64 OutFixupCount, OutFixupCapacity;
  out_marshalling *OutMarshalling;
  torvex_uint64 OutMarshallingCount, OutMarshallingCapacity;
  section_state Sections[TorvexStandardSectionCount];
  pointer_hash *TypeInfoCache;  // LocationKey of a type -> type_info
  memory_arena *Arena;
};

bool Fail(char const *Message) {
  // Returns false so that callers can write return Fail(...) on any failed step.
  TorvexLog(ErrorLog, DataTypeLogOrigin, "%s", Message);
  return false;
}

torvex_file_section const &SourceEntry(conversion_state const *State, torvex_uint32 Section) {
  return GetFileSectionTable(State->File->Header)[Section];
}

// The Size loaded bytes at Location, or null (with a message) when they do
// not lie inside one loaded section.
torvex_uint8 const *SourceBytes(conversion_state const *State, source_location Location, torvex_uint64 Size) {
  // A valid non-null pointer for zero-byte requests into a section that has no loaded data.
  static torvex_uint8 const Nothing[8] = {};
  if (Location.Section < (torvex_uint32)State->File->SectionCount) {
    torvex_uint64 Expanded = SourceEntry(State, Location.Section).ExpandedSize;
    // The whole range must end within the section's expanded size: 4 bytes at offset 100 need an
    // ExpandedSize of at least 104.
    if ((torvex_uint64)Location.Offset + Size <= Expanded) {
      torvex_uint8 const *Data = (torvex_uint8 const *)State->File->SectionData[Location.Section];
      if (Data) return Data + Location.Offset;
      if (Size == 0) return Nothing;
    }
  }
  TorvexLog(ErrorLog, DataTypeLogOrigin,
            "PlatformConversion: %I64d bytes at offset %u of section %u lie outside every section", (torvex_int64)Size,
            Location.Offset, Location.Section);
  return nullptr;
}

// Multi-byte values in a loaded section are in host order except in the
// 8-bit part of a byte-reversed source, which keeps the file's order.
bool SourceBigEndianAt(conversion_state const *State, source_location Location) {
  // Only a big-endian source past its 8-bit start reads as big-endian. With SourceStart8 at 0x100,
  // offset 0x80 reads as host order and offset 0x100 as big-endian.
  return State->Source.BigEndian && Location.Offset >= State->Sections[Location.Section].SourceStart8;
}

bool SwapAt(conversion_state const *State, source_location Location) {
  // A little-endian source with a big-endian target swaps everywhere; a big-endian source with a
  // big-endian target swaps only below SourceStart8, where the loaded data is in host order.
  return SourceBigEndianAt(State, Location) != State->Target.BigEndian;
}

bool LoadSourceWord(conversion_state const *State, source_location Location, torvex_uint32 *Value) {
  torvex_uint8 const *Bytes = SourceBytes(State, Location, 4);
  if (!Bytes) return false;
  LoadFileWords(1, Bytes, SourceBigEndianAt(State, Location), Value);
  return true;
}

// Where the pointer slot at Slot points, from the sorted source fix-ups.
bool FindSourceFixup(conversion_state const *State, source_location Slot, source_location *Target) {
  // Binary search over the section's FromOffset values. Not finding the slot means it holds no
  // pointer, and callers then copy nothing for it.
  torvex_pointer_fixup const *Records = State->Fixups[Slot.Section];
  torvex_int64 Low = 0, High = (torvex_int64)SourceEntry(State, Slot.Section).FixupCount - 1;
  while (Low <= High) {
    torvex_int64 Middle = Low + (High - Low) / 2;
    torvex_uint32 From = Records[Middle].FromOffset;
    if (From == Slot.Offset) {
      *Target = Records[Middle].To;
      return true;
    }
    if (From < Slot.Offset)
      Low = Middle + 1;
    else
      High = Middle - 1;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Copied items

copied_item *FindCopiedItem(conversion_state *State, source_location Location) {
  torvex_uint64 Key = LocationKey(Location);
  // Three-way compare of keys: -1 when the wanted key is smaller, 0 on a match, 1 when larger.
  return GetCopiedItem(FindBalancedTreeNode(&State->CopiedItems, [Key](balanced_tree_node *Other) {
    torvex_uint64 OtherKey = GetCopiedItem(Other)->Key;
    return Key == OtherKey ? 0 : (Key < OtherKey ? -1 : 1);
  }));
}

bool RecordCopiedItem(conversion_state *State, source_location Location, file_location New) {
  // Nodes come from the fixed pool made by ResetCopiedItems, so running out means more copies than
  // the reference count allows.
  balanced_tree_node *Links = TakeBalancedTreeNode(&State->CopiedItems, sizeof(copied_item), CopiedItemLinks, 0,
                                                   __FILE__, __LINE__);
  if (!Links) return Fail("PlatformConversion: more items to copy than the file has references");
  copied_item *Item = GetCopiedItem(Links);
  Item->Key = LocationKey(Location);
  Item->New = New;
  torvex_uint64 Key = Item->Key;
  InsertBalancedTreeNode(&State->CopiedItems, Links,
                         [Key](balanced_tree_node *Other) { return Key >= GetCopiedItem(Other)->Key; });
  return true;
}

// Empties the tree and gives it a pool of exactly its capacity: no item is
// copied without a reference to it, so the root object, the root type and one
// per source fix-up is the most there can be.
bool ResetCopiedItems(conversion_state *State) {
  // The copy pass must start with no items recorded, or it would reuse locations placed by the
  // sizing pass instead of placing again in the same order.
  FreeBalancedTreeNodes(&State->CopiedItems);
  return GrowBalancedTreeNodePool(&State->CopiedItems, sizeof(copied_item), CopiedItemLinks,
                                  State->CopiedItemCapacity, __FILE__, __LINE__);
}

bool AddOutFixup(conversion_state *State, file_location Slot, file_location Target) {
  // In the sizing pass the counter is only a tally; RunPasses sets it back to zero before the copy
  // pass.
  if (State->OutFixupCount >= State->OutFixupCapacity)
    return Fail("PlatformConversion: more pointer fix-ups than the source file has");
  State->OutFixups[State->OutFixupCount++] = {Slot, Target};
  return true;
}

bool AddOutMarshalling(conversion_state *State, file_location Object, file_location Type, torvex_uint32 Count) {
  // The same capacity rule as AddOutFixup, counted against the source's marshalling records.
  if (State->OutMarshallingCount >= State->OutMarshallingCapacity)
    return Fail("PlatformConversion: more marshalling records than the source file has");
  State->OutMarshalling[State->OutMarshallingCount++] = {Object, Type, Count};
  return true;
}

// ---------------------------------------------------------------------------
// New parts

torvex_uint32 SelectPart(torvex_uint32 Mask) {
  // Only a mask of exactly 4 or exactly 2 picks a wider part. 1, 0 and mixed masks such as 6 (2 |
  // 4) go to the 8-bit part, and a mixed object also gets a marshalling record in CopyObjects.
  if (Mask == 4) return FileBuilderPart32;
  if (Mask == 2) return FileBuilderPart16;
  return FileBuilderPart8;
}

// Reserves Size bytes at the end of a new part (starting at a multiple of the
// section's alignment when Align) and returns where.
bool Place(conversion_state *State, torvex_uint32 Section, torvex_uint32 Part, torvex_uint64 Size, bool Align,
           file_location *Out) {
  section_state *Target = &State->Sections[Section];
  // Example: cursor 10, alignment 8, Size 4 gives Start 16 and a new cursor of 20; padding bytes
  // stay zero.
  torvex_uint64 Start = Align ? RoundUp(Target->PartSize[Part], Target->Alignment) : Target->PartSize[Part];
  torvex_uint64 End = Start + Size;
  // In the sizing pass capacities are zero and go unchecked. In the copy pass they equal the
  // sizing totals, so a copy walk that places more than the sizing walk fails instead of writing
  // past a buffer.
  if (End > MaximumExpandedSectionSize || (State->Writing && End > Target->PartCapacity[Part]))
    return Fail("PlatformConversion: a converted section grows too large");
  Target->PartSize[Part] = End;
  *Out = {Section, Part, (torvex_uint32)Start};
  return true;
}

// The new bytes at Location, or null in the sizing pass.
torvex_uint8 *TargetBytes(conversion_state *State, file_location Location) {
  // Callers skip writing when this is null, which is how one walk serves both passes.
  if (!State->Writing) return nullptr;
  return State->Sections[Location.Section].PartBuffer[Location.Part] + Location.Offset;
}

// ---------------------------------------------------------------------------
// Type definitions

type_info *DecodeType(conversion_state *State, source_location Location);

// The type whose location the pointer slot at Slot holds, or null.
bool FindReferencedType(conversion_state *State, source_location Slot, source_location *Type) {
  return FindSourceFixup(State, Slot, Type);
}

// The record starts at Index * RecordSize. Width 0 counts as 1, and reference kinds always count
// as 1. An inline member with a referenced type takes its unit sizes from that type, decoded
// recursively; without one it keeps the table size.
bool DecodeMember(conversion_state *State, type_info *Info, torvex_uint32 Index, member_info *Member) {
  source_location Record = OffsetSource(Info->Location, (torvex_uint64)Index * State->Source.RecordSize);
  torvex_uint32 Kind = 0, Width = 0;
  if (!LoadSourceWord(State, Record, &Kind) ||
      !LoadSourceWord(State, OffsetSource(Record, State->Source.ArrayWidthOffset), &Width))
    return false;
  if (Kind >= MemberTypeCount) return Fail("PlatformConversion: a type has a member of unknown kind");
  // The width is read as unsigned, so any value with its top bit set is rejected here.
  if ((torvex_int32)Width < 0) return Fail("PlatformConversion: a type has a negative array width");
  *Member = {};
  Member->Kind = Kind;
  Member->Width = (Width == 0 || IsReferenceMemberType(Kind)) ? 1 : Width;
  Member->RecordOffset = Index * State->Source.RecordSize;
  torvex_uint64 SourceUnit = MemberSize(Kind, State->Source), TargetUnit = MemberSize(Kind, State->Target);
  source_location InlineType;
  if (Kind == InlineMember && FindReferencedType(State, OffsetSource(Record, State->Source.ReferenceTypeOffset), &InlineType)) {
    type_info *Inline = DecodeType(State, InlineType);
    if (!Inline) return false;
    Member->Inline = Inline;
    SourceUnit = Inline->SourceSize;
    TargetUnit = Inline->TargetSize;
  }
  Member->SourceSize = SourceUnit * Member->Width;
  Member->TargetSize = TargetUnit * Member->Width;
  return true;
}

bool DecodeMembers(conversion_state *State, type_info *Info) {
  torvex_uint32 Count = 0;
  // Counts records up to the EndMember record; a missing end record stops only at a read outside
  // the section, which fails.
  for (;; ++Count) {
    torvex_uint32 Kind;
    if (!LoadSourceWord(State, OffsetSource(Info->Location, (torvex_uint64)Count * State->Source.RecordSize), &Kind))
      return false;
    if (Kind == EndMember) break;
  }
  Info->MemberCount = Count;
  // Member records live in the arena, which is freed with the conversion state.
  Info->Members = Count ? (member_info *)MemoryArenaPush(State->Arena, (torvex_int64)Count * sizeof(member_info)) : nullptr;
  if (Count && !Info->Members) return false;
  Info->AllPlain = true;
  for (torvex_uint32 i = 0; i < Count; ++i) {
    member_info *Member = &Info->Members[i];
    if (!DecodeMember(State, Info, i, Member)) return false;
    // An inline member adds its type's whole mask: an inline type with 2- and 4-byte values makes
    // this type mixed too.
    Info->Mask |= Member->Inline ? Member->Inline->Mask : MemberTypeTable[Member->Kind].Marshalling;
    // This relies on the value kinds lying between TransformMember and Real16Member in the
    // enumeration.
    Info->AllPlain = Info->AllPlain && Member->Kind >= TransformMember && Member->Kind <= Real16Member;
    Info->SourceSize += Member->SourceSize;
    Info->TargetSize += Member->TargetSize;
    // The limit is checked after each member so that the running sums stay bounded.
    if (Info->SourceSize > MaximumExpandedSectionSize || Info->TargetSize > MaximumExpandedSectionSize)
      return Fail("PlatformConversion: a type is too large");
  }
  // Example: mask 4 gives 4; mask 6 gives 0; a type with no members has mask 0 and gives 0.
  Info->SingleUnit = (Info->Mask == 1 || Info->Mask == 2 || Info->Mask == 4) ? Info->Mask : 0;
  return true;
}

// The decoded type at Location, cached per location.
type_info *DecodeType(conversion_state *State, source_location Location) {
  void *Cached = nullptr;
  // Cached infos are shared by every use of the same type location in both passes.
  if (FindPointerInHash(State->TypeInfoCache, LocationKey(Location), &Cached)) {
    type_info *Info = (type_info *)Cached;
    if (Info->Building) {
      Fail("PlatformConversion: a type holds itself inline");
      return nullptr;
    }
    return Info;
  }
  if (State->Depth >= PlatformConversionMaximumDepth) {
    Fail("PlatformConversion: types are nested too deeply");
    return nullptr;
  }
  // Entered in the cache with Building set before its members are decoded, so an inline member
  // that leads back here is rejected instead of recursing without end. References through pointers
  // never recurse here.
  type_info *Info = (type_info *)MemoryArenaPush(State->Arena, sizeof(type_info));
  if (!Info) return nullptr;
  *Info = {};
  Info->Location = Location;
  Info->Building = true;
  // A full hash only loses the cache entry: the type is still decoded and returned.
  if (!AddPointerToHash(State->TypeInfoCache, LocationKey(Location), Info))
    TorvexLog(ErrorLog, PointerHashLogOrigin, "Out of space in pointer hash table");
  ++State->Depth;
  bool Decoded = DecodeMembers(State, Info);
  --State->Depth;
  Info->Building = false;
  return Decoded ? Info : nullptr;
}

bool CopyConvertedString(conversion_state *State, source_location Slot, file_location NewSlot);
bool CopyType(conversion_state *State, source_location Location, file_location *New);

// Only kind and width are written. The name and referenced-type pointers stay zero and are filled
// through the fix-ups that CopyTypeReferences adds. The end record is never written, so it keeps
// the buffer's zero fill. The width is the raw source word, not the normalized one.
bool WriteTypeRecords(conversion_state *State, type_info const *Info, file_location New) {
  torvex_uint8 *Bytes = TargetBytes(State, New);
  if (!Bytes) return true;
  for (torvex_uint32 i = 0; i < Info->MemberCount; ++i, Bytes += State->Target.RecordSize) {
    source_location Record = OffsetSource(Info->Location, Info->Members[i].RecordOffset);
    torvex_uint32 Width = 0;
    if (!LoadSourceWord(State, OffsetSource(Record, State->Source.ArrayWidthOffset), &Width)) return false;
    StoreWord(Bytes, Info->Members[i].Kind, State->Target.BigEndian);
    StoreWord(Bytes + State->Target.ArrayWidthOffset, Width, State->Target.BigEndian);
  }
  return true;  // the end record stays zero
}

bool CopyTypeReferences(conversion_state *State, type_info const *Info, file_location New) {
  for (torvex_uint32 i = 0; i < Info->MemberCount; ++i) {
    member_info const &Member = Info->Members[i];
    source_location Record = OffsetSource(Info->Location, Member.RecordOffset);
    file_location NewRecord = OffsetTarget(New, (torvex_uint64)i * State->Target.RecordSize);
    if (!CopyConvertedString(State, OffsetSource(Record, State->Source.NameOffset),
                             OffsetTarget(NewRecord, State->Target.NameOffset)))
      return false;
    source_location Referenced;
    // Only kinds from InlineMember to ArrayOfReferencesMember, in enumeration order, carry a
    // referenced type worth copying.
    if (Member.Kind >= InlineMember && Member.Kind <= ArrayOfReferencesMember &&
        FindReferencedType(State, OffsetSource(Record, State->Source.ReferenceTypeOffset), &Referenced)) {
      file_location NewReferenced;
      if (!CopyType(State, Referenced, &NewReferenced) ||
          !AddOutFixup(State, OffsetTarget(NewRecord, State->Target.ReferenceTypeOffset), NewReferenced))
        return false;
    }
  }
  return true;
}

// Copies the type definition at Location (and every type it references)
// once, into the 32-bit part of its section.
bool CopyType(conversion_state *State, source_location Location, file_location *New) {
  // A type reached again, through a cycle of references or a second use, returns its first copy.
  if (copied_item *Item = FindCopiedItem(State, Location)) {
    *New = Item->New;
    return true;
  }
  type_info *Info = DecodeType(State, Location);
  if (!Info) return false;
  if (State->Depth >= PlatformConversionMaximumDepth) return Fail("PlatformConversion: types are nested too deeply");
  // One record per member plus the end record: 3 members on a 64-bit target take 4 * 44 = 176
  // bytes of the 32-bit part.
  torvex_uint64 Size = ((torvex_uint64)Info->MemberCount + 1) * State->Target.RecordSize;
  // Recorded before its references are followed, so a reference cycle back to this type finds it
  // already copied.
  if (!Place(State, Location.Section, FileBuilderPart32, Size, false, New) ||
      !WriteTypeRecords(State, Info, *New) || !RecordCopiedItem(State, Location, *New))
    return false;
  ++State->Depth;
  bool Copied = CopyTypeReferences(State, Info, *New);
  --State->Depth;
  return Copied;
}

// ---------------------------------------------------------------------------
// Strings

bool CopyConvertedString(conversion_state *State, source_location Slot, file_location NewSlot) {
  source_location Text;
  // A slot with no fix-up is a null string and stays zero.
  if (!FindSourceFixup(State, Slot, &Text)) return true;
  file_location New;
  // A string shared by several slots is copied once; each slot still gets its own fix-up.
  if (copied_item *Item = FindCopiedItem(State, Text)) {
    New = Item->New;
  } else {
    torvex_uint8 const *Bytes = SourceBytes(State, Text, 0);
    if (!Bytes) return false;
    // SourceBytes with size 0 has checked that the offset is within the section, so this cannot
    // underflow; a string starting at the very end has no room for its terminator and fails.
    torvex_uint64 Room = SourceEntry(State, Text.Section).ExpandedSize - Text.Offset;
    torvex_uint8 const *End = Room ? (torvex_uint8 const *)memchr(Bytes, 0, (size_t)Room) : nullptr;
    if (!End) return Fail("PlatformConversion: a string runs past the end of its section");
    // The size includes the terminator: "abc" takes 4 bytes. Strings go to the 8-bit part because
    // bytes need no swapping.
    torvex_uint64 Size = (torvex_uint64)(End - Bytes) + 1;
    if (!Place(State, Text.Section, FileBuilderPart8, Size, false, &New) || !RecordCopiedItem(State, Text, New))
      return false;
    if (torvex_uint8 *Out = TargetBytes(State, New)) memcpy(Out, Bytes, (size_t)Size);
  }
  return AddOutFixup(State, NewSlot, New);
}

// ---------------------------------------------------------------------------
// Object data

bool CopyMembers(conversion_state *State, type_info const *Info, source_location Object, file_location New);

// A count member: the i32 at Object, byte-ordered for the target.
bool CopyCount(conversion_state *State, source_location Object, file_location New) {
  // The word is loaded in the source order at Object and stored in the target order, so both
  // passes agree on its value.
  torvex_uint32 Count;
  if (!LoadSourceWord(State, Object, &Count)) return false;
  if (torvex_uint8 *Out = TargetBytes(State, New)) StoreWord(Out, Count, State->Target.BigEndian);
  return true;
}

bool CopyMember(conversion_state *State, member_info const &Member, source_location From, file_location To) {
  torvex_uint32 SourcePointer = State->Source.PointerSize, TargetPointer = State->Target.PointerSize;
  switch (Member.Kind) {
    case InlineMember:
      // An inline type with nothing in it needs no copying, and an inline member without a type
      // has nothing to decode.
      if (!Member.Inline || Member.Inline->SourceSize == 0) return true;  // nothing inside to copy
      // Element i starts i * SourceSize into the source and i * TargetSize into the target, since
      // the two sizes can differ.
      for (torvex_uint32 i = 0; i < Member.Width; ++i)
        if (!CopyMembers(State, Member.Inline, OffsetSource(From, i * Member.Inline->SourceSize),
                         OffsetTarget(To, i * Member.Inline->TargetSize)))
          return false;
      return true;
    // These kinds hold a 4-byte count at their start, followed by the pointer that
    // CopyMemberReferences handles.
    case ReferenceToArrayMember:
    case ArrayOfReferencesMember:
      return CopyCount(State, From, To);
    case ReferenceToVariantArrayMember:
      // A variant array holds its type pointer first, so its count sits one source pointer in and
      // is written one target pointer in.
      return CopyCount(State, OffsetSource(From, SourcePointer), OffsetTarget(To, TargetPointer));
    default:
      break;
  }
  torvex_uint32 Unit = MemberTypeTable[Member.Kind].Marshalling;
  // Pointer and string slots are filled only through fix-ups, so the zeroed buffer already holds
  // their bytes.
  if (Member.Kind < TransformMember || Member.Kind > Real16Member) return true;  // pointer slots stay zero
  torvex_uint8 const *Bytes = SourceBytes(State, From, Member.SourceSize);
  if (!Bytes) return false;
  // Values are copied unit by unit: a Real32 member of width 4 is 16 bytes, 4 units of 4, each
  // reversed when SwapAt says so.
  if (torvex_uint8 *Out = TargetBytes(State, To)) CopyUnits(Out, Bytes, Member.SourceSize / Unit, Unit, SwapAt(State, From));
  return true;
}

// Calls Visit(member, source place, new place) for each member of an
// object, one level deeper; stops at the first failure.
template <class visit>
bool ForEachMember(conversion_state *State, type_info const *Info, source_location Object, file_location New,
                   visit Visit) {
  // Both walks use this guard, so deep chains of inline members and references fail with a message
  // instead of overflowing the stack.
  if (State->Depth >= PlatformConversionMaximumDepth) return Fail("PlatformConversion: objects are nested too deeply");
  ++State->Depth;
  bool Copied = true;
  // Source and target offsets advance separately by each member's size on its own platform: if the
  // first member takes 4 source bytes and 8 target bytes, the second is read at +4 and written at
  // +8.
  torvex_uint64 From = 0, To = 0;
  for (torvex_uint32 i = 0; Copied && i < Info->MemberCount; ++i) {
    member_info const &Member = Info->Members[i];
    Copied = Visit(Member, OffsetSource(Object, From), OffsetTarget(New, To));
    From += Member.SourceSize;
    To += Member.TargetSize;
  }
  --State->Depth;
  return Copied;
}

bool CopyMembers(conversion_state *State, type_info const *Info, source_location Object, file_location New) {
  // The value half of the copy: sizes, byte order and counts, with no references followed.
  return ForEachMember(State, Info, Object, New, [State](member_info const &Member, source_location From, file_location To) {
    return CopyMember(State, Member, From, To);
  });
}

// Count objects of Info at Object, placed together in the part their mask
// selects, each member resized and byte-ordered.
bool CopyObjectData(conversion_state *State, type_info const *Info, source_location Object, torvex_uint64 Count,
                    file_location *New) {
  // The whole run of Count objects must lie in one loaded section.
  torvex_uint64 SourceSize = Info->SourceSize * Count;
  torvex_uint8 const *Bytes = SourceBytes(State, Object, SourceSize);
  // Runs are placed aligned to the section's alignment, even when Count is 0 and nothing is
  // reserved.
  if (!Bytes || !Place(State, Object.Section, SelectPart(Info->Mask), Info->TargetSize * Count, true, New))
    return false;
  // The sizing pass needs only the placement, so bytes are never read or converted there.
  if (!State->Writing || SourceSize == 0) return true;
  // Objects made only of values with one unit size are converted as a single run of units, without
  // walking the members.
  if (Info->AllPlain && Info->SingleUnit) {
    CopyUnits(TargetBytes(State, *New), Bytes, SourceSize / Info->SingleUnit, Info->SingleUnit, SwapAt(State, Object));
    return true;
  }
  for (torvex_uint64 i = 0; i < Count; ++i)
    if (!CopyMembers(State, Info, OffsetSource(Object, i * Info->SourceSize), OffsetTarget(*New, i * Info->TargetSize)))
      return false;
  return true;
}

// ---------------------------------------------------------------------------
// The walk

bool TraverseTree(conversion_state *State, source_location Object, source_location Type, file_location *NewObject);
bool CopySubObjects(conversion_state *State, type_info const *Info, source_location Object, file_location New);

// True when more than one bit is set: 6 is mixed, 4 and 0 are not.
bool IsMixedMask(torvex_uint32 Mask) { return (Mask & (Mask - 1)) != 0; }

// Count objects of the type at Type, starting at Object: copied once, with
// their marshalling record and everything they reference.
bool CopyObjects(conversion_state *State, source_location Object, source_location Type, torvex_uint64 Count,
                 file_location *New) {
  // Keyed by the object's location only: a second request for the same location returns the first
  // copy, whatever Type or Count it asks for.
  if (copied_item *Item = FindCopiedItem(State, Object)) {
    *New = Item->New;
    return true;
  }
  type_info *Info = DecodeType(State, Type);
  if (!Info || !CopyObjectData(State, Info, Object, Count, New) || !RecordCopiedItem(State, Object, *New))
    return false;
  // Objects that mix unit sizes lie in the 8-bit part, so a reader needs their type to swap each
  // member; the type is copied here even when the type tree is left out.
  if (IsMixedMask(Info->Mask)) {
    file_location NewType;
    if (!CopyType(State, Type, &NewType) || !AddOutMarshalling(State, *New, NewType, (torvex_uint32)Count))
      return false;
  }
  // Value-only types hold no references to follow.
  if (Info->AllPlain || Info->SourceSize == 0) return true;
  for (torvex_uint64 i = 0; i < Count; ++i)
    if (!CopySubObjects(State, Info, OffsetSource(Object, i * Info->SourceSize), OffsetTarget(*New, i * Info->TargetSize)))
      return false;
  return true;
}

bool TraverseTree(conversion_state *State, source_location Object, source_location Type, file_location *NewObject) {
  // Both locations must lie in loaded sections, and the type must have room for at least one
  // member record.
  if (!SourceBytes(State, Object, 0) || !SourceBytes(State, Type, State->Source.RecordSize)) return false;
  if (State->CopyObjectTypes) {
    file_location NewType;
    // With the type table kept, each traversed object's type is copied before the object, so it is
    // placed ahead of the object's data.
    if (!CopyType(State, Type, &NewType)) return Fail("PlatformConversion::TraverseTree: Failed to copy type");
  }
  if (State->Depth >= PlatformConversionMaximumDepth) return Fail("PlatformConversion: objects are nested too deeply");
  ++State->Depth;
  bool Copied = CopyObjects(State, Object, Type, 1, NewObject);
  --State->Depth;
  return Copied;
}

// A slot with a fix-up needs the type of what it references.
bool RequireType(bool Found) {
  // Returns true when Found, so it can be chained with && in front of the copy it guards.
  return Found || Fail("PlatformConversion: a reference has no type to read its object by");
}

// An array of Count objects whose pointer is the slot at Slot.
bool CopyArrayMember(conversion_state *State, source_location ElementType, torvex_int32 Count, source_location Slot,
                     file_location NewSlot) {
  source_location Array;
  // A null array pointer copies nothing, whatever the count.
  if (!FindSourceFixup(State, Slot, &Array)) return true;
  // The count is stored as unsigned; one with its top bit set arrives here negative and is
  // rejected.
  if (Count < 0) return Fail("PlatformConversion: an array has a negative count");
  file_location NewArray;
  return CopyObjects(State, Array, ElementType, (torvex_uint64)Count, &NewArray) &&
         AddOutFixup(State, NewSlot, NewArray);
}

bool CopyPointerArray(conversion_state *State, source_location ElementType, torvex_int32 Count, source_location Slot,
                      file_location NewSlot) {
  source_location Pointers;
  if (!FindSourceFixup(State, Slot, &Pointers)) return true;
  if (Count < 0) return Fail("PlatformConversion: an array has a negative count");
  file_location NewPointers;
  // A pointer array reached again reuses its first copy, with a new fix-up for this slot.
  if (copied_item *Item = FindCopiedItem(State, Pointers)) return AddOutFixup(State, NewSlot, Item->New);
  // The source holds Count pointers of the source size and the target Count of the target size: 3
  // pointers from 32 to 64 bits read 12 bytes and reserve 24, all left zero.
  if (!SourceBytes(State, Pointers, (torvex_uint64)Count * State->Source.PointerSize) ||
      !Place(State, Pointers.Section, FileBuilderPart8, (torvex_uint64)Count * State->Target.PointerSize, true,
             &NewPointers) ||
      !RecordCopiedItem(State, Pointers, NewPointers))
    return false;
  for (torvex_int32 i = 0; i < Count; ++i) {
    source_location Element;
    file_location NewElement;
    // A null element stays zero; every other one is traversed as its own tree and its slot gets a
    // fix-up.
    if (!FindSourceFixup(State, OffsetSource(Pointers, (torvex_uint64)i * State->Source.PointerSize), &Element)) continue;
    if (!TraverseTree(State, Element, ElementType, &NewElement) ||
        !AddOutFixup(State, OffsetTarget(NewPointers, (torvex_uint64)i * State->Target.PointerSize), NewElement))
      return false;
  }
  return AddOutFixup(State, NewSlot, NewPointers);
}

bool CopyVariant(conversion_state *State, source_location From, file_location To) {
  source_location Type, Object;
  file_location NewType, NewObject;
  // A variant is two pointer slots: the type first, the object one source pointer later.
  bool HasType = FindSourceFixup(State, From, &Type);
  bool HasObject = FindSourceFixup(State, OffsetSource(From, State->Source.PointerSize), &Object);
  if (HasObject && !RequireType(HasType)) return false;
  // A variant with neither pointer stays zero; one with only a type keeps its type.
  if (!HasType) return true;
  if (!CopyType(State, Type, &NewType) || !AddOutFixup(State, To, NewType)) return false;
  return !HasObject || (TraverseTree(State, Object, Type, &NewObject) &&
                        AddOutFixup(State, OffsetTarget(To, State->Target.PointerSize), NewObject));
}

bool CopyVariantArray(conversion_state *State, source_location From, file_location To) {
  torvex_uint32 SourcePointer = State->Source.PointerSize, TargetPointer = State->Target.PointerSize;
  source_location Type, Array;
  file_location NewType;
  torvex_uint32 Count;
  bool HasType = FindSourceFixup(State, From, &Type);
  // Layout is type pointer, 4-byte count, data pointer: the data slot is at 8 on a 32-bit source
  // and 12 on a 64-bit one.
  source_location DataSlot = OffsetSource(From, SourcePointer + 4);
  if (!LoadSourceWord(State, OffsetSource(From, SourcePointer), &Count)) return false;
  if (FindSourceFixup(State, DataSlot, &Array) && !RequireType(HasType)) return false;
  if (!HasType) return true;
  // The type is both the variant's named type and the element type of its array.
  return CopyType(State, Type, &NewType) && AddOutFixup(State, To, NewType) &&
         CopyArrayMember(State, Type, (torvex_int32)Count, DataSlot, OffsetTarget(To, TargetPointer + 4));
}

bool CopyMemberReferences(conversion_state *State, type_info const *Info, member_info const &Member,
                          source_location From, file_location To) {
  source_location Record = OffsetSource(Info->Location, Member.RecordOffset);
  source_location Type;
  // The member record's type pointer is looked up once; only the kinds that follow pointers need
  // it.
  bool HasType = FindReferencedType(State, OffsetSource(Record, State->Source.ReferenceTypeOffset), &Type);
  switch (Member.Kind) {
    case InlineMember:
      // Inline types made only of values hold no references, so only their value copy (in
      // CopyMember) is needed.
      if (!Member.Inline || Member.Inline->AllPlain || Member.Inline->SourceSize == 0) return true;
      for (torvex_uint32 i = 0; i < Member.Width; ++i)
        if (!CopySubObjects(State, Member.Inline, OffsetSource(From, i * Member.Inline->SourceSize),
                            OffsetTarget(To, i * Member.Inline->TargetSize)))
          return false;
      return true;
    case ReferenceMember: {
      source_location Object;
      file_location NewObject;
      if (!FindSourceFixup(State, From, &Object)) return true;
      // A non-null reference with no type in its member record fails, since its object cannot be
      // read.
      return RequireType(HasType) && TraverseTree(State, Object, Type, &NewObject) && AddOutFixup(State, To, NewObject);
    }
    case ReferenceToArrayMember:
    case ArrayOfReferencesMember: {
      // Count at the member's start, the data pointer 4 bytes on, at the same offsets in source
      // and target.
      source_location DataSlot = OffsetSource(From, 4);
      source_location Target;
      torvex_uint32 Count;
      if (!FindSourceFixup(State, DataSlot, &Target)) return true;
      if (!RequireType(HasType) || !LoadSourceWord(State, From, &Count)) return false;
      if (Member.Kind == ReferenceToArrayMember)
        return CopyArrayMember(State, Type, (torvex_int32)Count, DataSlot, OffsetTarget(To, 4));
      return CopyPointerArray(State, Type, (torvex_int32)Count, DataSlot, OffsetTarget(To, 4));
    }
    case VariantReferenceMember:
      return CopyVariant(State, From, To);
    case ReferenceToVariantArrayMember:
      return CopyVariantArray(State, From, To);
    case StringMember:
      return CopyConvertedString(State, From, To);
    default:
      return true;
  }
}

bool CopySubObjects(conversion_state *State, type_info const *Info, source_location Object, file_location New) {
  // The reference half of the copy: follows every pointer-bearing member and records fix-ups into
  // the new object.
  return ForEachMember(State, Info, Object, New,
                       [State, Info](member_info const &Member, source_location From, file_location To) {
                         return CopyMemberReferences(State, Info, Member, From, To);
                       });
}

// ---------------------------------------------------------------------------
// Passes

// The root object and its type; with the type table left out, the root type
// becomes one empty member record.
bool TraverseRoot(conversion_state *State, file_location *NewObject, file_location *NewType) {
  torvex_file_header const *Header = State->File->Header;
  // The root object is walked before the root type is placed. Both passes must place items in this
  // same order, or the copy pass's offsets would not match the sizes the sizing pass gave.
  if (!TraverseTree(State, Header->RootObject, Header->RootObjectType, NewObject)) return false;
  if (State->CopyObjectTypes) return CopyType(State, Header->RootObjectType, NewType);
  // This record is placed but never written, so it keeps the zero fill of its buffer.
  return Place(State, Header->RootObjectType.Section, FileBuilderPart32, State->Target.RecordSize, false, NewType);
}

bool AllocatePartBuffers(conversion_state *State) {
  for (torvex_int32 s = 0; s < State->File->SectionCount; ++s) {
    section_state *Section = &State->Sections[s];
    for (torvex_uint32 Part = 0; Part < FileBuilderPartCount; ++Part) {
      // The sizing totals become fixed capacities; zero-size parts keep a null buffer.
      Section->PartCapacity[Part] = Section->PartSize[Part];
      if (Section->PartSize[Part]) {
        Section->PartBuffer[Part] = (torvex_uint8 *)TorvexAllocate(4, Section->PartSize[Part]);
        if (!Section->PartBuffer[Part]) return false;
        // Zero fill is what pointer slots, padding and unwritten end records rely on.
        memset(Section->PartBuffer[Part], 0, (size_t)Section->PartSize[Part]);
      }
      // The copy pass restarts each cursor at zero so that it reproduces the same offsets.
      Section->PartSize[Part] = 0;
    }
  }
  return true;
}

bool FlattenSection(conversion_state *State, torvex_int32 Index) {
  section_state *Section = &State->Sections[Index];
  torvex_uint64 Start = 0;
  // Parts are laid end to end in index order, each start rounded to the section alignment.
  // Example: alignment 8 and part sizes 20, 6, 3 give starts 0, 24, 32 and a flat size of
  // RoundUp(35, 8) = 40.
  for (torvex_uint32 Part = 0; Part < FileBuilderPartCount; ++Part) {
    Section->PartStart[Part] = (torvex_uint32)Start;
    Start = RoundUp(Start + Section->PartSize[Part], Section->Alignment);
  }
  if (Start > MaximumExpandedSectionSize) return false;
  Section->FlatSize = (torvex_uint32)Start;
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  SetAggrAllocAlignment(&Plan, SourceEntry(State, Index).Alignment);  // 0 logs the parameter check and keeps 4
  SetAggrAllocZeroFill(&Plan, true);
  // 16 zero bytes beyond the image, which CompressConvertedImage counts on when it pads to the
  // file alignment.
  AggrAllocSizePtr(&Plan, Start + 16, Section->Flat);
  if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) {
    TorvexLog(ErrorLog, DataTypeLogOrigin, "WriteFixupsAndFlattenSections: Failed to create flattened array (attempting: %d",
              (torvex_int32)(Start + 16));
    return false;
  }
  for (torvex_uint32 Part = 0; Part < FileBuilderPartCount; ++Part)
    if (Section->PartSize[Part])
      memcpy(Section->Flat + Section->PartStart[Part], Section->PartBuffer[Part], (size_t)Section->PartSize[Part]);
  return true;
}

torvex_section_reference ToReference(conversion_state const *State, file_location Location) {
  // Example: a part starting at 24 and an offset of 4 give section offset 28.
  return {Location.Section, State->Sections[Location.Section].PartStart[Location.Part] + Location.Offset};
}

// The new records of each section, in the order they were made.
bool WriteFixupsAndFlattenSections(conversion_state *State, torvex_pointer_fixup **Fixups,
                                   torvex_mixed_marshalling_entry **Marshalling) {
  torvex_int32 Count = State->File->SectionCount;
  // First the per-section counts, so each new array can be allocated at its exact size.
  for (torvex_uint64 i = 0; i < State->OutFixupCount; ++i) ++State->Sections[State->OutFixups[i].Slot.Section].FixupCount;
  for (torvex_uint64 i = 0; i < State->OutMarshallingCount; ++i)
    ++State->Sections[State->OutMarshalling[i].Object.Section].MarshallingCount;
  torvex_pointer_fixup *NewFixups[TorvexStandardSectionCount] = {};
  torvex_mixed_marshalling_entry *NewMarshalling[TorvexStandardSectionCount] = {};
  bool OK = true;
  // Every section is flattened before any record is converted, since ToReference needs each part
  // start.
  for (torvex_int32 s = 0; OK && s < Count; ++s) OK = FlattenSection(State, s);
  for (torvex_int32 s = 0; OK && s < Count; ++s) {
    section_state const *Section = &State->Sections[s];
    // The assignment yields the pointer, which converts to false when allocation fails.
    if (Section->FixupCount) OK = (NewFixups[s] = TorvexAllocateArray(torvex_pointer_fixup, Section->FixupCount));
    if (OK && Section->MarshallingCount)
      OK = (NewMarshalling[s] = TorvexAllocateArray(torvex_mixed_marshalling_entry, Section->MarshallingCount));
  }
  // On failure the caller's old arrays are untouched; only the new ones are freed, and the
  // flattened images are left for FreeConversionState.
  if (!OK) {
    for (torvex_int32 s = 0; s < Count; ++s) {
      TorvexDeallocate(NewFixups[s]);
      TorvexDeallocate(NewMarshalling[s]);
    }
    return false;
  }
  torvex_uint32 Filled[TorvexStandardSectionCount] = {};
  for (torvex_uint64 i = 0; i < State->OutFixupCount; ++i) {
    out_fixup const &Fixup = State->OutFixups[i];
    torvex_uint32 s = Fixup.Slot.Section;
    // A fix-up's FromOffset and target are both turned into offsets within their flattened
    // sections.
    NewFixups[s][Filled[s]++] = {ToReference(State, Fixup.Slot).Offset, ToReference(State, Fixup.Target)};
  }
  torvex_uint32 Marshalled[TorvexStandardSectionCount] = {};
  for (torvex_uint64 i = 0; i < State->OutMarshallingCount; ++i) {
    out_marshalling const &Entry = State->OutMarshalling[i];
    torvex_uint32 s = Entry.Object.Section;
    NewMarshalling[s][Marshalled[s]++] = {Entry.Count, ToReference(State, Entry.Object).Offset, ToReference(State, Entry.Type)};
  }
  // The old arrays are freed and replaced only after every new array is filled.
  for (torvex_int32 s = 0; s < Count; ++s) {
    TorvexDeallocate(Fixups[s]);
    TorvexDeallocate(Marshalling[s]);
    Fixups[s] = NewFixups[s];
    Marshalling[s] = NewMarshalling[s];
  }
  return true;
}

// The source is converted: its sections, table and roots now describe the
// flattened target images.
void InstallConvertedSections(conversion_state *State, file_location NewObject, file_location NewType) {
  torvex_file *File = State->File;
  for (torvex_int32 s = 0; s < File->SectionCount; ++s) {
    section_state *Section = &State->Sections[s];
    torvex_file_section *Entry = &GetFileSectionTable(File->Header)[s];
    // Each entry now describes the flattened image: its size and where its 16-bit and 8-bit parts
    // begin.
    Entry->ExpandedSize = Section->FlatSize;
    Entry->Start16 = Section->PartStart[FileBuilderPart16];
    Entry->Start8 = Section->PartStart[FileBuilderPart8];
    Entry->FixupCount = Section->FixupCount;
    Entry->MarshallingCount = Section->MarshallingCount;
    // The loaded source data is released and the flat image takes its place; Flat is then cleared
    // so FreeConversionState does not free it.
    FreeFileSection(File, s);
    File->SectionData[s] = Section->Flat;
    // A little-endian target is marked as being in host order, a big-endian one as not.
    File->SectionInHostOrder[s] = State->Target.BigEndian ? 0 : 1;
    Section->Flat = nullptr;
  }
  File->Header->RootObject = ToReference(State, NewObject);
  File->Header->RootObjectType = ToReference(State, NewType);
  File->ByteReversed = State->Target.BigEndian ? 1 : 0;
}

void FreeConversionState(conversion_state *State) {
  // Safe to call at any stage, since the state starts zero-filled and freed buffers are set back
  // to null.
  for (section_state &Section : State->Sections) {
    for (torvex_uint8 *&Buffer : Section.PartBuffer) {
      TorvexDeallocate(Buffer);
      Buffer = nullptr;
    }
    TorvexDeallocate(Section.Flat);
  }
  FreeBalancedTreeNodes(&State->CopiedItems);
  FreePointerHash(State->TypeInfoCache);
  FreeMemoryArena(State->Arena);
  // The state came from one aggregate allocation with both record arrays, so this frees them too.
  TorvexDeallocate(State);
}

conversion_state *InitializeConversionState(torvex_file *File, torvex_pointer_fixup **Fixups,
                                            torvex_mixed_marshalling_entry **Marshalling) {
  torvex_uint64 FixupTotal = 0, MarshallingTotal = 0;
  for (torvex_int32 s = 0; s < File->SectionCount; ++s) {
    torvex_file_section const &Entry = GetFileSectionTable(File->Header)[s];
    // A section that counts records must come with their array.
    if ((Entry.FixupCount && !Fixups[s]) || (Entry.MarshallingCount && !Marshalling[s])) return nullptr;
    FixupTotal += Entry.FixupCount;
    MarshallingTotal += Entry.MarshallingCount;
  }
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  SetAggrAllocAlignment(&Plan, 8);
  SetAggrAllocZeroFill(&Plan, true);
  conversion_state *State;
  out_fixup *OutFixups;
  out_marshalling *OutMarshalling;
  AggrAllocPtr(&Plan, State);
  AggrAllocArrayPtr(&Plan, FixupTotal + 1, OutFixups);
  AggrAllocArrayPtr(&Plan, MarshallingTotal + 1, OutMarshalling);
  // One zero-filled block holds the state and both output arrays, which is why FreeConversionState
  // frees only State.
  if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) return nullptr;
  State->File = File;
  State->Fixups = Fixups;
  State->OutFixups = OutFixups;
  State->OutFixupCapacity = FixupTotal + 1;
  State->OutMarshalling = OutMarshalling;
  State->OutMarshallingCapacity = MarshallingTotal + 1;
  State->CopiedItemCapacity = FixupTotal + 2;
  for (torvex_int32 s = 0; s < File->SectionCount; ++s) {
    torvex_file_section const &Entry = GetFileSectionTable(File->Header)[s];
    // A table alignment of 0 falls back to 4.
    State->Sections[s].Alignment = Entry.Alignment ? Entry.Alignment : 4;
    State->Sections[s].SourceStart8 = Entry.Start8;
    // The caller's source arrays are sorted in place here; FindSourceFixup depends on it.
    SortPointerFixups(Fixups[s], Entry.FixupCount);
  }
  State->TypeInfoCache = NewPointerHash();
  State->Arena = NewMemoryArena();
  if (!State->TypeInfoCache || !State->Arena || !ResetCopiedItems(State)) {
    FreeConversionState(State);
    return nullptr;
  }
  return State;
}

// The root type must fit at least one record and its first record must not be EndMember, so a root
// type with no members is refused.
bool RootTypeIsConvertible(conversion_state const *State) {
  torvex_section_reference Root = State->File->Header->RootObjectType;
  torvex_uint32 Kind = EndMember;
  return LoadSourceWord(State, Root, &Kind) && SourceBytes(State, Root, State->Source.RecordSize) &&
         Kind != EndMember;
}

// Runs the sizing pass, sets the counters, copied items and part cursors back to zero, turns
// writing on, and runs the copy pass over the same walk. Only Writing differs between the passes,
// so both place every item in the same order.
bool RunPasses(conversion_state *State, file_location *NewObject, file_location *NewType) {
  if (!RootTypeIsConvertible(State))
    return Fail("PlatformConversion: Cannot convert Raw File types (empty type as root object type detected)");
  if (!TraverseRoot(State, NewObject, NewType)) return Fail("PlatformConversion: Initial tree traversal failed");
  State->OutFixupCount = State->OutMarshallingCount = 0;
  State->Writing = true;
  if (!ResetCopiedItems(State) || !AllocatePartBuffers(State))
    return Fail("PlatformConversion unable to initialize conversion state");
  if (!TraverseRoot(State, NewObject, NewType)) return Fail("PlatformConversion: Secondary tree traversal failed");
  return true;
}

}  // namespace

bool ConvertFilePlatform(torvex_uint32 SourceBits, bool SourceLittleEndian, torvex_uint32 TargetBits,
                         bool TargetLittleEndian, bool ExcludeTypeTree, torvex_file *File,
                         torvex_pointer_fixup **Fixups, torvex_mixed_marshalling_entry **Marshalling) {
  // Sections is a fixed array of TorvexStandardSectionCount entries, hence the bound on
  // SectionCount.
  CheckParameter(File && File->Header && Fixups && Marshalling && File->SectionCount >= 0 &&
                     File->SectionCount <= (torvex_int32)TorvexStandardSectionCount,
                 DataTypeLogOrigin, false);
  conversion_state *State = InitializeConversionState(File, Fixups, Marshalling);
  if (!State) return Fail("PlatformConversion unable to initialize conversion state");
  // The platforms are set after initialization but before any pass reads a record.
  State->Source = MakePlatformLayout(SourceBits, SourceLittleEndian);
  State->Target = MakePlatformLayout(TargetBits, TargetLittleEndian);
  State->CopyObjectTypes = !ExcludeTypeTree;
  file_location NewObject = {}, NewType = {};
  bool Converted = RunPasses(State, &NewObject, &NewType);
  if (Converted && !WriteFixupsAndFlattenSections(State, Fixups, Marshalling))
    Converted = Fail("PlatformConversion: Failed to write flattened sections and fixups");
  // The file's sections, table and roots are replaced only when both passes and the flattening
  // succeeded.
  if (Converted) InstallConvertedSections(State, NewObject, NewType);
  FreeConversionState(State);
  return Converted;
}

// Writes a 4-byte size placeholder, compresses the bytes as one Tressle2 part, then seeks back and
// stores the compressed size there in the requested byte order. 100 bytes compressing to 60 give a
// 64-byte buffer whose first word is 60. The writer must end exactly 4 + Compressed bytes long
// before its buffer is taken.
bool CompressArrayToMemory(void const *Bytes, torvex_uint32 Size, bool BigEndian, void **Buffer,
                           torvex_uint32 *Length, void *WorkArea) {
  file_writer *Writer = CreateMemoryWriter((torvex_int32)CompressionWriterSize(Size, true));
  if (!Writer) return false;
  torvex_uint8 Word[4] = {};
  bool OK = WriteBytes(Writer, 4, Word);
  file_compressor *Compressor = OK ? BeginFileCompression(Size, 1, Tressle2Compression, BigEndian, Writer, WorkArea) : nullptr;
  torvex_uint32 Compressed = 0;
  OK = Compressor && CompressData(Compressor, Size, Bytes);
  // The compressor is ended even after a failed CompressData, and the result keeps that failure.
  if (Compressor) OK = EndFileCompression(Compressor, &Compressed) && OK;
  StoreWord(Word, Compressed, BigEndian);
  OK = OK && SeekWriter(Writer, 0, FileSeekFromStart) == 0 && WriteBytes(Writer, 4, Word) &&
       SeekWriter(Writer, 0, FileSeekFromEnd) == 4 + Compressed && StealMemoryWriterBuffer(Writer, Buffer, Length);
  CloseFileWriter(Writer);
  return OK;
}

namespace {

// ---------------------------------------------------------------------------
// Compressing and writing the converted file

// What one converted section stores in the file.
struct stored_section {
  // Starts as a copy of the converted table entry; compression and layout then fill in its sizes,
  // type and offsets.
  torvex_file_section Entry;  // as written (host order)
  void *Data;                 // StoredSize bytes
  void *Fixups;               // the stored fix-up array (FixupBytes)
  torvex_uint32 FixupBytes;
  void *Marshalling;
  torvex_uint32 MarshallingBytes;
};

// Takes the writer's bytes, padded with zeros to a multiple of Alignment.
bool TakePaddedBuffer(file_writer *Writer, torvex_uint32 Alignment, void **Buffer, torvex_uint32 *Size) {
  static torvex_uint8 const Zero[4] = {};
  bool OK = true;
  while (OK && GetWriterPosition(Writer) % Alignment != 0) OK = WriteBytes(Writer, 1, Zero);
  return OK && StealMemoryWriterBuffer(Writer, Buffer, Size);
}

// One section image compressed as its table entry asks: one stream for
// Tressle2, the three parts in order for the other types.
bool CompressConvertedSection(torvex_uint8 const *Image, torvex_file_section *Entry, bool BigEndian,
                              torvex_uint32 FileAlignment, void *WorkArea, void **Stored, torvex_uint8 const *Stop) {
  torvex_uint32 Type = Entry->CompressionType;
  // The stream covers the image rounded up to the file alignment: ExpandedSize 40 with alignment
  // 16 compresses 48 bytes.
  torvex_uint32 Size = (torvex_uint32)AlignFileOffset(Entry->ExpandedSize, FileAlignment);
  file_writer *Writer = CreateMemoryWriter((torvex_int32)CompressionWriterSize(Size, Type != NoCompression));
  if (!Writer) return false;
  // Part boundaries come from the flattened starts of the 16-bit and 8-bit parts, with the padded
  // size as the end of the last part.
  torvex_uint32 Cuts[4] = {0, Entry->Start16, Entry->Start8, Size};
  torvex_uint32 Parts = Type == Tressle2Compression ? 1 : 3;
  // Tressle2 compresses everything as one part, from 0 to Size.
  if (Parts == 1) Cuts[1] = Size;
  file_compressor *Compressor = BeginFileCompression(Size, Parts, Type, BigEndian, Writer, WorkArea);
  SetFileCompressionStop(Compressor, Stop);
  bool OK = Compressor != nullptr;
  for (torvex_uint32 Part = 0; OK && Part < Parts; ++Part)
    OK = CompressData(Compressor, Cuts[Part + 1] - Cuts[Part], Image + Cuts[Part]);
  torvex_uint32 StoredSize = 0;
  // A Pelko1 stream that would not be smaller is stored as it is, type 0.
  if (Compressor) OK = EndFileCompression(Compressor, &StoredSize, &Entry->CompressionType) && OK;
  OK = OK && TakePaddedBuffer(Writer, FileAlignment, Stored, &StoredSize);
  CloseFileWriter(Writer);
  // The padded size is kept, so the table tells readers how many bytes the stream holds.
  Entry->ExpandedSize = Size;
  Entry->StoredSize = OK ? StoredSize : 0;
  return OK;
}

// The section's image padded to the file alignment, compressed into
// Stored->Data.
bool CompressConvertedImage(torvex_file const *File, torvex_int32 Section, stored_section *Stored,
                            torvex_uint32 FileAlignment, void *WorkArea, torvex_uint8 const *Stop) {
  torvex_file_section *Entry = &Stored->Entry;
  // A section with no data stores nothing and is never compressed.
  if (Entry->ExpandedSize == 0) {
    Entry->StoredSize = 0;
    return true;
  }
  // The flattened image has 16 zero bytes beyond its end; padding up to a
  // larger file alignment needs a longer copy.
  torvex_uint8 const *Image = (torvex_uint8 const *)File->SectionData[Section];
  torvex_uint64 Padded = AlignFileOffset(Entry->ExpandedSize, FileAlignment);
  torvex_uint8 *Copy = nullptr;
  // The 16 zero bytes beyond the image cover small paddings: ExpandedSize 40 with alignment 16
  // needs 48 and reads in place, while alignment 64 needs 64 > 56 and goes through a zeroed copy.
  if (Padded > (torvex_uint64)Entry->ExpandedSize + 16) {
    Copy = (torvex_uint8 *)TorvexAllocate(4, Padded);
    if (!Copy) return false;
    memset(Copy, 0, (size_t)Padded);
    memcpy(Copy, Image, Entry->ExpandedSize);
    Image = Copy;
  }
  bool OK =
      CompressConvertedSection(Image, Entry, File->ByteReversed != 0, FileAlignment, WorkArea, &Stored->Data, Stop);
  TorvexDeallocate(Copy);
  return OK;
}

// Count records of RecordSize bytes as stored: in the file's byte order, and
// compressed for a Tressle2 section.
template <class record, class store>
bool StoreRecordArray(record const *Records, torvex_uint32 Count, torvex_uint32 RecordSize, bool BigEndian,
                      bool Compressed, store StoreRecord, void *WorkArea, void **Array, torvex_uint32 *Length) {
  *Array = nullptr;
  *Length = 0;
  // With no records the array is null and its length 0.
  if (Count == 0) return true;
  torvex_uint64 Size = (torvex_uint64)Count * RecordSize;
  torvex_uint8 *Bytes = (torvex_uint8 *)TorvexAllocate(4, Size);
  if (!Bytes) return false;
  // Each record is encoded into the file's byte order at i * RecordSize.
  for (torvex_uint32 i = 0; i < Count; ++i) StoreRecord(Records[i], BigEndian, Bytes + (torvex_uint64)i * RecordSize);
  if (!Compressed) {
    *Array = Bytes;
    *Length = (torvex_uint32)Size;
    return true;
  }
  // The encoded bytes are freed either way; only the compressed buffer is handed out.
  bool OK = CompressArrayToMemory(Bytes, (torvex_uint32)Size, BigEndian, Array, Length, WorkArea);
  TorvexDeallocate(Bytes);
  return OK;
}

bool StoreSectionArrays(stored_section *Stored, torvex_pointer_fixup const *Fixups,
                        torvex_mixed_marshalling_entry const *Marshalling, bool BigEndian, void *WorkArea) {
  // Reads the compression type as left by the image's compression, which can have changed it.
  bool Compressed = Stored->Entry.CompressionType == Tressle2Compression;
  return StoreRecordArray(Fixups, Stored->Entry.FixupCount, TorvexPointerFixupSize, BigEndian, Compressed,
                          StorePointerFixup, WorkArea, &Stored->Fixups, &Stored->FixupBytes) &&
         StoreRecordArray(Marshalling, Stored->Entry.MarshallingCount, TorvexMixedMarshallingEntrySize, BigEndian,
                          Compressed, StoreMixedMarshallingEntry, WorkArea, &Stored->Marshalling,
                          &Stored->MarshallingBytes);
}

// Data offsets, then the arrays' offsets, as the layout of the container
// has them. False when the file would need offsets beyond 32 bits.
bool LayOutStoredSections(stored_section *Stored, torvex_int32 Count, torvex_uint32 Alignment) {
  // Data blocks follow the table, then each section's fix-up array and marshalling array, each
  // start aligned. WriteStoredSections writes in the same order with the same padding, so these
  // offsets match where the bytes land.
  torvex_uint64 At = AlignFileOffset(TorvexSectionTableFileOffset + (torvex_uint64)TorvexFileSectionSize * Count, Alignment);
  for (torvex_int32 s = 0; s < Count; ++s) {
    Stored[s].Entry.DataOffset = (torvex_uint32)At;
    At = AlignFileOffset(At + Stored[s].Entry.StoredSize, Alignment);
  }
  // Stops as soon as an offset no longer fits in 32 bits; the check below then fails.
  for (torvex_int32 s = 0; s < Count && At <= 0xFFFFFFFFu; ++s) {
    Stored[s].Entry.FixupOffset = (torvex_uint32)At;
    At = AlignFileOffset(At + Stored[s].FixupBytes, Alignment);
    Stored[s].Entry.MarshallingOffset = (torvex_uint32)At;
    At = AlignFileOffset(At + Stored[s].MarshallingBytes, Alignment);
  }
  return At <= 0xFFFFFFFFu;
}

bool PadWriter(file_writer *Writer, torvex_uint32 Base, torvex_uint32 Alignment) {
  static torvex_uint8 const Zero[4] = {};
  bool OK = true;
  while (OK && (GetWriterPosition(Writer) - Base) % Alignment != 0) OK = WriteBytes(Writer, 1, Zero);
  return OK;
}

bool WriteBlock(file_writer *Writer, torvex_uint32 Base, torvex_uint32 Alignment, torvex_uint32 Size, void const *Data) {
  // Zero-size blocks still pad, matching the AlignFileOffset step LayOutStoredSections takes for
  // them.
  return PadWriter(Writer, Base, Alignment) && (Size == 0 || WriteBytes(Writer, Size, Data));
}

bool WriteStoredSections(file_writer *Writer, torvex_uint32 Base, stored_section const *Stored, torvex_int32 Count,
                         torvex_uint32 Alignment, bool BigEndian) {
  bool OK = true;
  for (torvex_int32 s = 0; OK && s < Count; ++s) {
    torvex_uint8 Bytes[TorvexFileSectionSize];
    // Entries are written back to back, each in the file's byte order.
    StoreFileSection(Stored[s].Entry, BigEndian, Bytes);
    OK = WriteBytes(Writer, TorvexFileSectionSize, Bytes);
  }
  for (torvex_int32 s = 0; OK && s < Count; ++s)
    OK = WriteBlock(Writer, Base, Alignment, Stored[s].Entry.StoredSize, Stored[s].Data);
  for (torvex_int32 s = 0; OK && s < Count; ++s)
    OK = WriteBlock(Writer, Base, Alignment, Stored[s].FixupBytes, Stored[s].Fixups) &&
         WriteBlock(Writer, Base, Alignment, Stored[s].MarshallingBytes, Stored[s].Marshalling);
  return OK;
}

// The container: the table and everything after it under the CRC, then the
// magic block and header over the 104 bytes left at the start.
bool WriteConvertedFile(file_writer *Writer, torvex_file const *File, stored_section const *Stored,
                        torvex_magic_value const &Magic, torvex_uint32 Alignment) {
  bool BigEndian = File->ByteReversed != 0;
  torvex_uint32 Base = GetWriterPosition(Writer);
  // Skips the space of the magic block and header, which are written last once the CRC and total
  // size are known.
  if (SeekWriter(Writer, TorvexSectionTableFileOffset, FileSeekFromCurrent) != Base + TorvexSectionTableFileOffset)
    return false;
  BeginCRC(Writer);
  bool OK = WriteStoredSections(Writer, Base, Stored, File->SectionCount, Alignment, BigEndian);
  torvex_file_header Header = *File->Header;
  Header.CRC = EndCRC(Writer);
  // TotalSize is measured from the container's start, not the writer's.
  Header.TotalSize = GetWriterPosition(Writer) - Base;
  Header.SectionTableOffset = TorvexSectionTableOffset;
  torvex_file_magic_block Block = {};
  Block.Magic = Magic;
  // The header size covers the magic block, the header and the section table.
  Block.HeaderSize = TorvexSectionTableFileOffset + TorvexFileSectionSize * (torvex_uint32)File->SectionCount;
  torvex_uint8 Bytes[TorvexMagicBlockSize + TorvexFileHeaderSize];
  StoreMagicBlock(Block, BigEndian, Bytes);
  StoreFileHeader(Header, BigEndian, Bytes + TorvexMagicBlockSize);
  OK = OK && SeekWriter(Writer, (torvex_int32)Base, FileSeekFromStart) == Base && WriteBytes(Writer, sizeof(Bytes), Bytes);
  // Any failed write in the writer's history fails the whole file.
  return OK && !WriterFailed(Writer);
}

// Everything PlatformConvertReaderToWriter holds while it works.
struct conversion_run {
  torvex_file *File;
  // Arrays owned by the run and freed by FreeConversionRun; after conversion they hold the new
  // records.
  torvex_pointer_fixup *Fixups[TorvexStandardSectionCount];
  torvex_mixed_marshalling_entry *Marshalling[TorvexStandardSectionCount];
  // Indexed like the file's sections; each lane writes only the entries of the sections assigned
  // to it.
  stored_section Stored[TorvexStandardSectionCount];
  torvex_uint8 const *Stop;  // see PlatformConvertReaderToWriter; may be null
};

// The sections are independent: each one's image and record arrays are
// stored by one lane, and the lanes run side by side. A lane compresses its
// sections one after another in one Tressle work area, so each stream after
// the first finds its tables' memory already touched. Every section writes
// only its own stored_section, so the file does not depend on the lanes.
struct packing_lane {
  // Indexes into the run's sections, largest first, as AssignLanes handed them out.
  torvex_int32 Sections[TorvexStandardSectionCount];
  torvex_int32 SectionCount;
  torvex_uint64 Work;  // expanded bytes given to the lane so far
  bool OK;
};

struct packing {
  conversion_run *Run;
  torvex_uint32 FileAlignment;
  packing_lane Lanes[TorvexStandardSectionCount];
};

// Both Tressle types need a work area; other compression types get null.
bool StoresTressleStreams(stored_section const *Stored) {
  torvex_uint32 Type = Stored->Entry.CompressionType;
  return Type == TressleCompression || Type == Tressle2Compression;
}

bool PackSection(packing const *Packing, torvex_int32 Section, void *WorkArea) {
  conversion_run *Run = Packing->Run;
  stored_section *Stored = &Run->Stored[Section];
  // The image is compressed first, since that can change the type that StoreSectionArrays reads.
  return CompressConvertedImage(Run->File, Section, Stored, Packing->FileAlignment, WorkArea, Run->Stop) &&
         StoreSectionArrays(Stored, Run->Fixups[Section], Run->Marshalling[Section], Run->File->ByteReversed != 0,
                            WorkArea);
}

// A lane stops at its first failure; the others finish what they hold.
void PackLane(packing *Packing, torvex_int32 Lane) {
  packing_lane *Own = &Packing->Lanes[Lane];
  bool Tressle = false;
  torvex_uint64 Largest = 0;
  for (torvex_int32 i = 0; i < Own->SectionCount; ++i) {
    stored_section const *Stored = &Packing->Run->Stored[Own->Sections[i]];
    // Empty sections are never compressed, so they alone never call for a work area.
    Tressle = Tressle || (Stored->Entry.ExpandedSize > 0 && StoresTressleStreams(Stored));
    if (Stored->Entry.ExpandedSize > Largest) Largest = Stored->Entry.ExpandedSize;
  }
  // One work area sized for the lane's largest section serves each of its sections in turn.
  void *WorkArea = Tressle ? AllocateTressleWorkArea(Largest) : nullptr;
  // A failed work area fails the lane before any section is packed.
  Own->OK = !Tressle || WorkArea;
  for (torvex_int32 i = 0; Own->OK && i < Own->SectionCount; ++i) Own->OK = PackSection(Packing, Own->Sections[i], WorkArea);
  TorvexDeallocate(WorkArea);
}

// Sections largest first, each to the lane with the least work so far.
torvex_int32 AssignLanes(conversion_run const *Run, torvex_int32 SectionCount, torvex_int32 LaneLimit,
                         packing_lane *Lanes) {
  torvex_int32 Order[TorvexStandardSectionCount];
  for (torvex_int32 s = 0; s < SectionCount; ++s) {
    torvex_int32 At = s;
    // Insertion sort, largest first; the strict comparison keeps equal sizes in index order.
    for (; At > 0 && Run->Stored[Order[At - 1]].Entry.ExpandedSize < Run->Stored[s].Entry.ExpandedSize; --At)
      Order[At] = Order[At - 1];
    Order[At] = s;
  }
  // One lane per section that holds data at most; sections without data
  // store nothing and cost nothing.
  torvex_int32 Busy = 0;
  for (torvex_int32 s = 0; s < SectionCount; ++s) Busy += Run->Stored[s].Entry.ExpandedSize > 0;
  torvex_int32 LaneCount = LaneLimit < Busy ? LaneLimit : Busy;
  // Always at least one lane, even when no section holds data or the thread count is 0 or less.
  if (LaneCount < 1) LaneCount = 1;
  for (torvex_int32 Lane = 0; Lane < LaneCount; ++Lane) Lanes[Lane] = {{}, 0, 0, true};
  // Greedy assignment, with ties going to the lowest lane. Sizes 50, 30, 20, 10 on two lanes: 50
  // to lane 0, 30 and then 20 to lane 1, 10 to lane 0, giving work of 60 and 50.
  for (torvex_int32 i = 0; i < SectionCount; ++i) {
    torvex_int32 Least = 0;
    for (torvex_int32 Lane = 1; Lane < LaneCount; ++Lane)
      if (Lanes[Lane].Work < Lanes[Least].Work) Least = Lane;
    packing_lane *Lane = &Lanes[Least];
    Lane->Sections[Lane->SectionCount++] = Order[i];
    Lane->Work += Run->Stored[Order[i]].Entry.ExpandedSize;
  }
  return LaneCount;
}

// Compresses every section and stores its record arrays, on up to Threads
// threads.
bool PackSections(conversion_run *Run, torvex_uint32 FileAlignment, torvex_int32 Threads) {
  torvex_int32 SectionCount = Run->File->SectionCount;
  if (SectionCount < 1) return true;
  packing Packing;
  Packing.Run = Run;
  Packing.FileAlignment = FileAlignment;
  torvex_int32 LaneCount = AssignLanes(Run, SectionCount, Threads, Packing.Lanes);
  // Lanes only read the shared run and write their own lane and stored sections, so they need no
  // locking; the call returns when every lane is done.
  RunSideBySide(LaneCount, LaneCount, [&](torvex_int32 Lane) { PackLane(&Packing, Lane); });
  for (torvex_int32 Lane = 0; Lane < LaneCount; ++Lane)
    if (!Packing.Lanes[Lane].OK) return false;
  return true;
}

void FreeConversionRun(conversion_run *Run) {
  // Walks every slot, not only the file's sections, since unused slots stay zero from the run's
  // initialization.
  for (torvex_int32 s = 0; s < (torvex_int32)TorvexStandardSectionCount; ++s) {
    TorvexDeallocate(Run->Fixups[s]);
    TorvexDeallocate(Run->Marshalling[s]);
    TorvexDeallocate(Run->Stored[s].Data);
    TorvexDeallocate(Run->Stored[s].Fixups);
    TorvexDeallocate(Run->Stored[s].Marshalling);
  }
  FreeFile(Run->File);
}

bool LoadWholeFile(file_reader *Reader, conversion_run *Run) {
  torvex_file *File = Run->File;
  bool Reversed = File->ByteReversed != 0;
  for (torvex_int32 s = 0; s < File->SectionCount; ++s) {
    torvex_file_section const *Entry = &GetFileSectionTable(File->Header)[s];
    // The section's data and both of its record arrays are loaded into the run, with arrays read
    // in the file's byte order.
    if (!ReadFileSection(Reader, File, s) || !ReadPointerFixupArray(Reader, Entry, Reversed, &Run->Fixups[s]) ||
        !ReadMarshallingArray(Reader, Entry, Reversed, &Run->Marshalling[s])) {
      TorvexLog(ErrorLog, FileReadingLogOrigin, "PlatformConvertReaderToWriter: unable to load section %d", s);
      return false;
    }
  }
  return true;
}

// Whether another thread gave the file up (conversion_run::Stop): the
// passes below look between them, as only compression looks inside one.
bool IsRunGivenUp(conversion_run const *Run) { return Run->Stop && __atomic_load_n(Run->Stop, __ATOMIC_ACQUIRE); }

bool ConvertRun(file_reader *Source, file_writer *Dest, torvex_file_magic_block const *TargetMagic,
                bool ExcludeTypeTree, torvex_uint32 FileAlignment, torvex_int32 SectionCount,
                torvex_uint32 const *CompressionTypes, torvex_int32 Threads, conversion_run *Run) {
  // Reads the header and table only; LoadWholeFile loads the sections afterwards.
  Run->File = ReadPartialFileFromReader(Source);
  if (!Run->File) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "PlatformConvertReaderToWriter: ReadPartialFileFromReader failed");
    return false;
  }
  torvex_file *File = Run->File;
  torvex_uint32 SourceBits = 0, TargetBits = 0;
  bool SourceLittle = true, TargetLittle = true;
  if (!GetMagicValueProperties(File->Magic->Magic, &SourceBits, &SourceLittle) ||
      !GetMagicValueProperties(TargetMagic->Magic, &TargetBits, &TargetLittle)) {
    TorvexLog(ErrorLog, FileReadingLogOrigin, "PlatformConvertReaderToWriter: failed to obtain good platform information");
    return false;
  }
  // The source's magic was made canonical when read, so the platforms are
  // compared rather than the magic words.
  if (SourceBits == TargetBits && SourceLittle == TargetLittle)
    TorvexLog(WarningLog, FileReadingLogOrigin, "PlatformConvertReaderToWriter called when Source and Dest Magic values match.");
  // Checks for giving up between steps, while only the compressor checks inside a step.
  if (!LoadWholeFile(Source, Run) || IsRunGivenUp(Run)) return false;
  torvex_file_section *Table = GetFileSectionTable(File->Header);
  // A null CompressionTypes keeps each section's own type; otherwise only the first SectionCount
  // sections, and no more than the file has, take the type given for them.
  for (torvex_int32 s = 0; CompressionTypes && s < SectionCount && s < File->SectionCount; ++s)
    Table[s].CompressionType = CompressionTypes[s];
  if (!ConvertFilePlatform(SourceBits, SourceLittle, TargetBits, TargetLittle, ExcludeTypeTree, File, Run->Fixups,
                           Run->Marshalling) ||
      IsRunGivenUp(Run))
    return false;
  // Each stored entry starts from the converted table, so compression and layout work on copies
  // and the file's table stays as converted.
  for (torvex_int32 s = 0; s < File->SectionCount; ++s) Run->Stored[s].Entry = Table[s];
  if (!PackSections(Run, FileAlignment, Threads) || IsRunGivenUp(Run)) return false;
  // Offsets are laid out only after every section is packed, since they depend on the stored
  // sizes.
  if (!LayOutStoredSections(Run->Stored, File->SectionCount, FileAlignment)) {
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to write the file: it would be larger than 4 GB");
    return false;
  }
  return WriteConvertedFile(Dest, File, Run->Stored, TargetMagic->Magic, FileAlignment);
}

}  // namespace

bool PlatformConvertReaderToWriter(file_reader *Source, file_writer *Dest, torvex_file_magic_block const *TargetMagic,
                                   bool ExcludeTypeTree, torvex_uint32 FileAlignment, torvex_int32 SectionCount,
                                   torvex_uint32 const *CompressionTypes, torvex_int32 Threads,
                                   torvex_uint8 const *Stop) {
  // The alignment must be a power of two of at least 4.
  CheckParameter(Source && Dest && TargetMagic && FileAlignment >= 4 && (FileAlignment & (FileAlignment - 1)) == 0,
                 FileReadingLogOrigin, false);
  // Zero-initialized, so FreeConversionRun can run after a failure at any step.
  conversion_run Run = {};
  Run.Stop = Stop;
  bool Converted = ConvertRun(Source, Dest, TargetMagic, ExcludeTypeTree, FileAlignment, SectionCount,
                              CompressionTypes, Threads, &Run);
  FreeConversionRun(&Run);
  return Converted;
}
