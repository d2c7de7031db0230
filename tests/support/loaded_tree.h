#ifndef TORVEX_LOADED_TREE_H
#define TORVEX_LOADED_TREE_H
// Test-side loader for written .tvx files: reads every section and array of
// a native file (64-bit pointers, little-endian), applies its pointer fix-ups
// so the data tree is linked in memory, and finds the root object and root
// type. A file of any other platform is lifted into native objects instead
// (lifted_tree.h): RootType and RootObject then point at those. PrintDataTree turns any tree, loaded or built in memory, into text by
// its own type definitions, so a round trip is asserted by comparing the text
// of the tree written with the text of the tree read back.
//
//   loaded_tree Tree;
//   ASSERT_TRUE(LoadTreeFromBytes(Bytes, &Tree));
//   EXPECT_EQ(PrintDataTree(WrittenType, WrittenRoot), PrintDataTree(Tree.RootType, Tree.RootObject));
//   FreeLoadedTree(&Tree);
#include <string>
#include <vector>

#include "torvex_data_type.h"
#include "torvex_file_format.h"

struct file_reader;
struct lifted_tree;
struct torvex_file;

struct loaded_tree {
  torvex_file *File = nullptr;
  torvex_pointer_fixup *Fixups[TorvexStandardSectionCount] = {};
  torvex_mixed_marshalling_entry *Marshalling[TorvexStandardSectionCount] = {};
  torvex_data_type_definition const *RootType = nullptr;
  void *RootObject = nullptr;
  lifted_tree *Lifted = nullptr;  // the native copies of a non-native file
};

// Loads every section and array and applies the fix-ups. Every fix-up and
// root reference must lie inside its section. False, with the reason in
// *Error when given, on any failure; Tree then holds nothing.
bool LoadTree(file_reader *Reader, loaded_tree *Tree, std::string *Error = nullptr);
bool LoadTreeFromBytes(std::vector<torvex_uint8> const &Bytes, loaded_tree *Tree, std::string *Error = nullptr);
// Frees what LoadTree loaded; safe on an empty or failed tree.
void FreeLoadedTree(loaded_tree *Tree);

// The tree under Object as text, one member per line, indented by depth:
// "Name: value" with numbers in decimal (reals with 9 significant digits),
// texts quoted, and every object or array labelled "#N" at its first visit
// in walk order; a later reference to the same address prints "-> #N", so
// sharing shows up as well as values. Variant types print their member
// list. Null pointers print "null".
std::string PrintDataTree(torvex_data_type_definition const *Type, void const *Object);

#endif
