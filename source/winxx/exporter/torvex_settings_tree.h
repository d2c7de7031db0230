#ifndef TORVEX_SETTINGS_TREE_H
#define TORVEX_SETTINGS_TREE_H
// The settings tree: a requester above every scene item. The root holds the
// root settings, six category nodes hold the category requesters, and below
// each category one node per scene item holds its own copy of the category's
// requester (bones, track groups and morph tracks get fresh requesters of
// their own kind). The phases read an item's settings through its node.
//
// Nodes are units of a stack allocator (one node per unit, 4096 units per
// block) and names are interned in the parse's string table; nothing is
// released one by one, all goes with the parse.
#include "torvex_requester.h"
#include "torvex_types.h"

struct string_table;
struct tool_node_graph;
struct tool_context;
struct tool_node;

enum : torvex_uint32 { SettingsNodeUnitsPerBlock = 4096 };

// Setting ids the tree itself reads.
enum : torvex_uint32 {
  IncludeDataSettingId = 2,        // "Include data in export"
  IncludeReferenceSettingId = 75,  // "Include reference in export"
};

struct settings_node {
  settings_node *Parent;        // null for the root
  char const *Name;             // interned; joined with "\" into the path of a node
  char const *ListHeading;      // interned; first column's heading when the children are listed
  requester *Requester;         // null only where a duplication failed
  settings_node *FirstChild;    // children in creation order
  settings_node *LastChild;
  settings_node *NextSibling;
};

// Builds the whole tree for Graph (see the .cpp for the order of the nodes)
// and stores each item's node back into its graph record. Records come from
// the three stack allocators (units of settings_node, requester and
// requester_setting), names from Strings. A requester copy that fails logs
// "Unable to duplicate a requestor for a settings item" (ExporterLogOrigin)
// and leaves that node without a requester; a node that cannot be allocated
// leaves its item without one. Returns the root, or null when the root node
// cannot be made. A null Graph gives the root and the six categories only.
settings_node *BuildRootSettings(string_table *Strings, tool_node_graph *Graph, tool_context *Context,
                                 memory_arena *Arena, stack_allocator *NodeAllocator,
                                 stack_allocator *RequesterAllocator, stack_allocator *SettingAllocator);

// Returns a new node named Name (interned; both name and list heading) with
// Requester, appended to Parent's children when Parent is not null. Null
// when the allocator fails.
settings_node *AddSettingsTreeNode(string_table *Strings, stack_allocator *NodeAllocator, char const *Name,
                                   settings_node *Parent, requester *Requester);

// The value of setting Id as the phases see it: from Node up through its
// parents to the first node that has a requester, and only there, by
// FindSettingById. GetSettingInt gives GetSettingValue (checkbox value,
// rounded float, filtered int); GetSettingFloat gives the checkbox as 0.0 or
// 1.0, the float unrounded and the filtered int as a float. Both read 0 when
// Node is null, no node up the chain has a requester, or Id is not found.
torvex_int32 GetSettingInt(settings_node const *Node, torvex_uint32 Id);
torvex_real32 GetSettingFloat(settings_node const *Node, torvex_uint32 Id);

// The name of Node's items (its model, skeleton and track groups): the FBX
// name of its model root bone (FindModelRootBone), unless the node holds
// material entries: then the name of the last entry's material, or of its
// texture. Null when there is neither.
char const *GetToolNodeItemName(tool_context const *Context, tool_node const *Node);

// The id of the option selected in combo box Id, found as GetSettingInt
// finds a setting; 0 when there is no such combo box or no selection.
torvex_uint32 GetSettingOptionId(settings_node const *Node, torvex_uint32 Id);

// True when "Include reference in export" (75) and "Include data in export"
// (2) both read non-zero; false for a null node.
bool IsItemIncluded(settings_node const *Node);

// CopyRequesterValues(Source, requester, no force) into Node and then every
// node below it, depth first in child order: locked settings keep theirs.
void PushRequesterValuesToSubtree(requester const *Source, settings_node *Node);

// SetSettingByPath(Source, Node's requester, Count, Ids, ForceNode), then the
// same into every node below it with ForceDescendants.
void ApplySettingToSubtree(requester_setting const *Source, settings_node *Node, torvex_uint32 Count,
                           torvex_uint32 const *Ids, torvex_uint8 ForceNode, torvex_uint8 ForceDescendants);

#endif
