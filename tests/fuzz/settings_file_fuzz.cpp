// Settings data from outside applied to a settings tree with every catalogue
// requester: no read outside the data, data refused changes nothing (items
// included), and afterwards every slider holds a value inside its range and
// the tree still saves and reads back whole.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "torvex_requester.h"
#include "torvex_settings_file.h"
#include "torvex_settings_tree.h"
#include "torvex_stack_allocator.h"
#include "torvex_string_table.h"

namespace {

void CheckRequester(requester const *Requester);

void CheckSetting(requester_setting const *Setting) {
  setting_type_data const &Data = Setting->TypeData;
  if (Setting->Type == FloatSliderSetting) {
    if (std::isnan(Data.FloatSlider.Value) || Data.FloatSlider.Value < Data.FloatSlider.Minimum ||
        Data.FloatSlider.Value > Data.FloatSlider.Maximum)
      std::abort();
  } else if (Setting->Type == IntSliderSetting) {
    if (Data.IntSlider.Value < Data.IntSlider.Minimum || Data.IntSlider.Value > Data.IntSlider.Maximum)
      std::abort();
  } else if (Setting->Type == ComboBoxSetting) {
    CheckRequester(Data.ComboBox.Options);
  }
}

void CheckRequester(requester const *Requester) {
  if (!Requester) return;
  for (requester_setting const *Setting = Requester->FirstSetting; Setting; Setting = Setting->Next)
    CheckSetting(Setting);
  for (requester const *Child = Requester->FirstChild; Child; Child = Child->NextSibling) CheckRequester(Child);
}

void CheckTree(settings_node const *Node) {
  CheckRequester(Node->Requester);
  for (settings_node const *Child = Node->FirstChild; Child; Child = Child->NextSibling) CheckTree(Child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *Data, size_t Size) {
  // Small blocks: fresh pages of the usual large ones would cost most of each run.
  stack_allocator Nodes, Requesters, Settings;
  StackInitialize(&Nodes, sizeof(settings_node), 64);
  StackInitialize(&Requesters, sizeof(requester), 256);
  StackInitialize(&Settings, sizeof(requester_setting), 256);
  string_table *Strings = NewStringTable();

  settings_node *Root = BuildRootSettings(Strings, nullptr, nullptr, nullptr, &Nodes, &Requesters, &Settings);
  for (settings_node *Category = Root->FirstChild; Category; Category = Category->NextSibling)
    AddSettingsTreeNode(Strings, &Nodes, "item", Category,
                        DuplicateRequester(nullptr, &Requesters, &Settings, Category->Requester, nullptr));

  std::vector<torvex_uint8> Before((size_t)GetSettingsTreeDataSize(Root, 2));
  SerializeSettingsTree(Root, 2, Before.data());
  bool const Applied = ApplySettingsData(Root, Size, Data);
  CheckTree(Root);
  std::vector<torvex_uint8> After((size_t)GetSettingsTreeDataSize(Root, 2));
  SerializeSettingsTree(Root, 2, After.data());
  if (!Applied && After != Before) std::abort();  // refused data changes nothing
  std::vector<torvex_uint8> Saved((size_t)GetSettingsTreeDataSize(Root, 1));
  SerializeSettingsTree(Root, 1, Saved.data());
  if (!ApplySettingsData(Root, Saved.size(), Saved.data())) std::abort();

  FreeStringTable(Strings);
  StackCleanUp(&Nodes);
  StackCleanUp(&Requesters);
  StackCleanUp(&Settings);
  return 0;
}
