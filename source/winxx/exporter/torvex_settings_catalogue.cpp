/*
 * Turns the constant row tables of the settings catalogue into requesters and settings. Each
 * public builder sets up a row_context and hands a table to AddRows. The context carries the
 * allocators, the requester being filled and the condition bits in force. AddRow drops rows whose
 * condition bits are not all active and expands block rows into further tables or builders. Every
 * other row gets one setting, and InitializeSetting fills in its type data. Combo-box rows
 * recurse: AddComboBoxOptions creates an options requester with one child requester per option and
 * adds each option's rows to that child, so enabling parents resolve only among settings already
 * in the same requester.
 */
#include "torvex_settings_catalogue.h"

#include "torvex_data_model.h"
#include "torvex_settings_catalogue_internal.h"

namespace {

// Where the rows of one table go and under which conditions.
struct row_context {
  // Arena and both stack allocators pass unchanged to every requester created under this context,
  // options requesters and option children included.
  memory_arena *Arena;
  stack_allocator *RequesterAllocator;
  stack_allocator *SettingAllocator;
  // Requester that CreateSetting appends to and FindOwnSetting searches; AddComboBoxOptions
  // replaces it with each option's child requester.
  requester *Requester;
  requester_setting *CallerParent;  // for rows enabled by EnabledByCaller
  // Condition bits in force: a row is built only if every bit of its Conditions is also set here.
  catalogue_condition Active;
};

// Context for appending to Requester with the requester's own arena and allocators and no
// caller-supplied parent.
row_context ContextOf(requester *Requester, catalogue_condition Active) {
  return {Requester->Arena, Requester->RequesterAllocator, Requester->SettingAllocator, Requester, nullptr, Active};
}

// Declared ahead because AddRows, AddRow, InitializeSetting and AddComboBoxOptions call one
// another when option rows carry settings of their own.
void AddRows(row_context const &Context, catalogue_row_table const &Table);

// An enabling parent lies among the settings already made in the same requester.
requester_setting *FindOwnSetting(requester const *Requester, torvex_uint32 Id) {
  // Linear scan of settings created so far, so a parent listed after its child in a table is not
  // found and the child's parent becomes null.
  for (requester_setting *Setting = Requester->FirstSetting; Setting; Setting = Setting->Next)
    if (Setting->Id == Id) return Setting;
  return nullptr;
}

// Makes ComboBox a combo box with an options requester holding the options
// whose conditions Active meets, each with the settings it carries.
void AddComboBoxOptions(row_context const &Context, requester_setting *ComboBox,
                        catalogue_options const &Options, torvex_uint32 RequesterId, char const *Label) {
  ComboBox->Type = ComboBoxSetting;
  ComboBox->TypeData.ComboBox.Sorted = Options.Sorted;
  // The options requester gets no parent and no help; id and label come from the caller so that
  // section boxes can use Id + FileSectionOptionsIdOffset instead of a fixed table id.
  requester *OptionsRequester = CreateRequester(Context.Arena, Context.RequesterAllocator,
                                                Context.SettingAllocator, RequesterId, Label, nullptr, nullptr);
  ComboBox->TypeData.ComboBox.Options = OptionsRequester;
  // On failure the setting stays a combo box with no options requester, and no option is built.
  if (!OptionsRequester) return;
  for (torvex_uint32 i = 0; i < Options.Count; ++i) {
    catalogue_option_row const &Row = Options.Options[i];
    // Same test as AddRow: any option bit missing from Active skips it, e.g. option 285
    // (WithYCoCg) under an Active of WithYuvDefault alone.
    if (Row.Conditions & ~Context.Active) continue;
    requester *Option = CreateRequester(Context.Arena, Context.RequesterAllocator, Context.SettingAllocator,
                                        Row.Id, Row.Label, OptionsRequester, Row.Help);
    if (!Option) continue;
    // The copy keeps arena, allocators, Active and CallerParent, so an option's rows see the box's
    // condition bits but resolve parents only within that option's child requester.
    row_context OptionContext = Context;
    OptionContext.Requester = Option;
    AddRows(OptionContext, Row.Settings);
  }
}

void SelectOption(requester_setting *ComboBox, torvex_uint32 OptionId) {
  // Looks the id up among the children of the options requester; options dropped by their
  // conditions are not among them.
  ComboBox->TypeData.ComboBox.Selected = FindChildRequesterById(ComboBox->TypeData.ComboBox.Options, OptionId);
}

// Type and type data of a setting made from Row.
void InitializeSetting(row_context const &Context, catalogue_setting_row const &Row, requester_setting *Setting) {
  setting_type_data &Data = Setting->TypeData;
  switch (Row.Kind) {
    case CheckboxRow:
      Setting->Type = CheckboxSetting;
      // Row.Default holds 0 or 1 as a float; default and current value both start from it.
      Data.Checkbox.Default = Data.Checkbox.Value = Row.Default != 0;
      break;
    case FloatSliderRow:
      Setting->Type = FloatSliderSetting;
      // Same field layout as the int slider below: maximum, minimum, then Row.Default twice.
      Data.FloatSlider = {Row.Maximum, Row.Minimum, Row.Default, Row.Default};
      break;
    case IntSliderRow:
    case PowerOfTwoSliderRow:
      Setting->Type = IntSliderSetting;
      // Table values travel as floats and are truncated back here; a power-of-two row keeps its
      // positions and differs only in PowerOfTwoFilter, e.g. setting 13 keeps 10 in the range 0 to
      // 12.
      Data.IntSlider = {(torvex_int32)Row.Maximum, (torvex_int32)Row.Minimum, (torvex_int32)Row.Default,
                        (torvex_int32)Row.Default,
                        Row.Kind == PowerOfTwoSliderRow ? PowerOfTwoFilter : IdentityFilter};
      break;
    case SeparatorRow:
      Setting->Type = SeparatorSetting;
      break;
    case ComboBoxRow:
      // Row.Options must be set for this kind; the default option id arrives as a float in
      // Row.Default and is selected after the options exist.
      AddComboBoxOptions(Context, Setting, *Row.Options, Row.Options->RequesterId, Row.Options->Label);
      SelectOption(Setting, (torvex_uint32)Row.Default);
      break;
    case TextureFormatComboBoxRow:
      // The row's condition bits become the two flags, e.g. row 103 (WithoutYuvDefault |
      // WithYCoCg) passes 0 and 1.
      AddTextureCompressionSettings(Context.Arena, Context.RequesterAllocator, Context.SettingAllocator, Setting,
                                    (Row.Conditions & WithYuvDefault) != 0, (Row.Conditions & WithYCoCg) != 0);
      SelectOption(Setting, (torvex_uint32)Row.Default);
      break;
    default:
      break;
  }
  // EnabledByCaller takes the parent the block's builder was handed; any other nonzero id is
  // searched in this requester; 0 leaves EnablingParent as CreateSetting set it.
  if (Row.EnabledBy == EnabledByCaller)
    Setting->EnablingParent = Context.CallerParent;
  else if (Row.EnabledBy)
    Setting->EnablingParent = FindOwnSetting(Context.Requester, Row.EnabledBy);
}

void AddRow(row_context const &Context, catalogue_setting_row const &Row) {
  // A texture-format row's conditions are its options' conditions, not its own.
  if (Row.Kind != TextureFormatComboBoxRow && (Row.Conditions & ~Context.Active)) return;
  // Block rows make no setting of their own and skip the EnabledBy step; they append other
  // settings to the same requester.
  switch (Row.Kind) {
    case ArtToolDataRows:
      // Expands under the same Context, so 251 appears only where Active carries
      // WithUserAttributes: AddInclusionSettings passes it, recipe rows pass 0.
      AddRows(Context, ArtToolDataSettingRows);
      return;
    case VectorTrackRows:
      // Parent 52 must already exist in this requester, which holds when the block follows row 52;
      // CurveConditions re-derives WithVectorTrackOptions from the two forwarded flags.
      AddVectorTrackSettings(Context.Requester, FindOwnSetting(Context.Requester, CompressAnimationDataSettingId),
                             (Context.Active & WithDontOversample) != 0, (Context.Active & WithProtectConstant) != 0);
      return;
    case SectionComboBoxRow:
      // Only the row's Id and Label are passed on; AddFileSectionSetting supplies detail level,
      // help and the selected option itself.
      AddFileSectionSetting(Context.Arena, Context.RequesterAllocator, Context.SettingAllocator, Context.Requester,
                            Row.Id, Row.Label);
      return;
    default:
      break;
  }
  requester_setting *Setting = CreateSetting(Context.Requester, Row.Id, Row.DetailLevel, Row.Label, Row.Help);
  // A failed CreateSetting drops this row, and AddRows goes on with the next.
  if (Setting) InitializeSetting(Context, Row, Setting);
}

void AddRows(row_context const &Context, catalogue_row_table const &Table) {
  for (torvex_uint32 i = 0; i < Table.Count; ++i) AddRow(Context, Table.Rows[i]);
}

catalogue_condition CurveConditions(torvex_uint8 DontOversample, torvex_uint8 ProtectConstant,
                                    torvex_uint8 TransformChannels) {
  // Example: (1, 0, 0) gives WithDontOversample | WithVectorTrackOptions, so among the
  // vector-track rows 261 and 245 are built and 252 is not.
  catalogue_condition Result = 0;
  if (DontOversample) Result |= WithDontOversample | WithVectorTrackOptions;
  if (ProtectConstant) Result |= WithProtectConstant | WithVectorTrackOptions;
  if (TransformChannels) Result |= WithTransformChannels;
  return Result;
}

}  // namespace

void AddArtToolDataSettings(requester *Requester, torvex_uint8 WithUserAttributes) {
  if (!Requester) return;
  // The parameter hides the enum constant of the same name, hence the global qualifier; with 0,
  // row 251 is left out.
  AddRows(ContextOf(Requester, WithUserAttributes ? (catalogue_condition)::WithUserAttributes : 0u),
          ArtToolDataSettingRows);
}

void AddInclusionSettings(requester *Requester) {
  if (!Requester) return;
  // Always passes WithUserAttributes, so the art tool block inside the inclusion rows also builds
  // 251.
  AddRows(ContextOf(Requester, WithUserAttributes), InclusionSettingRows);
}

void AddFileSectionSetting(memory_arena *Arena, stack_allocator *RequesterAllocator,
                           stack_allocator *SettingAllocator, requester *Requester, torvex_uint32 Id,
                           char const *Label) {
  requester_setting *Setting = CreateSetting(Requester, Id, 1, Label, FileSectionSettingHelp);
  if (!Setting) return;
  // Active 0 admits every section option, since none carries conditions.
  row_context Context = {Arena, RequesterAllocator, SettingAllocator, Requester, nullptr, 0};
  AddComboBoxOptions(Context, Setting, FileSectionOptions, Id + FileSectionOptionsIdOffset, Label);
  // Every section box starts on option 124, whatever the row's Default holds.
  SelectOption(Setting, DefaultPlacementOptionId);
}

void AddTextureCompressionSettings(memory_arena *Arena, stack_allocator *RequesterAllocator,
                                   stack_allocator *SettingAllocator, requester_setting *ComboBox,
                                   torvex_uint8 YuvDefault, torvex_uint8 WithYCoCg) {
  if (!ComboBox) return;
  // Exactly one of the two YUV bits is set, which decides which of the two 106 rows each Vesk1
  // option keeps.
  catalogue_condition Active = YuvDefault ? WithYuvDefault : WithoutYuvDefault;
  if (WithYCoCg) Active |= ::WithYCoCg;
  // Requester stays null here; settings go only into the option children, which AddComboBoxOptions
  // puts in its place.
  row_context Context = {Arena, RequesterAllocator, SettingAllocator, nullptr, nullptr, Active};
  AddComboBoxOptions(Context, ComboBox, TextureFormatOptions, TextureFormatOptions.RequesterId,
                     TextureFormatOptions.Label);
}

void AddCurveCompressionSettings(requester *Requester, torvex_uint8 WithDontOversample,
                                 torvex_uint8 WithProtectConstant, torvex_uint8 WithTransformChannels) {
  if (!Requester) return;
  AddRows(ContextOf(Requester, CurveConditions(WithDontOversample, WithProtectConstant, WithTransformChannels)),
          CurveCompressionSettingRows);
}

void AddVectorTrackSettings(requester *Requester, requester_setting *EnablingParent,
                            torvex_uint8 WithDontOversample, torvex_uint8 WithProtectConstant) {
  if (!Requester) return;
  // Transform channels are passed as 0 because no vector-track row tests that bit.
  row_context Context = ContextOf(Requester, CurveConditions(WithDontOversample, WithProtectConstant, 0));
  // Rows 221, 222, 225 and 226 take this parent through EnabledByCaller; inside the curve block it
  // is setting 52.
  Context.CallerParent = EnablingParent;
  AddRows(Context, VectorTrackSettingRows);
}

void AddRootBoneToleranceSettings(requester *OptionRequester) {
  if (!OptionRequester) return;
  // No condition bits; none of the tolerance rows carries any.
  AddRows(ContextOf(OptionRequester, 0), RootBoneToleranceSettingRows);
}

requester *BuildCatalogueRequester(memory_arena *Arena, stack_allocator *RequesterAllocator,
                                   stack_allocator *SettingAllocator, catalogue_requester Which) {
  // Which indexes the recipe array, so any value at or past the count returns null before
  // indexing.
  if (Which >= CatalogueRequesterCount) return nullptr;
  catalogue_requester_recipe const &Recipe = CatalogueRequesterRecipes[Which];
  requester *Result = CreateRequester(Arena, RequesterAllocator, SettingAllocator, Recipe.Id, Recipe.Name,
                                      nullptr, Recipe.Help);
  if (!Result) return nullptr;
  // Order matters for display and for parent lookup: inclusion rows first, so 2 finds 75, then the
  // recipe rows, then the curve block, then one section box per type.
  if (Recipe.WithInclusion) AddInclusionSettings(Result);
  AddRows(ContextOf(Result, 0), Recipe.Rows);
  if (Recipe.WithCurveBlock)
    AddCurveCompressionSettings(Result, (Recipe.CurveConditions & WithDontOversample) != 0,
                                (Recipe.CurveConditions & WithProtectConstant) != 0,
                                (Recipe.CurveConditions & WithTransformChannels) != 0);
  if (Recipe.WithTypeSections)
    for (type_registry_entry const &Entry : TypeRegistry)
      AddFileSectionSetting(Arena, RequesterAllocator, SettingAllocator, Result, (torvex_uint32)Entry.SettingId,
                            Entry.Name);
  return Result;
}

requester *BuildFileSettings(memory_arena *Arena, stack_allocator *RequesterAllocator,
                             stack_allocator *SettingAllocator) {
  // These thin builders only choose a recipe index; all content comes from the recipe table.
  return BuildCatalogueRequester(Arena, RequesterAllocator, SettingAllocator, FileCatalogueRequester);
}

requester *BuildTextureSettings(memory_arena *Arena, stack_allocator *RequesterAllocator,
                                stack_allocator *SettingAllocator) {
  return BuildCatalogueRequester(Arena, RequesterAllocator, SettingAllocator, TextureCatalogueRequester);
}

requester *BuildMeshSettings(memory_arena *Arena, stack_allocator *RequesterAllocator,
                             stack_allocator *SettingAllocator) {
  return BuildCatalogueRequester(Arena, RequesterAllocator, SettingAllocator, MeshCatalogueRequester);
}

requester *BuildAnimationSettings(memory_arena *Arena, stack_allocator *RequesterAllocator,
                                  stack_allocator *SettingAllocator) {
  return BuildCatalogueRequester(Arena, RequesterAllocator, SettingAllocator, AnimationCatalogueRequester);
}

requester *BuildTrackGroupSettings(memory_arena *Arena, stack_allocator *RequesterAllocator,
                                   stack_allocator *SettingAllocator) {
  return BuildCatalogueRequester(Arena, RequesterAllocator, SettingAllocator, TrackGroupCatalogueRequester);
}
