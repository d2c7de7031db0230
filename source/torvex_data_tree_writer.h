#ifndef TORVEX_DATA_TREE_WRITER_H
#define TORVEX_DATA_TREE_WRITER_H
// The data-tree writer turns an in-memory tree of runtime structures, rooted
// at one object, into the sections of a file builder: every reachable object,
// array, text and type definition is appended once, every pointer becomes a
// pointer fix-up, and every object whose members have different byte widths
// gets a mixed-marshalling entry naming its type. The file so carries its own
// type definitions, and readers walk it without compiled-in knowledge.
//
// Use: BeginFileDataTreeWriting; SetTypeObjectSection per type whose section
// is chosen; GetObjectWriteRecord to pin arrays to sections; then
// WriteDataTreeToFileBuilder; EndFileDataTreeWriting.
//
// Writing changes the tree in memory before it is written (see
// WriteDataTreeToFileBuilder), so that empty references and arrays are
// written in one normal form and no host address reaches the file.
#include "torvex_balanced_tree.h"
#include "torvex_data_type.h"
#include "torvex_file_builder.h"
#include "torvex_stack_allocator.h"
#include "torvex_types.h"

struct pointer_hash;

// What the writer keeps per address: an object, an array, a text or a type
// definition. The record of a type definition's address doubles as that
// type's settings: its ObjectSection is the section for objects of the type.
struct object_write_record {
  torvex_uint32 WrittenPass;  // the pass that wrote it; the current one: written
  // Where it was written. Before the first write Location.Section holds the
  // section the thing will go to.
  file_location Location;
  torvex_uint32 Pinned;         // 1 when a caller fixed the section
  torvex_uint32 ObjectSection;  // for a type: the section of its objects
};

// One entry of the signature table: a canonical type and its signature.
// Types with one signature lie together in tree order, oldest first, linked
// through Next and Previous.
struct type_signature_node {
  torvex_uint32 Signature;
  torvex_data_type_definition const *Type;
  balanced_tree_node Links;
  type_signature_node *Next;
  type_signature_node *Previous;
};

enum : torvex_uint32 {
  // Flags: write an empty root type instead of the full type table (the
  // setting "Include type table" off). For a non-native target the bit moves
  // into the builder and the full table is written.
  ExcludeTypeTableFlag = 1,
  ObjectRecordsPerBlock = 65536,
  TypeSignatureNodeChunk = 32,
};

struct file_data_tree_writer {
  torvex_data_type_definition const *RootType;  // always torvex_vauntry_file_info_type
  void *RootObject;
  torvex_uint32 WritePass;  // incremented by each write
  torvex_uint32 Flags;
  torvex_uint32 DefaultTypeSection;
  torvex_uint32 DefaultObjectSection;
  stack_allocator ObjectRecords;  // object_write_record units
  object_write_record *NullRecord;  // the record of address 0: the settings of type key 0
  pointer_hash *ObjectHash;         // address -> object_write_record
  balanced_tree SignatureTable;     // type_signature_node records by Signature
  pointer_hash *TypeHash;           // type address -> its canonical type_signature_node
};

// A writer for the tree at RootObject (a torvex_file_info). Type definitions
// and arrays go to DefaultTypeSection unless placed otherwise, objects to
// DefaultObjectSection unless their type says otherwise. Null when any
// allocation fails (everything made so far is freed).
file_data_tree_writer *BeginFileDataTreeWriting(void *RootObject, torvex_uint32 DefaultTypeSection,
                                                torvex_uint32 DefaultObjectSection);

// Objects of Type go to Section. Null arguments are parameter checks.
void SetTypeObjectSection(file_data_tree_writer *Writer, torvex_data_type_definition const *Type,
                          torvex_uint32 Section);

// The record of Address, made on first use: a new record's Location.Section
// is the ObjectSection of the record of TypeKey (itself looked up, and made,
// as an address; TypeKey 0 gives DefaultTypeSection). Arrays and type
// definitions use TypeKey 0, texts torvex_strings_type, objects their type.
// A caller pins an array to a section by setting Location.Section and
// Pinned = 1 before the write. When the record cannot be entered in the
// address hash, "Out of space in pointer hash table" is logged (ErrorLog,
// PointerHashLogOrigin) and the record is returned anyway. Null when no
// record can be allocated.
object_write_record *GetObjectWriteRecord(file_data_tree_writer *Writer, void const *TypeKey,
                                          void const *Address);

// Writes the tree into Builder and sets its root object and root type
// locations. Before an object is written its references are normalised in
// memory: a reference to an empty type, to no type, or an empty-reference
// member becomes null; an array with a zero count or a null pointer becomes
// {0, null}; a variant with no type, no object or an empty type is cleared.
// Type definitions are written once per structure: types with equal
// signatures that CompareDataTypes finds equal share one written copy; a
// type's terminating EndMember record is cleared when it is not already zero.
// Unless Builder's magic is the native one (either byte order), the writer's
// ExcludeTypeTableFlag moves into the builder's ExcludeTypeTree.
// False, with a message, when the write's string table cannot be made
// ("Unable to create file string table builder", FileWritingLogOrigin), when
// a text cannot be interned or a record allocated (out of memory), when a
// reference cycle meets an address the hash could not take, or when an
// array is larger than a section can hold. The builder's own failures are
// its business. Once another thread makes *Builder->Stop non-zero (when
// set), the write gives up at the next object, array, text or type it
// would append, and returns false without a message.
bool WriteDataTreeToFileBuilder(file_data_tree_writer *Writer, file_builder *Builder);

// Frees the records, both hashes, the signature table and the writer; null
// is accepted.
void EndFileDataTreeWriting(file_data_tree_writer *Writer);

// The signature of a type: 0 for a null or empty type, else the finished
// CRC-32 over each member's kind (4 bytes, least significant first), its
// name's characters, the signature of the type it references (for the
// reference kinds 2-4, unless that type is being signed further up: a
// cycle), and its ArrayWidth (4 bytes).
torvex_uint32 ComputeTypeSignature(torvex_data_type_definition const *Type);

#endif
