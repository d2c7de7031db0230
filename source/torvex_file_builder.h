#ifndef TORVEX_FILE_BUILDER_H
#define TORVEX_FILE_BUILDER_H
// The file builder collects a .tvx file while the data tree is written: the
// object bytes of each section in three parts (32-bit, 16-bit and 8-bit
// members), pointer fix-ups and mixed-marshalling entries recorded against
// builder-side locations, and the two root locations. Ending it lays the
// container out (torvex_file_format.h) and writes it to a file_writer.
//
// Use: BeginFile; SetFileSectionFormat per section to change; appends,
// fix-ups and marshalling entries; set RootObject and RootObjectType; then
// exactly one of EndFile, EndFileToWriter or AbandonFile, which all free
// the builder.
#include "torvex_file_format.h"
#include "torvex_file_io.h"
#include "torvex_stack_allocator.h"
#include "torvex_types.h"

// A place in one of a section's three parts while the file is built.
struct file_location {
  torvex_uint32 Section;
  torvex_uint32 Part;    // FileBuilderPart32, FileBuilderPart16 or FileBuilderPart8
  torvex_uint32 Offset;  // within that part
};

enum : torvex_uint32 { FileBuilderPart32 = 0, FileBuilderPart16 = 1, FileBuilderPart8 = 2, FileBuilderPartCount = 3 };

#pragma pack(push, 4)
// Fix-up record (32 bytes): the pointer slot at From must address To.
struct file_builder_fixup {
  file_location From;
  file_location To;
  file_builder_fixup *Next;
};
// Mixed-marshalling record (36 bytes): Count objects at Object, each
// described by the member table at Type.
struct file_builder_marshalling {
  torvex_uint32 Count;
  file_location Type;
  file_location Object;
  file_builder_marshalling *Next;
};
#pragma pack(pop)
static_assert(sizeof(void *) != 8 || sizeof(file_builder_fixup) == 32, "fix-up record is 32 bytes");
static_assert(sizeof(void *) != 8 || sizeof(file_builder_marshalling) == 36, "marshalling record is 36 bytes");

struct file_builder_section {
  torvex_file_section Entry;  // the table entry being filled in
  torvex_uint32 PartSize[FileBuilderPartCount];   // bytes appended, padding included
  file_writer *PartWriters[FileBuilderPartCount];  // memory writers, until the builder ends
  void *PartBuffers[FileBuilderPartCount];        // their buffers, taken over at the end
  void *StoredData;  // the section as it stands in the file
  torvex_uint32 StoredDataSize;
  void *FixupArray;  // the file's fix-up records
  torvex_uint32 FixupArraySize;
  void *MarshallingArray;  // the file's marshalling records
  torvex_uint32 MarshallingArraySize;
  file_builder_fixup *FixupHead, *FixupTail;
  file_builder_marshalling *MarshallingHead, *MarshallingTail;
};

struct file_builder {
  torvex_file_magic_block Magic;  // the target platform's magic block, as given
  torvex_uint32 ExcludeTypeTree;  // set by the data-tree writer for some non-native targets
  torvex_uint32 FileAlignment;    // 4
  stack_allocator FixupRecords;   // file_builder_fixup units, 256 per block
  stack_allocator MarshallingRecords;  // file_builder_marshalling units, 256 per block
  torvex_uint32 TypeTag;          // TorvexFileTypeTag
  torvex_uint32 ExtraTags[4];
  torvex_uint32 Reserved;         // the header's first reserved word
  file_location RootObject;       // set by the data-tree writer
  file_location RootObjectType;
  torvex_int32 SectionCount;      // 8
  file_builder_section *Sections;
  // 1 while everything appended or recorded has been kept. Once 0 it stays
  // 0, later appends write nothing and ending the builder writes nothing.
  torvex_uint32 OK;
  // Threads a file for another platform may compress its sections on (the
  // ending thread is one; 0 from BeginFile counts as 1). The file's bytes do
  // not depend on it.
  torvex_int32 PackingThreads;
  // Null from BeginFile; when set, another thread making *Stop non-zero
  // makes the ending give up at the next section it prepares or block it
  // compresses, writing no file (see SetFileCompressionStop), and the
  // data-tree writer give up at its next object. Must outlive both.
  torvex_uint8 const *Stop;
};

// A builder for the platform of the given 32-byte magic block (the platform
// magic followed by 16 zero bytes), every section uncompressed with
// alignment 4. Null when memory runs out (or Magic is null).
file_builder *BeginFile(torvex_file_magic_block const *Magic);

// Sets a section's compression type and the alignment its objects are laid
// out for (any positive value). Pelko0 is replaced by Pelko1 with the
// warning "Substituting Pelko1 compression for obsolete Pelko0
// compression\n" (CompressorLogOrigin). A section outside [0, SectionCount)
// or alignment 0 logs the parameter-check message and changes nothing.
void SetFileSectionFormat(file_builder *Builder, torvex_int32 Section, torvex_uint32 CompressionType,
                          torvex_uint32 Alignment);

// Appends Size bytes to the part the marshalling mask selects (0 or 4: the
// 32-bit part, 2: the 16-bit part, any other: the 8-bit part), pads the
// part with zeros to the section's alignment, and stores where the bytes
// went in *Out (when given; also once OK is 0). A bad section index logs
// the parameter-check message and leaves *Out alone.
void AppendSectionChunk(file_builder *Builder, torvex_int32 Section, torvex_uint32 MarshallingMask,
                        torvex_uint32 Size, void const *Data, file_location *Out);

// The raw append behind AppendSectionChunk: writes while OK holds (OK takes
// the write's result) and counts Size in PartSize[Part] in any case.
void WriteSectionPart(file_builder *Builder, file_builder_section *Section, torvex_uint32 Part,
                      torvex_uint32 Size, void const *Data);

// *Out = Location with Delta added to its offset. Null Out is a parameter check.
void OffsetFileLocation(file_location const *Location, torvex_int32 Delta, file_location *Out);

// Records that the 8-byte pointer slot at *From + Delta must address *To;
// the slot is cleared in the file. A section or part index out of range is
// a parameter check and records nothing. When the record cannot be
// allocated, "Unable to record a pointer fix-up" is logged and OK cleared,
// so ending the builder fails rather than write a file with a host pointer.
void AddPointerFixup(file_builder *Builder, file_location const *From, torvex_uint32 Delta,
                     file_location const *To);

// Records Count consecutive objects at *Object, each described by the member
// table at *Type. Checks and allocation failure as for AddPointerFixup
// ("Unable to record a mixed-marshalling entry").
void AddMixedMarshalling(file_builder *Builder, file_location const *Type, file_location const *Object,
                         torvex_uint32 Count);

// Lays the file out and writes it to Writer from its current position,
// then frees the builder, whatever the result. True only when every write
// succeeded and the writer reports no failure. Sections of types 3
// (Tressle: one stream per part) and 4 (Tressle2: one stream, and the
// fix-up and marshalling arrays each compressed behind their size) are
// compressed before anything is written. A file for a platform other than
// the native one (64-bit, little-endian) is first written natively and
// uncompressed into memory, then rewritten for the target by the platform
// conversion (torvex_platform_conversion.h), which compresses its sections;
// its failures are reported by the conversion. Nothing is written when OK
// is 0, when a section asks for a Pelko type (not available in this build)
// or the magic names no platform (an error is logged), when a section
// cannot be compressed, or when a fix-up or root location lies outside its
// section's data. A null builder or writer is a parameter check (a given
// builder is abandoned).
bool EndFileToWriter(file_builder *Builder, file_writer *Writer);

// Writes the file to Path as EndFileToWriter does, through a file beside
// Path that replaces it only once the whole file is written, so a failure
// leaves whatever Path held. False, with the Windows error logged, when
// that file cannot be made; the builder is freed in every case. Windows
// build only (winxx_file_builder.cpp).
bool EndFile(file_builder *Builder, char const *Path);

// Frees the builder and everything it holds without writing anything.
// Null is ignored.
void AbandonFile(file_builder *Builder);

#endif
