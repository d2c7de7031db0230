#ifndef SETTINGS_TREE_TEST_SUPPORT_H
#define SETTINGS_TREE_TEST_SUPPORT_H
// A parse's settings allocators plus the node allocator and string table the
// settings tree takes, released inside the allocation check.
#include <string>

#include "settings_test_support.h"
#include "torvex_settings_tree.h"
#include "torvex_string_table.h"

struct settings_tree_fixture : settings_allocators_fixture {
  void SetUp() override {
    settings_allocators_fixture::SetUp();
    StackInitialize(&Nodes, sizeof(settings_node), SettingsNodeUnitsPerBlock);
    Strings = NewStringTable();
  }
  void TearDown() override {
    FreeStringTable(Strings);
    StackCleanUp(&Nodes);
    settings_allocators_fixture::TearDown();
  }

  settings_node *AddNode(char const *Name, settings_node *Parent, requester *Requester) {
    return AddSettingsTreeNode(Strings, &Nodes, Name, Parent, Requester);
  }
  // An item under Category holding its own copy of the category's requester.
  settings_node *AddItem(char const *Name, settings_node *Category) {
    return AddNode(Name, Category,
                   DuplicateRequester(nullptr, &Requesters, &Settings, Category->Requester, nullptr));
  }

  stack_allocator Nodes;
  string_table *Strings = nullptr;
};

// Each node as "depth-indented name | list heading | requester id" on a line.
std::string DumpSettingsTree(settings_node const *Root);
// The node reached from Root by child names.
settings_node *FindSettingsNode(settings_node *Root, std::initializer_list<char const *> Path);

#endif
