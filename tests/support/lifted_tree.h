#ifndef TORVEX_LIFTED_TREE_H
#define TORVEX_LIFTED_TREE_H
// Test-side reader of .tvx files of any platform (32- or 64-bit pointers,
// either byte order): it reads the file as a runtime of that platform would
// (the loaded 32-bit and 16-bit parts in host order, then every object named
// by a marshalling record swapped member by member), and then lifts the data
// tree into native objects (64-bit pointers, host order) by the file's own
// type definitions, each object, array, pointer array and type once, so
// PrintDataTree (loaded_tree.h) prints it exactly as it prints the tree of a
// native file. LoadTree uses it for every file that is not native.
#include <string>

#include "torvex_data_type.h"
#include "torvex_file_format.h"

struct torvex_file;
struct lifted_tree;

// Lifts the loaded File (every section read with ReadFileSection) whose
// fix-up and marshalling arrays are given per section. Swaps the marshalled
// objects of a big-endian file in place. Null, with the reason in *Error,
// when any reference, count or type lies outside the data.
lifted_tree *LiftTree(torvex_file *File, torvex_pointer_fixup *const *Fixups,
                      torvex_mixed_marshalling_entry *const *Marshalling, std::string *Error);
torvex_data_type_definition const *GetLiftedRootType(lifted_tree const *Tree);
void *GetLiftedRootObject(lifted_tree const *Tree);
// Frees the native copies; null is accepted.
void FreeLiftedTree(lifted_tree *Tree);

#endif
