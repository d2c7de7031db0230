#ifndef TORVEX_SECTIONED_FILE_H
#define TORVEX_SECTIONED_FILE_H
// A written .tvx file read section by section as stored, with each
// section's pointer fix-ups, for tests that look at the bytes where a
// reference leads (the layout of one platform, without lifting).
#include <vector>

#include "torvex_file_format.h"

struct file_reader;
struct torvex_file;

struct sectioned_file {
  explicit sectioned_file(std::vector<torvex_uint8> const &Bytes);
  ~sectioned_file();
  sectioned_file(sectioned_file const &) = delete;
  sectioned_file &operator=(sectioned_file const &) = delete;

  torvex_file_section const &Table(torvex_int32 Section) const;
  // The loaded bytes at a place in the file.
  torvex_uint8 const *Data(torvex_section_reference At) const;
  // Where the pointer slot at Offset of Section points, or {~0, ~0}.
  torvex_section_reference FixupAt(torvex_uint32 Section, torvex_uint32 Offset) const;

  std::vector<torvex_uint8> Raw;
  file_reader *Reader = nullptr;
  torvex_file *File = nullptr;  // null when the file could not be read (a test failure)
  torvex_pointer_fixup *Fixups[8] = {};
};

#endif
