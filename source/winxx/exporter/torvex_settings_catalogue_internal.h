#ifndef TORVEX_SETTINGS_CATALOGUE_INTERNAL_H
#define TORVEX_SETTINGS_CATALOGUE_INTERNAL_H
// The row tables the catalogue builders walk. Data only: the tables live in
// torvex_settings_catalogue_data.cpp, the code that walks them in
// torvex_settings_catalogue.cpp. Nothing outside those two files uses this.
#include "torvex_types.h"

// How a row becomes a setting.
typedef torvex_uint8 catalogue_row_kind;
enum : catalogue_row_kind {
  CheckboxRow,
  FloatSliderRow,
  IntSliderRow,           // IdentityFilter
  PowerOfTwoSliderRow,    // PowerOfTwoFilter; Default, Minimum, Maximum are positions
  SeparatorRow,
  ComboBoxRow,            // options from Options
  SectionComboBoxRow,     // AddFileSectionSetting
  TextureFormatComboBoxRow,  // AddTextureCompressionSettings with the row's YUV and YCoCg conditions
  ArtToolDataRows,        // AddArtToolDataSettings at this place
  VectorTrackRows,        // AddVectorTrackSettings at this place
};

// Conditions under which a row or option is built; a row is built when all of
// its condition bits are among the builder's active ones.
typedef torvex_uint32 catalogue_condition;
enum : catalogue_condition {
  WithUserAttributes = 0x01,    // AddArtToolDataSettings' flag
  WithTransformChannels = 0x02, // the curve block's transform part
  WithDontOversample = 0x04,
  WithProtectConstant = 0x08,
  WithVectorTrackOptions = 0x10,  // either of the two flags above
  WithYCoCg = 0x20,
  WithYuvDefault = 0x40,
  WithoutYuvDefault = 0x80,
};

// EnabledBy: the id of an earlier setting of the same requester, 0 for none,
// or EnabledByCaller for the parent the builder was handed.
enum : torvex_uint32 { EnabledByCaller = 0xFFFFFFFFu };

struct catalogue_options;

struct catalogue_setting_row {
  catalogue_row_kind Kind;
  torvex_uint32 Id;
  char const *Label;
  char const *Help;
  torvex_uint32 DetailLevel;
  torvex_uint32 EnabledBy;
  torvex_real32 Default;  // checkbox 0 or 1; combo boxes: the selected option's id
  torvex_real32 Minimum;
  torvex_real32 Maximum;
  catalogue_options const *Options;  // ComboBoxRow only
  catalogue_condition Conditions;
};

struct catalogue_row_table {
  catalogue_setting_row const *Rows;
  torvex_uint32 Count;
};

struct catalogue_option_row {
  torvex_uint32 Id;
  char const *Label;
  char const *Help;
  catalogue_row_table Settings;  // the settings the option carries
  catalogue_condition Conditions;
};

struct catalogue_options {
  torvex_uint32 RequesterId;  // the options requester's id
  char const *Label;          // the options requester's name
  torvex_uint32 Sorted;
  catalogue_option_row const *Options;
  torvex_uint32 Count;
};

// How one requester of the catalogue is assembled: the inclusion block when
// WithInclusion is set, then Rows, then the curve block under
// CurveConditions when WithCurveBlock is set, then with WithTypeSections one
// section combo box per entry of the type registry (TypeRegistry), in order.
struct catalogue_requester_recipe {
  torvex_uint32 Id;
  char const *Name;
  char const *Help;
  torvex_uint8 WithInclusion;
  catalogue_row_table Rows;
  torvex_uint8 WithCurveBlock;
  catalogue_condition CurveConditions;
  torvex_uint8 WithTypeSections;
};

// Indexed by catalogue_requester.
extern catalogue_requester_recipe const *const CatalogueRequesterRecipes;

extern catalogue_row_table const InclusionSettingRows;
extern catalogue_row_table const ArtToolDataSettingRows;
extern catalogue_row_table const CurveCompressionSettingRows;
extern catalogue_row_table const VectorTrackSettingRows;
extern catalogue_row_table const RootBoneToleranceSettingRows;

extern catalogue_options const FileSectionOptions;
extern catalogue_options const TextureFormatOptions;

extern char const *const FileSectionSettingHelp;

#endif
