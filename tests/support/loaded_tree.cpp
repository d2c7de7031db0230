/*
 * Loads a .tvx file from a reader into a loaded_tree and turns any data tree into text that can be
 * compared. LoadTree reads every section together with its fix-up and marshalling arrays; a native
 * file then has its fix-ups written into the loaded bytes as real addresses, while any other file
 * goes to LiftTree and its native copies become the root. Each failure frees what was loaded
 * before reporting, so the tree is empty again. The printer walks objects by their type
 * definitions and labels each address on first sight, so shared data and cycles print as
 * back-references.
 */
#include "loaded_tree.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "lifted_tree.h"
#include "torvex_file_io.h"
#include "torvex_file_reading.h"
#include "torvex_memory.h"

namespace {

// Always returns false, so callers can return its result directly.
bool Fail(std::string *Error, std::string const &Reason) {
  if (Error) *Error = Reason;
  return false;
}

// The address a section reference names in the loaded data, or null.
void *Resolve(torvex_file const *File, torvex_section_reference Reference, torvex_uint64 Room) {
  // Null when the section is missing or Room bytes from the offset do not fit; a Room of 0 accepts
  // an offset equal to the section size.
  if (Reference.Section >= (torvex_uint32)File->SectionCount) return nullptr;
  torvex_file_section const *Entry = &GetFileSectionTable(File->Header)[Reference.Section];
  if ((torvex_uint64)Reference.Offset + Room > Entry->ExpandedSize) return nullptr;
  return (torvex_uint8 *)File->SectionData[Reference.Section] + Reference.Offset;
}

bool ApplyFixups(loaded_tree *Tree, std::string *Error) {
  torvex_file *File = Tree->File;
  for (torvex_int32 s = 0; s < File->SectionCount; ++s) {
    torvex_file_section const *Entry = &GetFileSectionTable(File->Header)[s];
    for (torvex_uint32 i = 0; i < Entry->FixupCount; ++i) {
      torvex_pointer_fixup const &Fixup = Tree->Fixups[s][i];
      // A slot needs room for a whole pointer; the target only has to lie within its section.
      void *Slot = Resolve(File, {(torvex_uint32)s, Fixup.FromOffset}, sizeof(void *));
      void *Target = Resolve(File, Fixup.To, 0);
      // Stops at the first fix-up out of range, leaving the ones before it applied.
      if (!Slot || !Target) return Fail(Error, "fix-up " + std::to_string(i) + " of section " + std::to_string(s) + " lies outside its section");
      // Overwrites the slot's file bytes with the target address, so the loaded data itself
      // becomes the linked tree.
      memcpy(Slot, &Target, sizeof(Target));
    }
  }
  return true;
}

struct printer {
  std::string Text;
  std::map<void const *, int> Labels;

  // Indents by two spaces per depth level.
  void Line(int Depth, std::string const &Content) {
    Text.append(2 * Depth, ' ');
    Text += Content;
    Text += '\n';
  }

  // "#N" for a new address (true), "-> #N" for one seen before (false).
  bool Label(void const *Address, std::string *Out) {
    auto Found = Labels.find(Address);
    if (Found != Labels.end()) {
      *Out = "-> #" + std::to_string(Found->second);
      return false;
    }
    // Ids follow first-visit order: the first address seen is #0, the next #1.
    int Id = (int)Labels.size();
    Labels[Address] = Id;
    *Out = "#" + std::to_string(Id);
    return true;
  }

  static std::string Real(double Value) {
    char Buffer[64];
    // Nine significant digits are enough to print any float so that it reads back to the same
    // value.
    snprintf(Buffer, sizeof(Buffer), "%.9g", Value);
    return Buffer;
  }

  static std::string Value(member_type Kind, torvex_uint8 const *At) {
    switch (Kind) {
      case Real32Member: { torvex_real32 V; memcpy(&V, At, 4); return Real(V); }
      case Int8Member: case BinormalInt8Member: return std::to_string((torvex_int8)At[0]);
      case UInt8Member: case NormalUInt8Member: return std::to_string(At[0]);
      case Int16Member: case BinormalInt16Member: { torvex_int16 V; memcpy(&V, At, 2); return std::to_string(V); }
      // Real16 values print as their raw 16-bit pattern, not as a real.
      case UInt16Member: case NormalUInt16Member: case Real16Member: { torvex_uint16 V; memcpy(&V, At, 2); return std::to_string(V); }
      case Int32Member: { torvex_int32 V; memcpy(&V, At, 4); return std::to_string(V); }
      case UInt32Member: { torvex_uint32 V; memcpy(&V, At, 4); return std::to_string(V); }
      case TransformMember: {
        torvex_uint32 Flags; memcpy(&Flags, At, 4);
        std::string Out = "flags " + std::to_string(Flags);
        // A transform prints its flags word and then the 16 reals stored after it, from byte 4 on.
        for (int i = 1; i < 17; ++i) { torvex_real32 V; memcpy(&V, At + 4 * i, 4); Out += " " + Real(V); }
        return Out;
      }
      // Kinds with no case here print "?".
      default: return "?";
    }
  }

  static std::string Name(torvex_data_type_definition const *Member) {
    return Member->Name ? Member->Name : "(unnamed)";
  }

  static void *Pointer(torvex_uint8 const *At) { void *P; memcpy(&P, At, sizeof(P)); return P; }
  static torvex_int32 Int(torvex_uint8 const *At) { torvex_int32 V; memcpy(&V, At, 4); return V; }

  void TypeLines(int Depth, torvex_data_type_definition const *Type) {
    for (; Type && Type->Type != EndMember; ++Type) {
      // Kinds outside MemberTypeTable print as their number.
      std::string Kind = Type->Type < MemberTypeCount ? MemberTypeTable[Type->Type].Name : std::to_string(Type->Type);
      Line(Depth, "member " + Name(Type) + " " + Kind + " x" + std::to_string(GetMemberArrayWidth(Type)));
    }
  }

  void Object(int Depth, std::string const &Head, torvex_data_type_definition const *Type, void const *Data) {
    if (!Data) return Line(Depth, Head + "null");
    std::string Label;
    // A repeated address prints only its back-reference and is not walked again, which ends
    // cycles.
    if (!this->Label(Data, &Label)) return Line(Depth, Head + Label);
    Line(Depth, Head + Label + " {");
    Members(Depth + 1, Type, (torvex_uint8 const *)Data);
    Line(Depth, "}");
  }

  void Array(int Depth, std::string const &Head, torvex_data_type_definition const *Type, torvex_int32 Count,
             void const *Data) {
    if (!Data) return Line(Depth, Head + "[" + std::to_string(Count) + "] null");
    std::string Label;
    if (!this->Label(Data, &Label)) return Line(Depth, Head + "[" + std::to_string(Count) + "] " + Label);
    Line(Depth, Head + "[" + std::to_string(Count) + "] " + Label + " {");
    // Elements are stepped by the native total object size of Type.
    torvex_int32 Size = GetTotalObjectSize(Type);
    for (torvex_int32 i = 0; i < Count; ++i) {
      Line(Depth + 1, "[" + std::to_string(i) + "] {");
      Members(Depth + 2, Type, (torvex_uint8 const *)Data + (torvex_int64)i * Size);
      Line(Depth + 1, "}");
    }
    Line(Depth, "}");
  }

  void Members(int Depth, torvex_data_type_definition const *Type, torvex_uint8 const *Data) {
    // Beyond depth 64 the walk prints "(too deep)" and stops descending.
    if (Depth > 64) return Line(Depth, "(too deep)");
    for (; Type && Type->Type != EndMember; ++Type) {
      Member(Depth, Type, Data);
      // Steps by each member's native size, so Data must be in native layout.
      Data += GetMemberTypeSize(Type);
    }
  }

  void Member(int Depth, torvex_data_type_definition const *Member, torvex_uint8 const *At) {
    std::string Head = Name(Member) + ": ";
    switch (Member->Type) {
      case InlineMember:
        // Each inline copy prints as its own block, stepped by the member's unit size.
        for (torvex_int32 i = 0, Width = GetMemberArrayWidth(Member), Unit = GetMemberUnitSize(Member); i < Width; ++i) {
          Line(Depth, Head + "inline {");
          Members(Depth + 1, Member->ReferenceType, At + (torvex_int64)i * Unit);
          Line(Depth, "}");
        }
        return;
      case ReferenceMember: return Object(Depth, Head, Member->ReferenceType, Pointer(At));
      // Native counted reference: 4-byte count at 0, pointer at +4.
      case ReferenceToArrayMember: return Array(Depth, Head, Member->ReferenceType, Int(At), Pointer(At + 4));
      case ArrayOfReferencesMember: {
        torvex_int32 Count = Int(At);
        void **Entries = (void **)Pointer(At + 4);
        if (!Entries) return Line(Depth, Head + "[" + std::to_string(Count) + "] null");
        Line(Depth, Head + "[" + std::to_string(Count) + "] {");
        // Each entry is read with memcpy, which assumes no alignment.
        for (torvex_int32 i = 0; i < Count; ++i)
          Object(Depth + 1, "[" + std::to_string(i) + "] ", Member->ReferenceType, Pointer((torvex_uint8 const *)&Entries[i]));
        return Line(Depth, "}");
      }
      case VariantReferenceMember: {
        auto *Type = (torvex_data_type_definition const *)Pointer(At);
        if (!Type) return Line(Depth, Head + "variant null");
        Line(Depth, Head + "variant {");
        TypeLines(Depth + 1, Type);
        // The variant's type pointer is at 0 and its object pointer at 8.
        Object(Depth + 1, "object: ", Type, Pointer(At + 8));
        return Line(Depth, "}");
      }
      case ReferenceToVariantArrayMember: {
        auto *Type = (torvex_data_type_definition const *)Pointer(At);
        if (!Type) return Line(Depth, Head + "variant array null, count " + std::to_string(Int(At + 8)));
        Line(Depth, Head + "variant array {");
        TypeLines(Depth + 1, Type);
        // Variant array layout: type at 0, count at 8, items pointer at 12.
        Array(Depth + 1, "items: ", Type, Int(At + 8), Pointer(At + 12));
        return Line(Depth, "}");
      }
      case StringMember: {
        char const *Text = (char const *)Pointer(At);
        return Line(Depth, Head + (Text ? "\"" + std::string(Text) + "\"" : std::string("null")));
      }
      // Only whether the pointer is set is printed, never what it points to.
      case EmptyReferenceMember: return Line(Depth, Head + (Pointer(At) ? "set" : "null"));
      case RemovedMember: return Line(Depth, Head + "removed");
      default: {
        std::string Values;
        torvex_int32 Unit = GetMemberUnitSize(Member);
        for (torvex_int32 i = 0, Width = GetMemberArrayWidth(Member); i < Width; ++i)
          Values += (i ? " " : "") + Value(Member->Type, At + (torvex_int64)i * Unit);
        return Line(Depth, Head + Values);
      }
    }
  }
};

}  // namespace

// Resets *Tree first without freeing it, so a tree still loaded must be freed before it is passed
// in again.
bool LoadTree(file_reader *Reader, loaded_tree *Tree, std::string *Error) {
  *Tree = loaded_tree();
  Tree->File = ReadPartialFileFromReader(Reader);
  if (!Tree->File) return Fail(Error, "the header could not be read");
  torvex_file *File = Tree->File;
  // Pointer width comes from matching the magic against entry 2 of KnownMagicValues.
  bool Pointers64 = MagicValuesMatch(File->Magic->Magic, KnownMagicValues[2].Magic, nullptr);
  bool Reversed = File->ByteReversed != 0;
  torvex_file_section const *Table = GetFileSectionTable(File->Header);
  for (torvex_int32 s = 0; s < File->SectionCount; ++s) {
    // Loading stops at the first section whose data or arrays fail to read.
    if (!ReadFileSection(Reader, File, s) || !ReadPointerFixupArray(Reader, &Table[s], Reversed, &Tree->Fixups[s]) ||
        !ReadMarshallingArray(Reader, &Table[s], Reversed, &Tree->Marshalling[s])) {
      FreeLoadedTree(Tree);
      return Fail(Error, "section " + std::to_string(s) + " could not be loaded");
    }
  }
  // A reversed file or one with 4-byte pointers is never fixed up in place; only LiftTree reads
  // its bytes.
  if (Reversed || !Pointers64) {
    std::string Reason;
    Tree->Lifted = LiftTree(File, Tree->Fixups, Tree->Marshalling, &Reason);
    if (!Tree->Lifted) {
      FreeLoadedTree(Tree);
      return Fail(Error, Reason);
    }
    // RootType and RootObject point into the lifted copies, which Tree->Lifted owns.
    Tree->RootType = GetLiftedRootType(Tree->Lifted);
    Tree->RootObject = GetLiftedRootObject(Tree->Lifted);
    return true;
  }
  std::string Reason;
  if (!ApplyFixups(Tree, &Reason)) {
    FreeLoadedTree(Tree);
    return Fail(Error, Reason);
  }
  // The root type must leave room for one 44-byte member record.
  Tree->RootType = (torvex_data_type_definition const *)Resolve(File, File->Header->RootObjectType, 44);
  Tree->RootObject = Resolve(File, File->Header->RootObject, 0);
  if (!Tree->RootType || !Tree->RootObject) {
    FreeLoadedTree(Tree);
    return Fail(Error, "the root lies outside its section");
  }
  return true;
}

bool LoadTreeFromBytes(std::vector<torvex_uint8> const &Bytes, loaded_tree *Tree, std::string *Error) {
  // The byte count is cast to 32 bits for the reader.
  file_reader *Reader = CreateMemoryReader((torvex_int32)Bytes.size(), Bytes.data());
  bool Loaded = Reader && LoadTree(Reader, Tree, Error);
  // The reader is closed whether or not loading succeeded.
  if (Reader) CloseFileReader(Reader);
  return Loaded;
}

// Resets the tree after freeing, so it reads as empty and can be passed to LoadTree again.
void FreeLoadedTree(loaded_tree *Tree) {
  // Each array pointer is passed on as it stands, null for a section never read.
  for (auto &Fixups : Tree->Fixups) TorvexDeallocate(Fixups);
  for (auto &Marshalling : Tree->Marshalling) TorvexDeallocate(Marshalling);
  FreeLiftedTree(Tree->Lifted);
  FreeFile(Tree->File);
  *Tree = loaded_tree();
}

std::string PrintDataTree(torvex_data_type_definition const *Type, void const *Object) {
  printer Printer;
  // A new printer for each call, so labels restart at #0 and two trees compare by their text.
  Printer.Object(0, "root: ", Type, Object);
  return Printer.Text;
}
