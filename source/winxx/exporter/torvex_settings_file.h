#ifndef TORVEX_SETTINGS_FILE_H
#define TORVEX_SETTINGS_FILE_H
// The settings data (.tvs files): the values and locks of the root requester
// and the six category requesters, found again by setting and requester id
// so a file stays readable when settings are added, removed or reordered.
// Every field is a 32-bit little-endian value, written and read byte by
// byte; there is no header beyond the first block's magic.
//
// Tree block (one settings node):
//   u32 0xCA5EBABA, requester block, u32 child count, per child node that has
//   a requester (only while depth remains): u32 requester id, u32 byte size,
//   the child's tree block.
// Requester block:
//   u32 0xCA5EEEEE, u32 setting count, per checkbox, slider or combo box:
//   u32 setting id, u32 payload size, payload; u32 child count, per child
//   requester: u32 id, u32 byte size, its requester block.
// Payloads: checkbox u32 locked, u32 value; float slider f32 locked (0.0 or
//   1.0), f32 value; int slider u32 locked, i32 position; combo box u32
//   locked and, when it has options, u32 selected option id (0: none) and
//   the options requester's block.
//
// Reading trusts nothing: every count and size is checked against the end
// of its enclosing record and of the data, data that does not read whole is
// refused before any of it is applied, values are clamped to their
// setting's range, and NaN is never applied. All messages are errors of
// ExporterLogOrigin.
#include "torvex_types.h"

struct requester;
struct settings_node;

enum : torvex_uint32 { SettingsTreeMagic = 0xCA5EBABAu, SettingsRequesterMagic = 0xCA5EEEEEu };
// The largest settings data written or read. A whole tree with every
// catalogue setting takes a few tens of kilobytes.
enum : torvex_uint32 { MaximumSettingsDataSize = 16u << 20 };

// What to do about a damaged settings file, said after every message about
// one: "save the settings again from the settings window ("Files" > "Save
// top-level settings to file") to write a good file".
extern char const SettingsFileRepairAdvice[];

// The byte size of Requester's block (12 for a null requester: an empty block).
torvex_uint64 GetRequesterDataSize(requester const *Requester);
// Writes Requester's block at Out, which must hold GetRequesterDataSize
// bytes, and returns the position after it.
torvex_uint8 *WriteRequester(requester const *Requester, torvex_uint8 *Out);
// Applies the requester block at In, of at most End - In bytes, to Requester
// (null applies nothing but still follows the block), only when the block
// reads whole: every record within its block, each nested block ending with
// its record, and each record of a setting that holds a value whole in a
// form the writer gives a setting (8 bytes; 4, a combo box's lock alone,
// only for a combo box; a combo box's lock, selection and options block).
// Its payload is read by the setting's current type. Setting records of ids
// the requester lacks, or of separators, are skipped by their size; child
// blocks of ids it lacks are followed and skipped.
// Returns the position after the block; null, with "Corrupted settings data
// encountered at byte %I64d of %I64d: " and SettingsFileRepairAdvice logged
// and nothing applied, when the block does not read whole.
torvex_uint8 const *ReadRequester(requester *Requester, torvex_uint8 const *In, torvex_uint8 const *End);

// The byte size of Node's tree block with Depth levels of children.
torvex_uint64 GetSettingsTreeDataSize(settings_node const *Node, torvex_uint32 Depth);
// Writes Node's tree block with Depth levels of children at Out, which must
// hold GetSettingsTreeDataSize bytes, and returns the position after it.
torvex_uint8 *SerializeSettingsTree(settings_node const *Node, torvex_uint32 Depth, torvex_uint8 *Out);
// Applies the tree block in Data (Size bytes) to Node and to the first child
// node whose requester has each stored id (a block for a node the tree does
// not have is followed and skipped), only when the data reads whole: the
// root block takes all Size bytes and every block in it reads whole as
// ReadRequester requires, each tree block also ending with its record.
// Otherwise nothing is applied, "Corrupted settings data encountered at byte
// %I64d of %I64d: " and SettingsFileRepairAdvice are logged (the byte where
// the data first stops reading whole) and the result is false. One walk
// checks the data before another applies it, so the export and the
// settings window take a file whole or not at all.
bool DeserializeSettingsTree(settings_node *Node, torvex_uint64 Size, void const *Data);

// Applies settings data to the tree under Root with DeserializeSettingsTree,
// then pushes each category's values and locks into every item below it
// without force (a locked item setting keeps its value and lock). Returns
// false, having changed nothing, for data that does not read whole.
bool ApplySettingsData(settings_node *Root, torvex_uint64 Size, void const *Data);

#endif
