/*
 * Builds the settings tree that the exporter and the settings window read and write: a "Settings"
 * root holding the root catalogue requester, six category nodes below it, and item nodes for the
 * textures, materials, meshes, models and takes in a tool node graph. Nodes come from a stack
 * allocator, their names are interned in the string table, and each is appended to its parent's
 * child list. Item nodes get their own copy of the nearest requester above them, while bone, track
 * group and morph track nodes get fresh catalogue requesters. Setting lookups climb from a node to
 * the nearest node with a requester. The push and apply functions walk a subtree depth first, and
 * the graph objects keep pointers to their nodes.
 */
#include "torvex_settings_tree.h"

#include "fbx_torvex_tool_interface.h"
#include "torvex_log.h"
#include "torvex_settings_catalogue.h"
#include "torvex_stack_allocator.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"

settings_node *AddSettingsTreeNode(string_table *Strings, stack_allocator *NodeAllocator, char const *Name,
                                   settings_node *Parent, requester *Requester) {
  // An allocation failure returns null before the parent's list is touched, so a parent never
  // links a half-made node.
  settings_node *Node = (settings_node *)NewStackUnit(NodeAllocator, nullptr);
  if (!Node) return nullptr;
  char const *Interned = MapString(Strings, Name);
  *Node = settings_node{Parent, Interned, Interned, Requester, nullptr, nullptr, nullptr};
  if (Parent) {
    // Appending at the tail keeps children in creation order, which decides which of two same-id
    // children a lookup by requester id finds first.
    if (Parent->LastChild)
      Parent->LastChild->NextSibling = Node;
    else
      Parent->FirstChild = Node;
    Parent->LastChild = Node;
  }
  return Node;
}

namespace {

// The setting Id of the first requester up the chain from Node.
requester_setting const *FindNodeSetting(settings_node const *Node, torvex_uint32 Id) {
  while (Node && !Node->Requester) Node = Node->Parent;
  return Node ? FindSettingById(Node->Requester, Id) : nullptr;
}

}  // namespace

torvex_int32 GetSettingInt(settings_node const *Node, torvex_uint32 Id) {
  return GetSettingValue(FindNodeSetting(Node, Id));
}

// A checkbox reads as 1.0 or 0.0 and an int slider as its value converted to float; a combo box,
// another type or a missing setting reads 0.0.
torvex_real32 GetSettingFloat(settings_node const *Node, torvex_uint32 Id) {
  requester_setting const *Setting = FindNodeSetting(Node, Id);
  if (!Setting) return 0.0f;
  switch (Setting->Type) {
    case CheckboxSetting:
      return Setting->TypeData.Checkbox.Value ? 1.0f : 0.0f;
    case FloatSliderSetting:
      return Setting->TypeData.FloatSlider.Value;
    case IntSliderSetting:
      return (torvex_real32)GetSettingValue(Setting);
    default:
      return 0.0f;
  }
}

torvex_uint32 GetSettingOptionId(settings_node const *Node, torvex_uint32 Id) {
  return GetSelectedOptionId(FindNodeSetting(Node, Id));
}

// An item counts only when both include settings are nonzero; a null node counts as excluded.
bool IsItemIncluded(settings_node const *Node) {
  return Node && GetSettingInt(Node, IncludeReferenceSettingId) != 0 &&
         GetSettingInt(Node, IncludeDataSettingId) != 0;
}

// Every node in the subtree, Node included, takes the same values from Source, always with 0 as
// the third argument.
void PushRequesterValuesToSubtree(requester const *Source, settings_node *Node) {
  if (!Node) return;
  CopyRequesterValues(Source, Node->Requester, 0);
  for (settings_node *Child = Node->FirstChild; Child; Child = Child->NextSibling)
    PushRequesterValuesToSubtree(Source, Child);
}

// ForceNode applies to Node alone; every descendant at any depth is set with ForceDescendants,
// which the recursion passes as both flags.
void ApplySettingToSubtree(requester_setting const *Source, settings_node *Node, torvex_uint32 Count,
                           torvex_uint32 const *Ids, torvex_uint8 ForceNode, torvex_uint8 ForceDescendants) {
  if (!Node) return;
  SetSettingByPath(Source, Node->Requester, Count, Ids, ForceNode);
  for (settings_node *Child = Node->FirstChild; Child; Child = Child->NextSibling)
    ApplySettingToSubtree(Source, Child, Count, Ids, ForceDescendants, ForceDescendants);
}

namespace {

// What building the tree needs at every step.
struct tree_builder {
  string_table *Strings;
  tool_context *Context;
  memory_arena *Arena;
  stack_allocator *NodeAllocator;
  stack_allocator *RequesterAllocator;
  stack_allocator *SettingAllocator;
};

char const *ObjectName(FbxObject const *Object) { return Object ? Object->GetName() : nullptr; }

requester *BuildRequester(tree_builder const &Builder, catalogue_requester Which) {
  return BuildCatalogueRequester(Builder.Arena, Builder.RequesterAllocator, Builder.SettingAllocator, Which);
}

// An item node holding its own copy of the nearest requester above it.
settings_node *AddItemNode(tree_builder const &Builder, char const *Name, settings_node *Parent) {
  if (!Parent) return nullptr;  // its category could not be made
  settings_node *Node = AddSettingsTreeNode(Builder.Strings, Builder.NodeAllocator, Name, Parent, nullptr);
  if (!Node) return nullptr;
  // The copy comes from the nearest ancestor with a requester, normally the category. When the
  // copy fails, the node is still returned without a requester, and lookups on it fall back to
  // that ancestor.
  settings_node const *Owner = Parent;
  while (Owner && !Owner->Requester) Owner = Owner->Parent;
  Node->Requester = Owner ? DuplicateRequester(Builder.Arena, Builder.RequesterAllocator, Builder.SettingAllocator,
                                               Owner->Requester, nullptr)
                          : nullptr;
  if (!Node->Requester)
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to duplicate a requestor for a settings item");
  return Node;
}

// A material entry is named by its material, else by its texture.
char const *MaterialName(tool_material const *Material) {
  return ObjectName(Material->Material ? Material->Material : Material->Texture);
}

char const *ModelName(tree_builder const &Builder, tool_node const *Node) {
  return GetToolNodeItemName(Builder.Context, Node);
}

char const *BoneName(tool_bone const *Bone) { return Bone->SceneNode ? Bone->SceneNode->GetName() : nullptr; }

void AddModelNodes(tree_builder const &Builder, tool_node_graph *Graph, settings_node *Models) {
  // Only tool nodes with bones get a model item. ModelSettings is still assigned when the item
  // could not be made, so it may be null.
  ForEachToolNode(Graph, [&](tool_node *Node) {
    if (!Node->Bones) return;
    settings_node *Model = AddItemNode(Builder, ModelName(Builder, Node), Models);
    Node->ModelSettings = Model;
    if (!Model) return;
    Model->ListHeading = MapString(Builder.Strings, "Bones");
    for (tool_bone *Bone = Node->Bones; Bone; Bone = Bone->NextInNode)
      Bone->ModelSettings = AddSettingsTreeNode(Builder.Strings, Builder.NodeAllocator, BoneName(Bone), Model,
                                                BuildRequester(Builder, BoneCatalogueRequester));
  });
}

void AddTrackGroupNodes(tree_builder const &Builder, tool_node_graph *Graph, settings_node *Animation) {
  // Every tool node gets a track group, even one without bones. Bone nodes are added only below a
  // group that was made and has bones.
  ForEachToolNode(Graph, [&](tool_node *Node) {
    settings_node *Group = AddSettingsTreeNode(Builder.Strings, Builder.NodeAllocator, ModelName(Builder, Node),
                                               Animation, BuildRequester(Builder, TrackGroupCatalogueRequester));
    Node->TrackGroupSettings = Group;
    if (!Group || !Node->Bones) return;
    Group->ListHeading = MapString(Builder.Strings, "Bones");
    for (tool_bone *Bone = Node->Bones; Bone; Bone = Bone->NextInNode)
      Bone->TrackGroupSettings = AddSettingsTreeNode(Builder.Strings, Builder.NodeAllocator, BoneName(Bone),
                                                     Group, BuildRequester(Builder, BoneAnimationCatalogueRequester));
  });
}

void AddAnimationNodes(tree_builder const &Builder, tool_node_graph *Graph, settings_node *Animations) {
  // Each take gets its own animation item, named by the source file, so all takes carry the same
  // name. The track groups and blend-shape nodes are built again under each one.
  for (take_range *Take = Graph->Takes; Take; Take = Take->NextInGraph) {
    settings_node *Animation = AddItemNode(Builder, GetSourceFileName(Builder.Context, Builder.Strings), Animations);
    Take->Settings = Animation;
    if (!Animation) continue;
    Animation->ListHeading = MapString(Builder.Strings, "Track Groups");
    AddTrackGroupNodes(Builder, Graph, Animation);
    for (tool_blend_shape *Shape = Graph->BlendShapes; Shape; Shape = Shape->NextInGraph)
      Shape->Settings = AddSettingsTreeNode(Builder.Strings, Builder.NodeAllocator, ObjectName(Shape->BlendShape),
                                            Animation, BuildRequester(Builder, MorphTrackCatalogueRequester));
  }
}

// The indices follow the category order in BuildRootSettings. The File category at 0 gets no
// items, and a null category makes AddItemNode return null for its items.
void AddSceneItems(tree_builder const &Builder, tool_node_graph *Graph, settings_node *const *Categories) {
  for (tool_texture *Texture = Graph->Textures; Texture; Texture = Texture->NextInGraph)
    Texture->Settings = AddItemNode(Builder, ObjectName(Texture->Texture), Categories[1]);
  for (tool_material *Material = Graph->Materials; Material; Material = Material->NextInGraph)
    Material->Settings = AddItemNode(Builder, MaterialName(Material), Categories[2]);
  for (tool_mesh *Mesh = Graph->Meshes; Mesh; Mesh = Mesh->NextInGraph)
    Mesh->Settings = AddItemNode(Builder, Mesh->SceneNode ? Mesh->SceneNode->GetName() : nullptr, Categories[3]);
  AddModelNodes(Builder, Graph, Categories[4]);
  AddAnimationNodes(Builder, Graph, Categories[5]);
}

}  // namespace

settings_node *BuildRootSettings(string_table *Strings, tool_node_graph *Graph, tool_context *Context,
                                 memory_arena *Arena, stack_allocator *NodeAllocator,
                                 stack_allocator *RequesterAllocator, stack_allocator *SettingAllocator) {
  // A null Graph builds only the root and its six categories. A non-null Graph requires a Context
  // for naming.
  CheckParameter(!Graph || Context, ExporterLogOrigin, nullptr);
  tree_builder const Builder = {Strings, Context, Arena, NodeAllocator, RequesterAllocator, SettingAllocator};
  settings_node *Root =
      AddSettingsTreeNode(Strings, NodeAllocator, "Settings", nullptr, BuildRequester(Builder, RootCatalogueRequester));
  if (!Root) return nullptr;
  struct category {
    char const *Name;
    catalogue_requester Requester;
  };
  static category const Categories[] = {
      {"File", FileCatalogueRequester},     {"Textures", TextureCatalogueRequester},
      {"Materials", MaterialCatalogueRequester}, {"Meshes", MeshCatalogueRequester},
      {"Models", ModelCatalogueRequester},  {"Animations", AnimationCatalogueRequester},
  };
  settings_node *Nodes[6];
  // A category whose node could not be made leaves a null entry, and its items are then skipped.
  for (int i = 0; i < 6; ++i)
    Nodes[i] = AddSettingsTreeNode(Strings, NodeAllocator, Categories[i].Name, Root,
                                   BuildRequester(Builder, Categories[i].Requester));
  if (Graph) AddSceneItems(Builder, Graph, Nodes);
  return Root;
}

char const *GetToolNodeItemName(tool_context const *Context, tool_node const *Node) {
  // A node with materials is named by the last one in its list, which is named by its material or
  // else its texture. Otherwise it takes the name of its model root bone's scene node, or null
  // when there is none.
  if (tool_material const *Last = Node->Materials) {
    while (Last->NextInNode) Last = Last->NextInNode;
    return MaterialName(Last);
  }
  tool_bone const *Root = FindModelRootBone(Context, Node);
  return Root && Root->SceneNode ? Root->SceneNode->GetName() : nullptr;
}
