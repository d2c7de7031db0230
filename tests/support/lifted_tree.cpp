/*
 * Reads the loaded sections of a file of any pointer width and byte order and rebuilds its data
 * tree as native objects held in a lifted_tree. LiftTree first indexes every pointer fix-up by its
 * slot, swaps the marshalled objects in place when the file is byte-reversed, then lifts the root
 * type and the root object. The lifter resolves a slot only through that fix-up index, reads file
 * records with the file's pointer size and writes native records with 8-byte pointers. Types and
 * objects are memoised by file address, so shared or cyclic data becomes one shared native copy.
 */
#include "lifted_tree.h"

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "torvex_file_reading.h"

// Owns every native block in Blocks; RootType and RootObject point into those blocks, so both are
// freed with the tree.
struct lifted_tree {
  torvex_data_type_definition const *RootType = nullptr;
  void *RootObject = nullptr;
  std::vector<std::unique_ptr<torvex_uint8[]>> Blocks;
};

namespace {

// The only exception LiftTree catches; its text becomes the reported error.
struct lift_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Packs a reference into one map key with the section in the high 32 bits: section 2, offset 16
// gives 0x0000000200000010.
torvex_uint64 Key(torvex_section_reference Reference) {
  return ((torvex_uint64)Reference.Section << 32) | Reference.Offset;
}

struct lifter {
  torvex_file *File;
  bool Pointers64;
  // PointerSize is the width of each file pointer slot; RecordSize is the stride between the
  // file's member records.
  torvex_uint32 PointerSize, RecordSize;
  std::map<torvex_uint64, torvex_section_reference> Fixups;  // slot -> target
  // Both maps are keyed by file address, and an entry is added before its contents are lifted, so
  // a cycle gets back the entry in progress instead of recursing forever.
  std::map<torvex_uint64, torvex_data_type_definition *> Types;
  std::map<torvex_uint64, torvex_uint8 *> Objects;
  lifted_tree *Tree;

  // Throws unless Size bytes from At fit inside the section's expanded size; the offset is widened
  // to 64 bits first so the sum cannot wrap.
  torvex_uint8 *Bytes(torvex_section_reference At, torvex_uint64 Size) {
    if (At.Section >= (torvex_uint32)File->SectionCount) throw lift_failure("a reference names a missing section");
    torvex_file_section const &Entry = GetFileSectionTable(File->Header)[At.Section];
    if ((torvex_uint64)At.Offset + Size > Entry.ExpandedSize)
      throw lift_failure("a reference lies outside section " + std::to_string(At.Section));
    static torvex_uint8 Nothing[8];
    torvex_uint8 *Data = (torvex_uint8 *)File->SectionData[At.Section];
    return Data ? Data + At.Offset : Nothing;
  }
  // Reads four bytes without alignment, in host order.
  torvex_uint32 Word(torvex_section_reference At) {
    torvex_uint32 Value;
    memcpy(&Value, Bytes(At, 4), 4);
    return Value;
  }
  // The result is cut to 32 bits, the width of a file offset.
  static torvex_section_reference Offset(torvex_section_reference At, torvex_uint64 Delta) {
    return {At.Section, (torvex_uint32)(At.Offset + Delta)};
  }
  // A slot counts as a pointer only if a fix-up names it; the slot's own bytes are never read.
  bool Target(torvex_section_reference Slot, torvex_section_reference *To) {
    auto Found = Fixups.find(Key(Slot));
    if (Found == Fixups.end()) return false;
    *To = Found->second;
    return true;
  }
  // Zero-initialised and at least one byte long, so pointers and counts that are never written
  // stay null or zero.
  torvex_uint8 *Block(torvex_uint64 Size) {
    Tree->Blocks.emplace_back(new torvex_uint8[Size ? Size : 1]());
    return Tree->Blocks.back().get();
  }

  // The member records at At, in the file's layout, as native records.
  torvex_data_type_definition *Type(torvex_section_reference At) {
    auto Found = Types.find(Key(At));
    if (Found != Types.end()) return Found->second;
    // Counts records up to the first whose kind word is EndMember; Word bounds-checks each step.
    torvex_uint32 Count = 0;
    while (Word(Offset(At, (torvex_uint64)Count * RecordSize)) != EndMember) ++Count;
    // One zeroed record more than Count, following the filled ones.
    auto *Records = (torvex_data_type_definition *)Block(sizeof(torvex_data_type_definition) * (Count + 1));
    // Registered before any member is read, so a type that refers to itself gets this same array
    // back.
    Types[Key(At)] = Records;
    for (torvex_uint32 i = 0; i < Count; ++i) {
      torvex_section_reference Record = Offset(At, (torvex_uint64)i * RecordSize);
      Records[i].Type = Word(Record);
      // File record layout: kind at 0, name slot at 4, reference-type slot at 4 + PointerSize,
      // array width at 4 + 2 * PointerSize; with 4-byte pointers the width is at 12.
      Records[i].ArrayWidth = (torvex_int32)Word(Offset(Record, 4 + 2 * PointerSize));
      if (Records[i].Type >= MemberTypeCount) throw lift_failure("a member of unknown kind");
      Records[i].Name = Text(Offset(Record, 4));
      torvex_section_reference Referenced;
      // A reference-type slot with no fix-up leaves ReferenceType null.
      if (Target(Offset(Record, 4 + PointerSize), &Referenced)) Records[i].ReferenceType = Type(Referenced);
    }
    return Records;
  }

  // Null when the slot has no fix-up; otherwise the text must reach a zero byte before its section
  // ends.
  char const *Text(torvex_section_reference Slot) {
    torvex_section_reference At;
    if (!Target(Slot, &At)) return nullptr;
    torvex_file_section const &Entry = GetFileSectionTable(File->Header)[At.Section];
    char const *Start = (char const *)Bytes(At, 0);
    if (!memchr(Start, 0, Entry.ExpandedSize - At.Offset)) throw lift_failure("a text runs past its section");
    return Start;
  }

  torvex_uint8 *Array(torvex_section_reference At, torvex_data_type_definition const *Type, torvex_int32 Count) {
    // Memoised by address alone: a second reference to the same place gets the first lift,
    // whatever type or count it names.
    auto Found = Objects.find(Key(At));
    if (Found != Objects.end()) return Found->second;
    if (Count < 0) throw lift_failure("a negative count");
    // The file and native strides differ whenever the file uses 4-byte pointers.
    torvex_uint64 FileSize = (torvex_uint64)GetObjectSizeOnPlatform(Type, Pointers64);
    torvex_uint64 NativeSize = (torvex_uint64)GetObjectSizeOnPlatform(Type, true);
    // Bounds-checks the whole array before anything is allocated.
    Bytes(At, FileSize * Count);
    torvex_uint8 *Native = Block(NativeSize * Count);
    Objects[Key(At)] = Native;
    for (torvex_int32 i = 0; i < Count; ++i) Members(Type, Offset(At, i * FileSize), Native + i * NativeSize);
    return Native;
  }

  // memcpy allows unaligned slots such as the pointer at +4 of a counted reference.
  void StorePointer(torvex_uint8 *To, void const *Pointer) { memcpy(To, &Pointer, sizeof(Pointer)); }

  void Members(torvex_data_type_definition const *Type, torvex_section_reference From, torvex_uint8 *To) {
    for (; Type && Type->Type != EndMember; ++Type) {
      Member(Type, From, To);
      // File and native cursors advance separately, each by the member's size on its own platform.
      From = Offset(From, GetMemberTypeSizeOnPlatform(*Type, Pointers64));
      To += GetMemberTypeSizeOnPlatform(*Type, true);
    }
  }

  void Member(torvex_data_type_definition const *Member, torvex_section_reference From, torvex_uint8 *To) {
    torvex_section_reference At;
    torvex_data_type_definition const *Referenced = Member->ReferenceType;
    switch (Member->Type) {
      // An ArrayWidth of 0 counts as a single inline copy.
      case InlineMember: {
        torvex_int64 FileUnit = GetObjectSizeOnPlatform(Referenced, Pointers64);
        torvex_int64 NativeUnit = GetObjectSizeOnPlatform(Referenced, true);
        for (torvex_int32 i = 0, Width = Member->ArrayWidth ? Member->ArrayWidth : 1; i < Width; ++i)
          Members(Referenced, Offset(From, i * FileUnit), To + i * NativeUnit);
        return;
      }
      case ReferenceMember:
        if (Target(From, &At)) StorePointer(To, Array(At, Referenced, 1));
        return;
      case ReferenceToArrayMember:
      case ArrayOfReferencesMember: {
        // Native counted references hold a 4-byte count and then an 8-byte pointer at +4; the
        // count is kept even when the pointer slot has no fix-up.
        torvex_int32 Count = (torvex_int32)Word(From);
        memcpy(To, &Count, 4);
        if (!Target(Offset(From, 4), &At)) return;
        StorePointer(To + 4, Member->Type == ReferenceToArrayMember ? Array(At, Referenced, Count)
                                                                     : PointerArray(At, Referenced, Count));
        return;
      }
      // Native variant: type pointer at 0 and object pointer at 8; the file slots sit at 0 and at
      // PointerSize.
      case VariantReferenceMember: {
        if (!Target(From, &At)) return;
        torvex_data_type_definition const *Variant = Type(At);
        StorePointer(To, Variant);
        if (Target(Offset(From, PointerSize), &At)) StorePointer(To + 8, Array(At, Variant, 1));
        return;
      }
      case ReferenceToVariantArrayMember: {
        // File layout: type slot at 0, count at PointerSize, items slot at PointerSize + 4. Native
        // layout: type at 0, count at 8, items at 12.
        torvex_int32 Count = (torvex_int32)Word(Offset(From, PointerSize));
        memcpy(To + 8, &Count, 4);
        if (!Target(From, &At)) return;
        torvex_data_type_definition const *Variant = Type(At);
        StorePointer(To, Variant);
        if (Target(Offset(From, PointerSize + 4), &At)) StorePointer(To + 12, Array(At, Variant, Count));
        return;
      }
      case StringMember:
        StorePointer(To, Text(From));
        return;
      default:
        // Scalar kinds from TransformMember to Real16Member are copied byte for byte; any other
        // kind stays zeroed.
        if (Member->Type >= TransformMember && Member->Type <= Real16Member)
          memcpy(To, Bytes(From, GetMemberTypeSizeOnPlatform(*Member, true)), (size_t)GetMemberTypeSizeOnPlatform(*Member, true));
        return;
    }
  }

  torvex_uint8 *PointerArray(torvex_section_reference At, torvex_data_type_definition const *Type, torvex_int32 Count) {
    auto Found = Objects.find(Key(At));
    if (Found != Objects.end()) return Found->second;
    if (Count < 0) throw lift_failure("a negative count");
    Bytes(At, (torvex_uint64)Count * PointerSize);
    // Native entries are 8 bytes each; an entry whose file slot has no fix-up stays null.
    torvex_uint8 *Native = Block(8 * (torvex_uint64)Count);
    Objects[Key(At)] = Native;
    for (torvex_int32 i = 0; i < Count; ++i) {
      torvex_section_reference Element;
      if (Target(Offset(At, (torvex_uint64)i * PointerSize), &Element)) StorePointer(Native + 8 * i, Array(Element, Type, 1));
    }
    return Native;
  }

  // A big-endian runtime swaps each marshalled object by its type: 16-bit
  // members as 16-bit units, 32-bit members and counts as 32-bit units.
  void SwapObject(torvex_data_type_definition const *Type, torvex_section_reference At) {
    for (; Type->Type != EndMember; ++Type) {
      torvex_uint64 Size = GetMemberTypeSizeOnPlatform(*Type, Pointers64);
      // Unit is the marshalling size from MemberTypeTable, or 0 for a kind outside it.
      torvex_uint32 Unit = Type->Type < MemberTypeCount ? MemberTypeTable[Type->Type].Marshalling : 0;
      if (Type->Type == InlineMember) {
        torvex_int64 FileUnit = GetObjectSizeOnPlatform(Type->ReferenceType, Pointers64);
        for (torvex_int32 i = 0, Width = Type->ArrayWidth ? Type->ArrayWidth : 1; i < Width && Type->ReferenceType; ++i)
          SwapObject(Type->ReferenceType, Offset(At, i * FileUnit));
      } else if (Type->Type == ReferenceToArrayMember || Type->Type == ArrayOfReferencesMember) {
        // Only the 4-byte count is swapped, because pointer slots are resolved through fix-ups and
        // never read.
        SwapUnits(Bytes(At, 4), 4, 4);
      } else if (Type->Type == ReferenceToVariantArrayMember) {
        SwapUnits(Bytes(Offset(At, PointerSize), 4), 4, 4);
      } else if (Type->Type >= TransformMember && Type->Type <= Real16Member && Unit > 1) {
        // A member whose unit is 2 swaps as 16-bit halves, so a 4-byte member of that kind becomes
        // two swapped pairs.
        SwapUnits(Bytes(At, Size), Size, Unit);
      }
      At = Offset(At, Size);
    }
  }
  // Reverses each whole Unit-byte group: Size 8 with Unit 4 turns bytes 0123 4567 into 3210 7654.
  // Bytes past the last whole group are left alone.
  static void SwapUnits(torvex_uint8 *Data, torvex_uint64 Size, torvex_uint32 Unit) {
    for (torvex_uint64 i = 0; i + Unit <= Size; i += Unit)
      for (torvex_uint32 b = 0; b < Unit / 2; ++b) std::swap(Data[i + b], Data[i + Unit - 1 - b]);
  }
};

}  // namespace

lifted_tree *LiftTree(torvex_file *File, torvex_pointer_fixup *const *Fixups,
                      torvex_mixed_marshalling_entry *const *Marshalling, std::string *Error) {
  std::unique_ptr<lifted_tree> Tree(new lifted_tree);
  // Starts at 64 before the magic value is queried.
  torvex_uint32 PointerBits = 64;
  GetMagicValueProperties(File->Magic->Magic, &PointerBits, nullptr);
  // Either 8-byte pointers with 44-byte member records, or 4-byte pointers with 32-byte records.
  lifter Lifter{File, PointerBits == 64, PointerBits == 64 ? 8u : 4u, PointerBits == 64 ? 44u : 32u, {}, {}, {}, Tree.get()};
  try {
    torvex_file_section const *Table = GetFileSectionTable(File->Header);
    // Every fix-up is indexed first, since every later step resolves slots through this map; a
    // slot named twice keeps the last target.
    for (torvex_int32 s = 0; s < File->SectionCount; ++s)
      for (torvex_uint32 i = 0; i < Table[s].FixupCount; ++i)
        Lifter.Fixups[Key({(torvex_uint32)s, Fixups[s][i].FromOffset})] = Fixups[s][i].To;
    if (File->ByteReversed)
      for (torvex_int32 s = 0; s < File->SectionCount; ++s)
        for (torvex_uint32 i = 0; i < Table[s].MarshallingCount; ++i) {
          torvex_mixed_marshalling_entry const &Entry = Marshalling[s][i];
          // Each marshalling entry names a type and Count objects packed back to back from Offset,
          // stepped by that type's size in the file.
          torvex_data_type_definition const *Type = Lifter.Type(Entry.Type);
          torvex_uint64 Size = GetObjectSizeOnPlatform(Type, Lifter.Pointers64);
          for (torvex_uint32 j = 0; j < Entry.Count; ++j)
            Lifter.SwapObject(Type, {(torvex_uint32)s, (torvex_uint32)(Entry.Offset + j * Size)});
        }
    // The swap read types only; lift afresh so nothing read before the swap is kept.
    Lifter.Types.clear();
    Tree->RootType = Lifter.Type(File->Header->RootObjectType);
    // The root is lifted as a single object of the root type.
    Tree->RootObject = Lifter.Array(File->Header->RootObject, Tree->RootType, 1);
  } catch (lift_failure const &Failure) {
    // On failure the unique_ptr frees every block lifted so far.
    if (Error) *Error = Failure.what();
    return nullptr;
  }
  // The caller owns the tree and frees it with FreeLiftedTree.
  return Tree.release();
}

torvex_data_type_definition const *GetLiftedRootType(lifted_tree const *Tree) { return Tree->RootType; }
void *GetLiftedRootObject(lifted_tree const *Tree) { return Tree->RootObject; }
void FreeLiftedTree(lifted_tree *Tree) { delete Tree; }
