/*
 * Walks a tree of runtime structures from one root object and appends each reachable object,
 * array, text and type definition to a file builder's sections, with a pointer fix-up for every
 * stored reference. Each address gets an object_write_record in ObjectHash that holds the section
 * it goes to, where it landed and the pass that wrote it, so shared or cyclic references are
 * appended once per pass and then only patched. Type definitions are shared by structure: a CRC
 * signature finds candidates in SignatureTable, CompareDataTypes decides, and TypeHash caches the
 * answer. Objects are normalised in memory before they are appended. Callers run
 * BeginFileDataTreeWriting, optional section settings, WriteDataTreeToFileBuilder, then
 * EndFileDataTreeWriting.
 */
#include "torvex_data_tree_writer.h"

#include <cstring>

#include "torvex_data_model.h"
#include "torvex_file_format.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_pointer_hash.h"
#include "torvex_string_table.h"

namespace {

// The largest block one append may carry: section offsets are u32 and the
// builder's parts must not wrap.
enum : torvex_uint64 { MaximumChunkSize = 0x7FFFFFFF };

// An address being written whose record the hash could not take: met again
// further down, it is a reference cycle that would otherwise never end.
struct unhashed_write {
  void const *Address;
  // The enclosing unhashed write; nodes live in unhashed_scope objects on the C stack, so the
  // chain follows the call nesting.
  unhashed_write const *Outer;
};

// One write of the tree.
struct tree_write {
  file_data_tree_writer *Writer;
  file_builder *Builder;
  string_table *Strings;
  // Innermost address being written whose record is not hashed; null when there is none.
  unhashed_write const *Unhashed;
  // Once set, ClaimWrite refuses every later claim and WriteObjectReferences stops walking
  // members, so nothing more is appended.
  bool Failed;
  bool Stopped;  // the builder's Stop flag was raised: Failed too, with nothing logged
};

// Marks an address as being written while it lives, when its record is not
// in the hash (see ClaimWrite).
struct unhashed_scope {
  // Node stays unlinked until ClaimWrite pushes it and sets Entered.
  explicit unhashed_scope(tree_write *Write) : Write(Write), Node{nullptr, nullptr} {}
  // Pops only what ClaimWrite pushed; scopes end in reverse order of their calls, so restoring
  // Outer keeps the chain exact.
  ~unhashed_scope() {
    if (Entered) Write->Unhashed = Node.Outer;
  }
  tree_write *Write;
  unhashed_write Node;
  bool Entered = false;
};

// A one-record definition with every field zero, written as the root type when
// ExcludeTypeTableFlag is set.
torvex_data_type_definition const EmptyRootType[1] = {};

// Loads and stores go through memcpy because member slots need not be aligned, e.g. the pointer at
// Slot + 4 of an array member.
void *LoadPointer(void const *At) {
  void *Pointer;
  memcpy(&Pointer, At, sizeof(Pointer));
  return Pointer;
}
void StorePointer(void *At, void const *Pointer) { memcpy(At, &Pointer, sizeof(Pointer)); }
torvex_int32 LoadInt32(void const *At) {
  torvex_int32 Value;
  memcpy(&Value, At, sizeof(Value));
  return Value;
}
void StoreInt32(void *At, torvex_int32 Value) { memcpy(At, &Value, sizeof(Value)); }

// Null is not empty: only a table whose first record is the terminator counts.
bool IsEmptyType(torvex_data_type_definition const *Type) { return Type && Type->Type == EndMember; }

// The kinds whose ReferenceType names the type of what they point to.
bool ReferencesTypedObjects(member_type Type) {
  return Type == ReferenceMember || Type == ReferenceToArrayMember || Type == ArrayOfReferencesMember;
}

// ORs the marshalling bits of each member; a null or empty type gives 0.
torvex_uint32 GetObjectMarshalling(torvex_data_type_definition const *Type) {
  torvex_uint32 Marshalling = 0;
  for (; Type && Type->Type != EndMember; ++Type) Marshalling |= GetMemberMarshalling(Type);
  return Marshalling;
}

// True when more than one bit is set: 0b0110 & 0b0101 = 0b0100, so mixed; 0b0100 & 0b0011 = 0, so
// uniform; 0 gives 0, so not mixed.
bool IsMixedMarshalling(torvex_uint32 Marshalling) { return (Marshalling & (Marshalling - 1)) != 0; }

// Moves within the same section and part; the delta is truncated to 32 bits.
file_location OffsetLocation(file_location Location, torvex_uint64 Delta) {
  Location.Offset += (torvex_uint32)Delta;
  return Location;
}

// ---------------------------------------------------------------------------
// Records

object_write_record *LookUpWriteRecord(file_data_tree_writer *Writer, void const *TypeKey, void const *Address,
                                       bool *Hashed) {
  *Hashed = true;
  // Address 0 yields NullRecord, whose ObjectSection is DefaultTypeSection; this ends the
  // recursion below when TypeKey is null.
  if (!Address) return Writer->NullRecord;
  void *Found = nullptr;
  if (FindPointerInHash(Writer->ObjectHash, PointerHashKey(Address), &Found)) return (object_write_record *)Found;
  bool KeyHashed;
  // The type key's record is an address record too, made with key null. Example: the first object
  // of type T creates T's record with Location.Section = DefaultTypeSection and ObjectSection =
  // DefaultObjectSection, and the object's record then takes Location.Section =
  // DefaultObjectSection unless SetTypeObjectSection changed T's record.
  object_write_record *KeyRecord = LookUpWriteRecord(Writer, nullptr, TypeKey, &KeyHashed);
  if (!KeyRecord) return nullptr;
  object_write_record *Record = (object_write_record *)NewStackUnit(&Writer->ObjectRecords, nullptr);
  if (!Record) return nullptr;
  // Passes count from 1 (WritePass starts at 0 and is incremented before each write), so 0 means
  // not yet written.
  Record->WrittenPass = 0;
  Record->Location.Section = KeyRecord->ObjectSection;
  Record->Location.Part = 0;
  Record->Location.Offset = 0;
  Record->Pinned = 0;
  // Used only when this address later serves as a type key.
  Record->ObjectSection = Writer->DefaultObjectSection;
  // The record is still returned, but later lookups will not find it and make fresh ones; Hashed =
  // false makes ClaimWrite guard against cycles through it.
  if (!AddPointerToHash(Writer->ObjectHash, PointerHashKey(Address), Record)) {
    TorvexLog(ErrorLog, PointerHashLogOrigin, "Out of space in pointer hash table");
    *Hashed = false;
  }
  return Record;
}

// The record of Address, stamped for this pass, when it is still to be
// written; *Written tells whether it was written in this pass already. Null
// when the write failed: no record could be had, or an address whose record
// the hash could not take is met again while it is being written (a
// reference cycle that would otherwise never end). Scope keeps such an
// address marked for as long as the caller writes it.
object_write_record *ClaimWrite(tree_write *Write, void const *TypeKey, void const *Address, unhashed_scope *Scope,
                                bool *Written) {
  *Written = false;
  // A failed write claims nothing more.
  if (Write->Failed) return nullptr;
  // Another thread gave the file up: nothing more is appended.
  if (Write->Builder->Stop && __atomic_load_n(Write->Builder->Stop, __ATOMIC_ACQUIRE)) {
    // Stopped marks the failure so WriteDataTreeToFileBuilder returns false without logging.
    Write->Failed = Write->Stopped = true;
    return nullptr;
  }
  bool Hashed;
  object_write_record *Record = LookUpWriteRecord(Write->Writer, TypeKey, Address, &Hashed);
  if (!Record) {
    Write->Failed = true;
    return nullptr;
  }
  // Already written in this pass: the caller reuses Location for its fix-up and appends nothing,
  // which ends shared and hashed cyclic references.
  if (Record->WrittenPass == Write->Writer->WritePass) {
    *Written = true;
    return Record;
  }
  // An unhashed address gets a fresh record on each lookup, so the pass stamp cannot see re-entry;
  // the chain of addresses being written is searched instead. Example: A refers to B, B back to A,
  // and A is unhashed: A is pushed, the inner write of A finds it in the chain and fails.
  if (!Hashed) {
    for (unhashed_write const *At = Write->Unhashed; At; At = At->Outer) {
      if (At->Address == Address) {
        TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to write a reference cycle without room to record it");
        Write->Failed = true;
        return nullptr;
      }
    }
    // Pushed onto the chain; Scope's destructor pops it when the caller returns.
    Scope->Node = {Address, Write->Unhashed};
    Write->Unhashed = &Scope->Node;
    Scope->Entered = true;
  }
  // Stamped before the caller appends; callers append before walking references, so a cycle back
  // to this address sees Written with Location already filled.
  Record->WrittenPass = Write->Writer->WritePass;
  return Record;
}

// ---------------------------------------------------------------------------
// Signatures and canonical types

struct type_being_signed {
  // Types whose signature is in progress, innermost first, linked through Outer.
  torvex_data_type_definition const *Type;
  type_being_signed const *Outer;
};

// Feeds Value least significant byte first, so the signature does not depend on host byte order.
void FoldWord(torvex_uint32 *Crc, torvex_uint32 Value) {
  torvex_uint8 Bytes[4] = {(torvex_uint8)Value, (torvex_uint8)(Value >> 8), (torvex_uint8)(Value >> 16),
                           (torvex_uint8)(Value >> 24)};
  Crc32Update(Crc, 4, Bytes);
}

torvex_uint32 SignType(torvex_data_type_definition const *Type, type_being_signed const *Outer) {
  if (!Type || Type->Type == EndMember) return 0;
  type_being_signed Here = {Type, Outer};
  // The CRC starts at all ones and is inverted on return.
  torvex_uint32 Crc = 0xFFFFFFFFu;
  for (torvex_data_type_definition const *Member = Type; Member->Type != EndMember; ++Member) {
    FoldWord(&Crc, Member->Type);
    if (Member->Name) Crc32Update(&Crc, strlen(Member->Name), Member->Name);
    if (ReferencesTypedObjects(Member->Type) && Member->ReferenceType) {
      bool InCycle = false;
      // The search includes Here, so a self reference and longer cycles contribute no nested
      // signature; types differing only there may share a signature, and CompareDataTypes still
      // decides equality.
      for (type_being_signed const *At = &Here; At; At = At->Outer) InCycle |= At->Type == Member->ReferenceType;
      if (!InCycle) FoldWord(&Crc, SignType(Member->ReferenceType, &Here));
    }
    FoldWord(&Crc, (torvex_uint32)Member->ArrayWidth);
  }
  return ~Crc;
}

// Recovers the node from its embedded Links by their offset.
type_signature_node *GetSignatureNode(balanced_tree_node *Links) {
  return GetBalancedTreeOwner<type_signature_node>(Links, offsetof(type_signature_node, Links));
}

// Enters Type as the canonical type of its signature.
void AddCanonicalType(file_data_tree_writer *Writer, torvex_data_type_definition const *Type,
                      torvex_uint32 Signature) {
  balanced_tree_node *Links = TakeBalancedTreeNode(&Writer->SignatureTable, sizeof(type_signature_node),
                                                   offsetof(type_signature_node, Links), TypeSignatureNodeChunk,
                                                   __FILE__, __LINE__);
  if (!Links) return;  // the type is not shared; a later equal type is written again
  type_signature_node *Node = GetSignatureNode(Links);
  Node->Signature = Signature;
  Node->Type = Type;
  // Around holds the tree neighbours; linking them through Next and Previous keeps the list in
  // tree order, so FindCanonicalType can walk the run of one signature.
  balanced_tree_neighbours Around = InsertBalancedTreeNode(
      &Writer->SignatureTable, Links, [&](balanced_tree_node *Other) { return Signature >= GetSignatureNode(Other)->Signature; });
  Node->Previous = Around.Previous ? GetSignatureNode(Around.Previous) : nullptr;
  Node->Next = Around.Next ? GetSignatureNode(Around.Next) : nullptr;
  if (Node->Previous) Node->Previous->Next = Node;
  if (Node->Next) Node->Next->Previous = Node;
  // Maps Type to its own node so the next FindCanonicalType returns at once; failure only costs a
  // later search.
  if (!AddPointerToHash(Writer->TypeHash, PointerHashKey(Type), Node))
    TorvexLog(ErrorLog, PointerHashLogOrigin, "Out of space in pointer hash table");
}

// The type written for Type: the first earlier type of equal structure, or
// Type itself.
torvex_data_type_definition const *FindCanonicalType(file_data_tree_writer *Writer,
                                                     torvex_data_type_definition const *Type) {
  void *Found = nullptr;
  // Cached earlier: the canonical type is returned without signing.
  if (FindPointerInHash(Writer->TypeHash, PointerHashKey(Type), &Found)) return ((type_signature_node *)Found)->Type;
  torvex_uint32 Signature = ComputeTypeSignature(Type);
  // Three-way compare on signatures; the loop below still checks each node's signature, so a miss
  // or an unequal first node yields nothing.
  balanced_tree_node *First = FindFirstBalancedTreeNode(&Writer->SignatureTable, [&](balanced_tree_node *Node) {
    torvex_uint32 Other = GetSignatureNode(Node)->Signature;
    return Signature < Other ? -1 : Signature > Other ? 1 : 0;
  });
  // Walks every canonical type with this signature; a CRC collision between different structures
  // is settled by CompareDataTypes.
  for (type_signature_node *Node = First ? GetSignatureNode(First) : nullptr; Node && Node->Signature == Signature;
       Node = Node->Next) {
    if (CompareDataTypes(Node->Type, Type)) {
      // Remembered so the next write of Type skips the search; losing it
      // only costs time.
      AddPointerToHash(Writer->TypeHash, PointerHashKey(Type), Node);
      return Node->Type;
    }
  }
  // No equal type yet: Type becomes canonical for later equal ones.
  AddCanonicalType(Writer, Type, Signature);
  return Type;
}

// ---------------------------------------------------------------------------
// Normalisation

void NormalizeObjectReferences(torvex_data_type_definition const *Type, void *Object);

// Slot holds an int32 count with a pointer at PointerOffset. A zero count or a null pointer clears
// both: {3, null} and {0, p} both become {0, null}.
void NormalizeArray(torvex_uint8 *Slot, torvex_uint32 PointerOffset) {
  if (LoadInt32(Slot) == 0 || !LoadPointer(Slot + PointerOffset)) {
    StoreInt32(Slot, 0);
    StorePointer(Slot + PointerOffset, nullptr);
  }
}

// Rewrites one member in place by kind so the appended bytes hold one normal form.
void NormalizeMember(torvex_data_type_definition const *Member, torvex_uint8 *Slot) {
  switch (Member->Type) {
    case InlineMember:
      if (!Member->ReferenceType) return;
      // Each of the Width inline units is normalised with its own type, one unit size apart.
      for (torvex_int32 i = 0, Width = GetMemberArrayWidth(Member), Unit = GetMemberUnitSize(Member); i < Width; ++i)
        NormalizeObjectReferences(Member->ReferenceType, Slot + (torvex_int64)i * Unit);
      return;
    case ReferenceMember:
      // No type, or an empty one: nothing to follow, and no host address may
      // reach the file without a fix-up.
      if (!Member->ReferenceType || IsEmptyType(Member->ReferenceType)) StorePointer(Slot, nullptr);
      return;
    case ReferenceToArrayMember:
    case ArrayOfReferencesMember:
      // Count at 0, pointer at +4; without a type the pointer is cleared, and NormalizeArray then
      // zeroes the count too.
      if (!Member->ReferenceType) StorePointer(Slot + 4, nullptr);
      NormalizeArray(Slot, 4);
      return;
    // Type pointer at 0, object pointer at +8: missing either clears both, and an empty type keeps
    // the type but drops the object.
    case VariantReferenceMember: {
      auto *VariantType = (torvex_data_type_definition const *)LoadPointer(Slot);
      if (!VariantType || !LoadPointer(Slot + 8)) {
        StorePointer(Slot, nullptr);
        StorePointer(Slot + 8, nullptr);
      } else if (IsEmptyType(VariantType)) {
        StorePointer(Slot + 8, nullptr);
      }
      return;
    }
    // Type at 0, count at +8, pointer at +12: an empty type is cleared, no type then drops the
    // array pointer, and NormalizeArray zeroes its count.
    case ReferenceToVariantArrayMember: {
      auto *VariantType = (torvex_data_type_definition const *)LoadPointer(Slot);
      if (IsEmptyType(VariantType)) StorePointer(Slot, nullptr);
      if (!LoadPointer(Slot)) StorePointer(Slot + 12, nullptr);
      NormalizeArray(Slot + 8, 4);
      return;
    }
    // This kind always holds null in the file.
    case EmptyReferenceMember:
      StorePointer(Slot, nullptr);
      return;
    default:
      return;
  }
}

// Slots advance by each member's size, so offsets follow the type's layout; the object is changed
// in place before it is appended.
void NormalizeObjectReferences(torvex_data_type_definition const *Type, void *Object) {
  torvex_uint8 *Slot = (torvex_uint8 *)Object;
  for (; Type && Type->Type != EndMember; ++Type) {
    NormalizeMember(Type, Slot);
    Slot += GetMemberTypeSize(Type);
  }
}

// ---------------------------------------------------------------------------
// Writing

object_write_record *WriteObject(tree_write *Write, torvex_data_type_definition const *Type, void *Object);
object_write_record *WriteTypeDefinition(tree_write *Write, torvex_data_type_definition const *Type);
void WriteObjectReferences(tree_write *Write, torvex_data_type_definition const *Type, file_location Location,
                           torvex_uint8 *Data);

// Patches the pointer at From + Delta to To's location. To is null only when a write failed, and
// every such path has set Failed.
void AddFixup(tree_write *Write, file_location const &From, torvex_uint64 Delta, object_write_record const *To) {
  if (To) AddPointerFixup(Write->Builder, &From, (torvex_uint32)Delta, &To->Location);
}

object_write_record *WriteStringObject(tree_write *Write, char const *Text) {
  // Null Text means MapString returned no interned copy.
  if (!Text) {  // interning failed; the allocator logged
    Write->Failed = true;
    return nullptr;
  }
  bool Written;
  unhashed_scope Scope(Write);
  // Texts are keyed by torvex_strings_type, so they go to that type's ObjectSection; WriteText
  // passes interned pointers, so equal texts share one record.
  object_write_record *Record = ClaimWrite(Write, torvex_strings_type, Text, &Scope, &Written);
  if (!Record || Written) return Record;
  // Counts the terminating zero.
  torvex_uint64 Size = strlen(Text) + 1;
  if (Size > MaximumChunkSize) {
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Text of %I64d bytes is too long to write", (torvex_int64)Size);
    Write->Failed = true;
    return nullptr;
  }
  // The builder fills Location with where the chunk landed.
  AppendSectionChunk(Write->Builder, (torvex_int32)Record->Location.Section, 1, (torvex_uint32)Size, Text,
                     &Record->Location);
  return Record;
}

object_write_record *WriteText(tree_write *Write, char const *Text) {
  return WriteStringObject(Write, MapString(Write->Strings, Text));
}

// Member records up to and including the terminator.
torvex_uint64 CountTypeRecords(torvex_data_type_definition const *Type) {
  torvex_uint64 Count = 1;
  while (Type[Count - 1].Type != EndMember) ++Count;
  return Count;
}

object_write_record *WriteTypeDefinition(tree_write *Write, torvex_data_type_definition const *Type) {
  if (Write->Failed) return nullptr;
  // Structurally equal types resolve to one address, so they share one record and one written
  // copy.
  Type = FindCanonicalType(Write->Writer, Type);
  torvex_uint64 Count = CountTypeRecords(Type);
  static torvex_data_type_definition const Zero = {};
  if (memcmp(&Type[Count - 1], &Zero, sizeof(Zero)) != 0) {
    // Built at run time (a variant's terminator holds whatever its buffer
    // held): the terminator is written as zeros. Static tables are zero already.
    memset((void *)&Type[Count - 1], 0, sizeof(Zero));
  }
  bool Written;
  unhashed_scope Scope(Write);
  // Key null: a definition's record starts in DefaultTypeSection; the same record carries the
  // type's ObjectSection.
  object_write_record *Record = ClaimWrite(Write, nullptr, Type, &Scope, &Written);
  if (!Record || Written) return Record;
  torvex_uint64 Size = Count * sizeof(torvex_data_type_definition);
  if (Size > MaximumChunkSize) {
    Write->Failed = true;
    return nullptr;
  }
  AppendSectionChunk(Write->Builder, (torvex_int32)Record->Location.Section, 4, (torvex_uint32)Size, Type,
                     &Record->Location);
  file_location Location = Record->Location;
  // Every record except the terminator gets fix-ups: its name as a text, and for inline and
  // reference kinds its referenced type, written recursively. Member i's name field sits at i *
  // sizeof(torvex_data_type_definition) + offsetof(Name).
  for (torvex_uint64 i = 0; i + 1 < Count; ++i) {
    torvex_data_type_definition const &Member = Type[i];
    torvex_uint64 At = i * sizeof(torvex_data_type_definition);
    if (Member.Name) AddFixup(Write, Location, At + offsetof(torvex_data_type_definition, Name), WriteText(Write, Member.Name));
    if ((Member.Type == InlineMember || ReferencesTypedObjects(Member.Type)) && Member.ReferenceType)
      AddFixup(Write, Location, At + offsetof(torvex_data_type_definition, ReferenceType),
               WriteTypeDefinition(Write, Member.ReferenceType));
  }
  return Record;
}

object_write_record *WriteObject(tree_write *Write, torvex_data_type_definition const *Type, void *Object) {
  bool Written;
  unhashed_scope Scope(Write);
  // Keyed by Type, so a new object's section is its type's ObjectSection.
  object_write_record *Record = ClaimWrite(Write, Type, Object, &Scope, &Written);
  if (!Record || Written) return Record;
  // Normalised before appending so the copied bytes already hold the normal form.
  NormalizeObjectReferences(Type, Object);
  torvex_uint32 Marshalling = GetObjectMarshalling(Type);
  AppendSectionChunk(Write->Builder, (torvex_int32)Record->Location.Section, Marshalling,
                     (torvex_uint32)GetTotalObjectSize(Type), Object, &Record->Location);
  // Members of different widths: the type definition is written and the object registered as one
  // element of it.
  if (IsMixedMarshalling(Marshalling)) {
    object_write_record *TypeRecord = WriteTypeDefinition(Write, Type);
    if (TypeRecord) AddMixedMarshalling(Write->Builder, &TypeRecord->Location, &Record->Location, 1);
  }
  // Walked after appending, so Record->Location is final for each fix-up.
  WriteObjectReferences(Write, Type, Record->Location, (torvex_uint8 *)Object);
  return Record;
}

object_write_record *WriteObjectArray(tree_write *Write, torvex_data_type_definition const *Type,
                                      torvex_uint32 Section, torvex_int32 Count, void *Objects) {
  bool Written;
  unhashed_scope Scope(Write);
  // Key null puts a new array's record in DefaultTypeSection, but unless a caller pinned it, the
  // next line moves it to Section, the section of the object that refers to it.
  object_write_record *Record = ClaimWrite(Write, nullptr, Objects, &Scope, &Written);
  if (!Record || Written) return Record;
  if (!Record->Pinned) Record->Location.Section = Section;
  torvex_uint64 ElementSize = (torvex_uint64)GetTotalObjectSize(Type);
  // Sized in 64 bits, so e.g. 100000 elements of 40000 bytes give 4000000000, which fails the
  // check instead of wrapping; a negative count sizes to 0 and is rejected.
  torvex_uint64 Size = ElementSize * (torvex_uint64)(Count < 0 ? 0 : Count);
  if (Count < 0 || Size > MaximumChunkSize) {
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to write an array of %d objects of %d bytes", Count,
              (torvex_int32)ElementSize);
    Write->Failed = true;
    return nullptr;
  }
  bool HasPointers = DataTypeHasPointers(Type);
  torvex_uint8 *Elements = (torvex_uint8 *)Objects;
  // Types without pointers have nothing to normalise or follow.
  if (HasPointers)
    for (torvex_int32 i = 0; i < Count; ++i) NormalizeObjectReferences(Type, Elements + i * ElementSize);
  torvex_uint32 Marshalling = GetObjectMarshalling(Type);
  AppendSectionChunk(Write->Builder, (torvex_int32)Record->Location.Section, Marshalling, (torvex_uint32)Size,
                     Objects, &Record->Location);
  if (IsMixedMarshalling(Marshalling)) {
    object_write_record *TypeRecord = WriteTypeDefinition(Write, Type);
    if (TypeRecord) AddMixedMarshalling(Write->Builder, &TypeRecord->Location, &Record->Location, (torvex_uint32)Count);
  }
  if (HasPointers) {
    file_location Location = Record->Location;
    // Element i lies i * ElementSize bytes from the array's start, in the file as in memory.
    for (torvex_int32 i = 0; i < Count; ++i)
      WriteObjectReferences(Write, Type, OffsetLocation(Location, i * ElementSize), Elements + i * ElementSize);
  }
  return Record;
}

// Count at 0, pointer at +4: the table of pointers is appended into the referencing object's
// section, the slot is patched to it, and each entry is patched to its object.
void WriteArrayOfReferences(tree_write *Write, torvex_data_type_definition const *Member, file_location Location,
                            torvex_uint8 *Slot) {
  torvex_int32 Count = LoadInt32(Slot);
  void **Entries = (void **)LoadPointer(Slot + 4);
  if (Count == 0 || !Entries || !Member->ReferenceType) return;
  torvex_uint64 Size = sizeof(void *) * (torvex_uint64)(Count < 0 ? 0 : Count);
  if (Count < 0 || Size > MaximumChunkSize) {
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to write an array of %d references", Count);
    Write->Failed = true;
    return;
  }
  file_location Pointers;
  AppendSectionChunk(Write->Builder, (torvex_int32)Location.Section, 0, (torvex_uint32)Size, Entries, &Pointers);
  AddPointerFixup(Write->Builder, &Location, 4, &Pointers);
  for (torvex_int32 i = 0; i < Count; ++i) {
    void *Entry = LoadPointer(&Entries[i]);
    // Entry i is patched at i * sizeof(void *); null entries get no fix-up.
    if (Entry) AddFixup(Write, Pointers, sizeof(void *) * (torvex_uint64)i, WriteObject(Write, Member->ReferenceType, Entry));
  }
}

void WriteMemberReferences(tree_write *Write, torvex_data_type_definition const *Member, file_location Location,
                           torvex_uint8 *Slot) {
  switch (Member->Type) {
    case InlineMember: {
      // Inline units without pointers need no walk.
      if (!DataTypeHasPointers(Member->ReferenceType)) return;
      torvex_int64 Unit = GetMemberUnitSize(Member);
      for (torvex_int32 i = 0, Width = GetMemberArrayWidth(Member); i < Width; ++i)
        WriteObjectReferences(Write, Member->ReferenceType, OffsetLocation(Location, i * Unit), Slot + i * Unit);
      return;
    }
    case ReferenceMember: {
      void *Object = LoadPointer(Slot);
      if (Object && Member->ReferenceType) AddFixup(Write, Location, 0, WriteObject(Write, Member->ReferenceType, Object));
      return;
    }
    case ReferenceToArrayMember: {
      torvex_int32 Count = LoadInt32(Slot);
      void *Objects = LoadPointer(Slot + 4);
      if (Count != 0 && Objects && Member->ReferenceType)
        AddFixup(Write, Location, 4, WriteObjectArray(Write, Member->ReferenceType, Location.Section, Count, Objects));
      return;
    }
    case ArrayOfReferencesMember:
      WriteArrayOfReferences(Write, Member, Location, Slot);
      return;
    case VariantReferenceMember: {
      auto *Type = (torvex_data_type_definition const *)LoadPointer(Slot);
      // The type definition is patched at 0; the object at +8 is written with the variant's own
      // type as key.
      if (!Type) return;
      AddFixup(Write, Location, 0, WriteTypeDefinition(Write, Type));
      void *Object = LoadPointer(Slot + 8);
      if (Object) AddFixup(Write, Location, 8, WriteObject(Write, Type, Object));
      return;
    }
    case ReferenceToVariantArrayMember: {
      auto *Type = (torvex_data_type_definition const *)LoadPointer(Slot);
      if (!Type) return;
      AddFixup(Write, Location, 0, WriteTypeDefinition(Write, Type));
      torvex_int32 Count = LoadInt32(Slot + 8);
      void *Objects = LoadPointer(Slot + 12);
      // Count at +8, array pointer at +12.
      if (Count != 0 && Objects)
        AddFixup(Write, Location, 12, WriteObjectArray(Write, Type, Location.Section, Count, Objects));
      return;
    }
    case StringMember: {
      char const *Text = (char const *)LoadPointer(Slot);
      // Texts go through the string table, so equal texts are written once.
      if (Text) AddFixup(Write, Location, 0, WriteText(Write, Text));
      return;
    }
    default:
      return;
  }
}

// Offsets accumulate member sizes as in NormalizeObjectReferences; the walk stops at the first
// failure.
void WriteObjectReferences(tree_write *Write, torvex_data_type_definition const *Type, file_location Location,
                           torvex_uint8 *Data) {
  torvex_uint64 Offset = 0;
  for (; Type && Type->Type != EndMember && !Write->Failed; ++Type) {
    WriteMemberReferences(Write, Type, OffsetLocation(Location, Offset), Data + Offset);
    Offset += (torvex_uint64)GetMemberTypeSize(Type);
  }
}

bool IsNativeMagic(torvex_magic_value const &Magic) {
  return MagicValuesMatch(Magic, KnownMagicValues[NativeMagicValueIndex].Magic, nullptr);
}

// Used by EndFileDataTreeWriting and by BeginFileDataTreeWriting when setup fails part way.
void FreeWriterParts(file_data_tree_writer *Writer) {
  StackCleanUp(&Writer->ObjectRecords);
  FreePointerHash(Writer->ObjectHash);
  FreePointerHash(Writer->TypeHash);
  FreeBalancedTreeNodes(&Writer->SignatureTable);
  TorvexDeallocate(Writer);
}

}  // namespace

torvex_uint32 ComputeTypeSignature(torvex_data_type_definition const *Type) { return SignType(Type, nullptr); }

file_data_tree_writer *BeginFileDataTreeWriting(void *RootObject, torvex_uint32 DefaultTypeSection,
                                                torvex_uint32 DefaultObjectSection) {
  // A null root logs and returns null.
  CheckParameter(RootObject, FileWritingLogOrigin, nullptr);
  auto *Writer = (file_data_tree_writer *)TorvexAllocate(alignof(file_data_tree_writer), sizeof(file_data_tree_writer));
  if (!Writer) return nullptr;
  // Zeroing makes WritePass and Flags 0, so the first write is pass 1 and no record counts as
  // written before it.
  memset(Writer, 0, sizeof(*Writer));
  Writer->RootType = torvex_vauntry_file_info_type;
  Writer->RootObject = RootObject;
  Writer->DefaultTypeSection = DefaultTypeSection;
  Writer->DefaultObjectSection = DefaultObjectSection;
  StackInitialize(&Writer->ObjectRecords, sizeof(object_write_record), ObjectRecordsPerBlock);
  Writer->ObjectHash = NewPointerHash();
  Writer->TypeHash = NewPointerHash();
  // NullRecord is the first record, answered for address 0 without a hash lookup.
  Writer->NullRecord = (object_write_record *)NewStackUnit(&Writer->ObjectRecords, nullptr);
  // The signature pool is grown up front; any failure frees what was made.
  if (!Writer->ObjectHash || !Writer->TypeHash || !Writer->NullRecord ||
      !GrowBalancedTreeNodePool(&Writer->SignatureTable, sizeof(type_signature_node),
                                offsetof(type_signature_node, Links), TypeSignatureNodeChunk, __FILE__, __LINE__)) {
    FreeWriterParts(Writer);
    return nullptr;
  }
  *Writer->NullRecord = object_write_record{0, {DefaultTypeSection, 0, 0}, 0, DefaultTypeSection};
  // LookUpWriteRecord returns NullRecord for address 0 before consulting the hash.
  if (!AddPointerToHash(Writer->ObjectHash, 0, Writer->NullRecord))
    TorvexLog(ErrorLog, PointerHashLogOrigin, "Out of space in pointer hash table");
  return Writer;
}

// Only records made after this call take the section, so it must precede the write.
void SetTypeObjectSection(file_data_tree_writer *Writer, torvex_data_type_definition const *Type,
                          torvex_uint32 Section) {
  CheckParameter(Writer && Type, FileWritingLogOrigin, );
  object_write_record *Record = GetObjectWriteRecord(Writer, nullptr, Type);
  if (Record) Record->ObjectSection = Section;
}

object_write_record *GetObjectWriteRecord(file_data_tree_writer *Writer, void const *TypeKey, void const *Address) {
  CheckParameter(Writer, FileWritingLogOrigin, nullptr);
  bool Hashed;
  return LookUpWriteRecord(Writer, TypeKey, Address, &Hashed);
}

bool WriteDataTreeToFileBuilder(file_data_tree_writer *Writer, file_builder *Builder) {
  CheckParameter(Writer && Builder, FileWritingLogOrigin, false);
  // A new pass: records stamped earlier count as unwritten, so the same writer can write into
  // another builder, overwriting each Location.
  ++Writer->WritePass;
  // For a non-native target the flag moves into the builder and is cleared in the writer, so later
  // writes with this writer include the full type table.
  if (!IsNativeMagic(Builder->Magic.Magic) && (Writer->Flags & ExcludeTypeTableFlag)) {
    // The platform conversion needs the whole type table; it drops it itself.
    Builder->ExcludeTypeTree = 1;
    Writer->Flags &= ~(torvex_uint32)ExcludeTypeTableFlag;
  }
  // A fresh string table per write, freed once the tree is written.
  tree_write Write = {Writer, Builder, NewStringTable(), nullptr, false, false};
  if (!Write.Strings) {
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to create file string table builder");
    return false;
  }
  // The root object goes first, then the root type with everything it references.
  object_write_record *Root = WriteObject(&Write, Writer->RootType, Writer->RootObject);
  object_write_record *RootType =
      WriteTypeDefinition(&Write, (Writer->Flags & ExcludeTypeTableFlag) ? EmptyRootType : Writer->RootType);
  FreeStringTable(Write.Strings);
  // A stop request fails quietly.
  if (Write.Stopped) return false;
  if (Write.Failed || !Root || !RootType) {
    TorvexLog(ErrorLog, FileWritingLogOrigin, "Unable to write the data tree");
    return false;
  }
  // Set only when both root records were written.
  Builder->RootObject = Root->Location;
  Builder->RootObjectType = RootType->Location;
  return true;
}

void EndFileDataTreeWriting(file_data_tree_writer *Writer) {
  // Null is accepted.
  if (Writer) FreeWriterParts(Writer);
}
