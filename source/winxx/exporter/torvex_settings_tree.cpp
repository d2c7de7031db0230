#include "torvex_settings_tree.h"

#include "torvex_stack_allocator.h"
#include "torvex_string_table.h"

settings_node *AddSettingsTreeNode(string_table *Strings, stack_allocator *NodeAllocator, char const *Name,
                                   settings_node *Parent, requester *Requester) {
  settings_node *Node = (settings_node *)NewStackUnit(NodeAllocator, nullptr);
  if (!Node) return nullptr;
  char const *Interned = MapString(Strings, Name);
  *Node = settings_node{Parent, Interned, Interned, Requester, nullptr, nullptr, nullptr};
  if (Parent) {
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

bool IsItemIncluded(settings_node const *Node) {
  return Node && GetSettingInt(Node, IncludeReferenceSettingId) != 0 &&
         GetSettingInt(Node, IncludeDataSettingId) != 0;
}

void PushRequesterValuesToSubtree(requester const *Source, settings_node *Node) {
  if (!Node) return;
  CopyRequesterValues(Source, Node->Requester, 0);
  for (settings_node *Child = Node->FirstChild; Child; Child = Child->NextSibling)
    PushRequesterValuesToSubtree(Source, Child);
}

void ApplySettingToSubtree(requester_setting const *Source, settings_node *Node, torvex_uint32 Count,
                           torvex_uint32 const *Ids, torvex_uint8 ForceNode, torvex_uint8 ForceDescendants) {
  if (!Node) return;
  SetSettingByPath(Source, Node->Requester, Count, Ids, ForceNode);
  for (settings_node *Child = Node->FirstChild; Child; Child = Child->NextSibling)
    ApplySettingToSubtree(Source, Child, Count, Ids, ForceDescendants, ForceDescendants);
}
