/*
 * Turns a settings tree into text for comparison and finds nodes by a path of child names.
 * DumpNode writes a node before its children, one line each, indented two spaces per level, with
 * placeholders for null values.
 */
#include "settings_tree_test_support.h"

#include <cstring>

namespace {
void DumpNode(settings_node const *Node, int Depth, std::string &Text) {
  Text += std::string((size_t)Depth * 2, ' ');
  Text += Node->Name ? Node->Name : "(null)";
  Text += " | ";
  Text += Node->ListHeading ? Node->ListHeading : "(null)";
  Text += " | ";
  Text += Node->Requester ? std::to_string(Node->Requester->Id) : "-";
  Text += "\n";
  for (settings_node const *Child = Node->FirstChild; Child; Child = Child->NextSibling)
    DumpNode(Child, Depth + 1, Text);
}
}  // namespace

std::string DumpSettingsTree(settings_node const *Root) {
  std::string Text;
  if (Root) DumpNode(Root, 0, Text);
  return Text;
}

settings_node *FindSettingsNode(settings_node *Root, std::initializer_list<char const *> Path) {
  // An empty Path returns Root.
  settings_node *Node = Root;
  for (char const *Name : Path) {
    settings_node *Child = Node ? Node->FirstChild : nullptr;
    while (Child && std::strcmp(Child->Name ? Child->Name : "", Name) != 0) Child = Child->NextSibling;
    Node = Child;
  }
  return Node;
}
