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
// of its enclosing record and of the data, values are clamped to their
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
// (null applies nothing but still follows the block). Records of unknown ids
// are skipped by their stored size, as is the rest of a record after what
// its setting's current type reads. Returns the position after the block, or
// null when the block cannot be followed to its end (shorter than a block,
// a wrong magic, a count or size reaching past End). Damage is logged as
// "Corrupted settings data encountered: " and SettingsFileRepairAdvice;
// what was applied before it stays applied. *Damaged (may be null) is set when anything inside was damaged,
// including a nested block that was skipped.
torvex_uint8 const *ReadRequester(requester *Requester, torvex_uint8 const *In, torvex_uint8 const *End,
                                  bool *Damaged);

// The byte size of Node's tree block with Depth levels of children.
torvex_uint64 GetSettingsTreeDataSize(settings_node const *Node, torvex_uint32 Depth);
// Writes Node's tree block with Depth levels of children at Out, which must
// hold GetSettingsTreeDataSize bytes, and returns the position after it.
torvex_uint8 *SerializeSettingsTree(settings_node const *Node, torvex_uint32 Depth, torvex_uint8 *Out);
// Applies the tree block in Data (Size bytes) to Node and to the first child
// node whose requester has each stored id. Returns true only when the data
// reads whole: the root block takes all Size bytes and nothing in it is
// damaged. Damage (a wrong magic in any block, a record reaching past its
// enclosing block, bytes past the root block) is logged as "Corrupted
// settings data encountered"; a damaged requester block is applied up to
// the damage and reading goes on with the next tree record, so values
// applied before and after the damage stay applied, and the result is
// false.
bool DeserializeSettingsTree(settings_node *Node, torvex_uint64 Size, void const *Data);

// Applies settings data to the tree under Root, then pushes each category's
// values and locks into every item below it without force (a locked item
// setting keeps its value and lock), so categories and items agree even
// when part of the data was damaged. Data that does not start with the
// tree magic changes nothing. Returns DeserializeSettingsTree's result:
// false for data that did not read whole, though what could be read was
// applied.
bool ApplySettingsData(settings_node *Root, torvex_uint64 Size, void const *Data);

#endif
