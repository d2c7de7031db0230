#ifndef FBX_TORVEX_TEXT_KEYS_H
#define FBX_TORVEX_TEXT_KEYS_H
// The user's text-key file, read into the "TextKeys" extended data of the
// exported animation.
//
// The file is text in lines ended by a line feed (a carriage return before
// it is dropped, so files written on Windows read the same). The first line
// is a header and is ignored; every further line is one key with the
// tab-separated fields Type, Time, Duration and Data, except a blank line
// (empty, or only blanks and tabs), which is no key. Consecutive tabs give
// empty fields, a tab at the end of a line adds none, and fields after the
// fourth are ignored. A field a line lacks reads
// as the empty text (Type, Data) or 0 (Time, Duration). Time and Duration
// are decimal numbers: leading white space is skipped and the longest prefix
// of the form [sign] digits [. digits] [e [sign] digits] is read; text that
// does not start with one reads as 0.
struct memory_arena;
struct string_table;
struct torvex_animation;

// Sets Animation's ExtendedData to a variant with the one member "TextKeys",
// a ReferenceToArrayMember of torvex_text_key with one entry per key line,
// in file order, the entries, type and object in Arena and the texts
// interned in Strings. A null Path leaves ExtendedData unchanged. A file
// that cannot be opened logs the warning "Unable to open text key file %s"
// and gives 0 entries. A failed allocation logs an error and leaves
// ExtendedData unchanged.
void AddTextKeys(torvex_animation *Animation, memory_arena *Arena, string_table *Strings, char const *Path);

#endif
