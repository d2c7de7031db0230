// The settings catalogue as data: every setting the exporter builds, in
// creation order (which is the display order). Transcribed tables; the
// golden listing in tests/exporter/settings_catalogue_test.cpp pins them.
// Help texts are shown in the pop-up help and are the exporter's own words.
#include "torvex_settings_catalogue_internal.h"

#include "torvex_settings_catalogue.h"

namespace {

// Each row helper fills fields in the order kind, id, label, help, detail level, parent id,
// default, minimum, maximum, options and conditions. Numbers of every kind travel as torvex_real32
// and InitializeSetting casts them back. Checkbox also takes an optional condition mask; for
// example, row 251 passes WithUserAttributes, so AddRow builds it only where that bit is active.
constexpr catalogue_setting_row Checkbox(torvex_uint32 Id, char const *Label, torvex_uint32 DetailLevel,
                                         torvex_uint32 On, torvex_uint32 EnabledBy, char const *Help,
                                         catalogue_condition Conditions = 0) {
  // On becomes 0.0 or 1.0, and minimum and maximum stay 0 because InitializeSetting reads only
  // Default != 0 for a checkbox.
  return {CheckboxRow, Id, Label, Help, DetailLevel, EnabledBy, (torvex_real32)On, 0, 0, nullptr, Conditions};
}
// Defaults, limits and parent id go straight through; a float slider needs no cast in
// InitializeSetting.
constexpr catalogue_setting_row FloatSlider(torvex_uint32 Id, char const *Label, torvex_uint32 DetailLevel,
                                            torvex_real32 Default, torvex_real32 Minimum,
                                            torvex_real32 Maximum, torvex_uint32 EnabledBy,
                                            char const *Help) {
  // EnabledBy may be a setting id found in the same requester or EnabledByCaller, as the
  // vector-track rows use.
  return {FloatSliderRow, Id, Label, Help, DetailLevel, EnabledBy, Default, Minimum, Maximum, nullptr, 0};
}
// Takes integers so the tables read naturally; the widening to float happens in the return below.
constexpr catalogue_setting_row IntSlider(torvex_uint32 Id, char const *Label, torvex_uint32 DetailLevel,
                                          torvex_int32 Default, torvex_int32 Minimum, torvex_int32 Maximum,
                                          torvex_uint32 EnabledBy, char const *Help) {
  // Values pass through float and are truncated back; the small whole numbers in these tables come
  // back unchanged, e.g. setting 8 returns to 4 in 1..16.
  return {IntSliderRow, Id, Label, Help, DetailLevel, EnabledBy, (torvex_real32)Default,
          (torvex_real32)Minimum, (torvex_real32)Maximum, nullptr, 0};
}
// Default, Minimum and Maximum are positions: 10 stands for 1024.
constexpr catalogue_setting_row PowerOfTwoSlider(torvex_uint32 Id, char const *Label,
                                                 torvex_uint32 DetailLevel, torvex_int32 Default,
                                                 torvex_int32 Minimum, torvex_int32 Maximum,
                                                 char const *Help) {
  // EnabledBy is fixed at 0, so a row from this helper has no enabling parent. Positions map
  // through PowerOfTwoFilter, so the FileRows alignment defaults 2 and 5 stand for 4 and 32,
  // following the 10-for-1024 rule above.
  return {PowerOfTwoSliderRow, Id, Label, Help, DetailLevel, 0, (torvex_real32)Default,
          (torvex_real32)Minimum, (torvex_real32)Maximum, nullptr, 0};
}
// A separator is a setting with an id and nothing to edit.
constexpr catalogue_setting_row Separator(torvex_uint32 Id, torvex_uint32 EnabledBy = 0) {
  // No label or help; the optional EnabledBy ties a separator to a parent, e.g. Separator(193,
  // 188) in the morph frame rows.
  return {SeparatorRow, Id, nullptr, nullptr, 0, EnabledBy, 0, 0, 0, nullptr, 0};
}
// Options points at a table built further down; its requester id and label name the options
// requester.
constexpr catalogue_setting_row ComboBox(torvex_uint32 Id, char const *Label, torvex_uint32 DetailLevel,
                                         torvex_uint32 DefaultOption, catalogue_options const *Options,
                                         torvex_uint32 EnabledBy, char const *Help) {
  // DefaultOption rides in Default and is selected by id once the options are built, e.g. box 212
  // starts on 215. Options must be non-null, because InitializeSetting dereferences it.
  return {ComboBoxRow, Id, Label, Help, DetailLevel, EnabledBy, (torvex_real32)DefaultOption, 0, 0, Options, 0};
}
// Section boxes choose a file section for one kind of data.
constexpr catalogue_setting_row SectionComboBox(torvex_uint32 Id, char const *Label) {
  // AddRow passes on only Id and Label; AddFileSectionSetting sets detail 1,
  // FileSectionSettingHelp and option 124 on its own.
  return {SectionComboBoxRow, Id, Label, nullptr, 1, 0, (torvex_real32)DefaultPlacementOptionId, 0, 0, nullptr, 0};
}
// Label and help belong to the box; its options always come from TextureFormatOptions, requester
// 23.
constexpr catalogue_setting_row TextureFormatComboBox(torvex_uint32 Id, char const *Label,
                                                      torvex_uint32 DefaultOption,
                                                      catalogue_condition Conditions, char const *Help) {
  // Conditions hold one of WithYuvDefault and WithoutYuvDefault, optionally with WithYCoCg. AddRow
  // does not test them against Active; InitializeSetting turns them into the two flags for
  // AddTextureCompressionSettings.
  return {TextureFormatComboBoxRow, Id, Label, Help, 1, 0, (torvex_real32)DefaultOption, 0, 0, nullptr, Conditions};
}
// The row, built only under Conditions.
constexpr catalogue_setting_row Only(catalogue_condition Conditions, catalogue_setting_row Row) {
  // ORs, so it adds to whatever conditions the wrapped helper already set; the transform rows of
  // the curve block use it to require WithTransformChannels.
  Row.Conditions |= Conditions;
  // Returned by value, so the wrapped helper's row is unchanged and the result can go straight
  // into a constant table.
  return Row;
}
// Marks a place in a table where AddRow splices in another table or builder.
constexpr catalogue_setting_row Block(catalogue_row_kind Kind) {
  // Only Kind matters; AddRow switches on ArtToolDataRows and VectorTrackRows and returns before
  // any setting is created.
  return {Kind, 0, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, 0};
}

// Pairs an array with its element count so a table and its length stay in step; used for top-level
// tables and for the settings an option carries.
#define TORVEX_ROW_TABLE(Rows) \
  { Rows, (torvex_uint32)TORVEX_ARRAY_COUNT(Rows) }
// Fields run requester id, label, sorted flag, rows and count; AddComboBoxOptions copies Sorted
// onto the combo box.
#define TORVEX_OPTION_TABLE(RequesterId, Label, Sorted, Options) \
  { RequesterId, Label, Sorted, Options, (torvex_uint32)TORVEX_ARRAY_COUNT(Options) }

// Zero-count table for options with no settings; AddRows loops zero times over it.
constexpr catalogue_row_table NoRows = {nullptr, 0};

// ---- Root settings (1)

catalogue_setting_row const RootRows[] = {
    FloatSlider(147, "Main window width", 1, 640, 600, 4096, 0,
                "This value controls the width of the export settings window."),
    FloatSlider(148, "Main window height", 1, 480, 300, 4096, 0,
                "This value controls the height of the export settings window."),
    Checkbox(67, "Auto close on exit", 0, 0, 0,
             "If this checkbox is checked, the export progress window will automatically close itself "
             "when the export is complete."),
    Checkbox(301, "Auto open on exit", 0, 0, 0,
             "If this checkbox is checked, the export will automatically open the resulting file when "
             "the export is complete."),
    Checkbox(228, "Detailed Settings", 0, 1, 0,
             "If this checkbox is checked, the export options will display all available settings."),
};

// ---- Inclusion block and art tool data

catalogue_setting_row const InclusionRows[] = {
    Checkbox(75, "Include reference in export", 0, 1, 0,
             "This checkbox controls whether or not there is any mention of this item in the exported "
             "file whatsoever.  If it is not checked, neither a record for this item nor its data will "
             "appear in the file."),
    Checkbox(2, "Include data in export", 1, 1, 75,
             "This checkbox controls whether or not the data of this item will be stored.  If it is "
             "checked, the data will be stored.  If it is not checked, a reference that this object "
             "existed can still be stored, but the data will not be."),
    Block(ArtToolDataRows),
    Separator(80),
};

// Reached through ArtToolDataSettingRows, which AddRow expands for each Block(ArtToolDataRows), as
// in InclusionRows and FileRows. 251 finds parent 66 because 66 is created just before it in the
// same requester. FileRows runs with no condition bits, so only 66 appears in requester 69.
catalogue_setting_row const ArtToolDataRowList[] = {
    Checkbox(66, "Include art tool specific data", 1, 1, 0,
             "This checkbox controls whether or not extra attributes and properties of this item will be "
             "included in the exported file.  If it is checked, all attributes and properties attached to "
             "the item will be included in the exported file.  Otherwise, no extra data will be stored."),
    Checkbox(251, "Only User Attributes", 1, 0, 66,
             "If this checkbox is checked, only the attributes the user added to this item are stored, "
             "not the properties the art tool defines itself.",
             WithUserAttributes),
};

// ---- File settings (69)

catalogue_option_row const FilePlatformOptionRows[] = {
    {214, "Native", "Writes the file for the platform the exporter runs on.", NoRows, 0},
    {215, "32-bit, little endian", "Writes the file with 32-bit pointers and little-endian numbers.", NoRows, 0},
    {216, "32-bit, big endian", "Writes the file with 32-bit pointers and big-endian numbers.", NoRows, 0},
    {217, "64-bit, little endian", "Writes the file with 64-bit pointers and little-endian numbers.", NoRows, 0},
    {218, "64-bit, big endian", "Writes the file with 64-bit pointers and big-endian numbers.", NoRows, 0},
};
// Options requester 213, sorted; FileRows' box 212 starts on option 215.
catalogue_options const FilePlatformOptions =
    TORVEX_OPTION_TABLE(213, "Coordinate system", 1, FilePlatformOptionRows);

// Option 142 is the one FileRows' box 136 selects at first.
catalogue_option_row const CoordinateSystemOptionRows[] = {
    {142, "Use tool's coordinates", "Keeps the coordinate system of the art tool.", NoRows, 0},
    {138, "Right-handed, Y up", "Converts the scene to a right-handed system with Y up.", NoRows, 0},
    {139, "Right-handed, Z up", "Converts the scene to a right-handed system with Z up.", NoRows, 0},
    {140, "Left-handed, Y up", "Converts the scene to a left-handed system with Y up.", NoRows, 0},
    {141, "Left-handed, Z up", "Converts the scene to a left-handed system with Z up.", NoRows, 0},
};
// Options requester 137, sorted, behind FileRows' box 136.
catalogue_options const CoordinateSystemOptions =
    TORVEX_OPTION_TABLE(137, "Coordinate system", 1, CoordinateSystemOptionRows);

// Each frame's help repeats its label.
#define TORVEX_TOOL_FRAME(Id, Label) {Id, Label, Label, NoRows, 0}
// Option 264 keeps its own help text; the sixteen frames 265 to 280 use the macro, so each one's
// help repeats its label.
catalogue_option_row const ToolCoordinateSystemOptionRows[] = {
    {264, "Default Tool Frame", "No Change", NoRows, 0},
    TORVEX_TOOL_FRAME(265, "Up=Z Back=NegY Right=X"),
    TORVEX_TOOL_FRAME(266, "Up=Z Back=NegX Right=NegY"),
    TORVEX_TOOL_FRAME(267, "Up=Z Back=Y Right=NegX"),
    TORVEX_TOOL_FRAME(268, "Up=Z Back=X Right=Y"),
    TORVEX_TOOL_FRAME(269, "Up=Y Back=Z Right=X"),
    TORVEX_TOOL_FRAME(270, "Up=Y Back=NegX Right=Z"),
    TORVEX_TOOL_FRAME(271, "Up=Y Back=NegZ Right=NegX"),
    TORVEX_TOOL_FRAME(272, "Up=Y Back=X Right=NegZ"),
    TORVEX_TOOL_FRAME(273, "Up=Z Back=NegY Right=NegX"),
    TORVEX_TOOL_FRAME(274, "Up=Z Back=X Right=NegY"),
    TORVEX_TOOL_FRAME(275, "Up=Z Back=Y Right=X"),
    TORVEX_TOOL_FRAME(276, "Up=Z Back=NegX Right=Y"),
    TORVEX_TOOL_FRAME(277, "Up=Y Back=Z Right=NegX"),
    TORVEX_TOOL_FRAME(278, "Up=Y Back=X Right=Z"),
    TORVEX_TOOL_FRAME(279, "Up=Y Back=NegZ Right=X"),
    TORVEX_TOOL_FRAME(280, "Up=Y Back=NegX Right=NegZ"),
};
#undef TORVEX_TOOL_FRAME
// Options requester 282 behind FileRows' box 281, which starts on 264.
catalogue_options const ToolCoordinateSystemOptions =
    TORVEX_OPTION_TABLE(282, "Tool Coordinate System", 1, ToolCoordinateSystemOptionRows);

// None of these options carries settings; box 70 starts on 300.
catalogue_option_row const FileCompressionOptionRows[] = {
    {72, "No compression", "Stores the file's sections uncompressed.", NoRows, 0},
    {133, "Pelko-1 Compression", "Compresses the file's sections with Pelko-1.", NoRows, 0},
    {299, "Tressle Compression", "Compresses the file's sections with Tressle.", NoRows, 0},
    {300, "Tressle2 Compression", "Compresses the file's sections with Tressle2.", NoRows, 0},
};
// Options requester 71, sorted.
catalogue_options const FileCompressionOptions =
    TORVEX_OPTION_TABLE(71, "File compression", 1, FileCompressionOptionRows);

// All of these rows land in requester 69 with Active 0. The art tool block there yields only 66,
// and 145 finds parent 144 created just before it. Each SectionComboBox row becomes a box with an
// options requester of its own, e.g. 125 gets 125 + 0x8000. BuildCatalogueRequester appends the
// registry's section boxes after separator 131 when the recipe asks for type sections.
catalogue_setting_row const FileRows[] = {
    Checkbox(94, "Include exporter info", 1, 1, 0,
             "If this checkbox is checked, the file records which exporter wrote it."),
    Block(ArtToolDataRows),
    ComboBox(212, "File platform", 1, 215, &FilePlatformOptions, 0,
             "This combobox selects the pointer size and byte order of the platform the file is written for."),
    ComboBox(136, "Coordinate system", 1, 142, &CoordinateSystemOptions, 0,
             "This combobox selects the coordinate system the scene is converted to on export."),
    ComboBox(281, "Tool Coordinate System", 1, 264, &ToolCoordinateSystemOptions, 0,
             "This combobox tells the exporter which axes the art tool uses for up, back and right."),
    Checkbox(144, "Rescale scene on export", 1, 0, 0,
             "When checked, the scene will be rescaled during export to the desired units per meter that "
             "you specify in the associated units per meter edit box."),
    FloatSlider(145, "Units per Meter", 1, 1, 0.0001f, 1000, 144,
                "This value gives how many units of the exported file make one meter."),
    Separator(146),
    ComboBox(70, "File compression", 1, 300, &FileCompressionOptions, 0,
             "This combobox selects how the sections of the file are compressed."),
    PowerOfTwoSlider(74, "Object alignment", 1, 2, 0, 12,
                     "This slider controls the alignment of individual records in the resulting file."),
    PowerOfTwoSlider(87, "Vertex object alignment", 1, 5, 0, 12,
                     "This slider controls the alignment of vertex buffers in the resulting file."),
    Checkbox(95, "Include type table", 1, 1, 0,
             "If this checkbox is checked, the file carries the descriptions of the types it stores."),
    Separator(123),
    SectionComboBox(125, "Types default"),
    SectionComboBox(126, "Objects default"),
    SectionComboBox(127, "Rigid vertices"),
    SectionComboBox(128, "Rigid indices"),
    SectionComboBox(129, "Deformable vertices"),
    SectionComboBox(130, "Deformable indices"),
    SectionComboBox(132, "Pixel data"),
    Separator(131),
};

// Shared options of every section box; none carries settings or conditions. Section ids follow
// FirstFileSectionOptionId + index, so 0x20005 is section 5. Option 124 comes first and is the one
// AddFileSectionSetting selects.
catalogue_option_row const FileSectionOptionRows[] = {
    {DefaultPlacementOptionId, "(allow default placement)",
     "When this option is selected, then the type will be stored wherever it would normally go in the file "
     "format, which is in part determined by where other types are going.  Select a specific section "
     "instead if you want to force this type and its descendents into another section.",
     NoRows, 0},
    {FirstFileSectionOptionId + 0, "0 - StandardMainSection", "A section in the file format.", NoRows, 0},
    {FirstFileSectionOptionId + 1, "1 - StandardRigidVertexSection", "A section in the file format.", NoRows, 0},
    {FirstFileSectionOptionId + 2, "2 - StandardRigidIndexSection", "A section in the file format.", NoRows, 0},
    {FirstFileSectionOptionId + 3, "3 - StandardDeformableVertexSection", "A section in the file format.", NoRows, 0},
    {FirstFileSectionOptionId + 4, "4 - StandardDeformableIndexSection", "A section in the file format.", NoRows, 0},
    {FirstFileSectionOptionId + 5, "5 - StandardTextureSection", "A section in the file format.", NoRows, 0},
    {FirstFileSectionOptionId + 6, "6 - StandardDiscardableSection", "A section in the file format.", NoRows, 0},
    {FirstFileSectionOptionId + 7, "7 - StandardUnloadedSection", "A section in the file format.", NoRows, 0},
};

// ---- Texture settings (10)

catalogue_setting_row const VeskOptionRows[] = {
    IntSlider(24, "Compression", 1, 15, 1, 64, 0,
              "The higher the value of this slider, the smaller the file size, but the image will become "
              "more blurry."),
    Checkbox(106, "Compress in YUV space", 1, 1, 0,
             "If this checkbox is checked, the image is converted to YUV colour space before it is compressed.",
             WithYuvDefault),
    Checkbox(106, "Compress in YUV space", 1, 0, 0,
             "If this checkbox is checked, the image is converted to YUV colour space before it is compressed.",
             WithoutYuvDefault),
};

// Built once per texture format box, each time under that box's Active. 285 needs WithYCoCg, so it
// appears in boxes 19 and 103 only. 134 and 135 share VeskOptionRows, so each gets its own 24 and
// one 106. Under WithYuvDefault (boxes 19 and 36) the 106 defaulting to 1 survives; under
// WithoutYuvDefault (103 and 105) the one defaulting to 0 survives.
catalogue_option_row const TextureFormatOptionRows[] = {
    {20, "Raw RGB 888", "Stores the image uncompressed with 8 bits per colour channel.", NoRows, 0},
    {42, "Raw RGBA 8888", "Stores the image uncompressed with 8 bits per colour and alpha channel.", NoRows, 0},
    {285, "YCoCg compressed", "Stores the image S3TC compressed in YCoCg colour space.", NoRows, WithYCoCg},
    {134, "Vesk1 still-image compression", "Compresses the image with the Vesk1 still-image encoder.",
     TORVEX_ROW_TABLE(VeskOptionRows), 0},
    {135, "Vesk1 still-image compression with alpha channel",
     "Compresses the image and its alpha channel with the Vesk1 still-image encoder.",
     TORVEX_ROW_TABLE(VeskOptionRows), 0},
    {22, "4-bit S3TC no alpha", "Compresses the image with 4-bit S3TC and no alpha.", NoRows, 0},
    {49, "4-bit S3TC 1-bit alpha", "Compresses the image with 4-bit S3TC and 1-bit alpha.", NoRows, 0},
    {50, "8-bit S3TC explicit alpha", "Compresses the image with 8-bit S3TC and explicit alpha.", NoRows, 0},
    {51, "8-bit S3TC interpolated alpha", "Compresses the image with 8-bit S3TC and interpolated alpha.",
     NoRows, 0},
    {34, "8-bit S3TC auto alpha",
     "This setting tries both 8-bit-per-pixel S3TC formats and picks whichever one more faithfully "
     "reproduces the source texture.",
     NoRows, 0},
    {236, "Determine from Source", "This setting sets the output image to the format of the source texture.",
     NoRows, 0},
};

// Appended to requester 10 after the inclusion block. 253 finds parent 27 created just before it.
// The four texture format boxes default to 134 or 135, and both options exist in every variant
// because neither carries conditions.
catalogue_setting_row const TextureRows[] = {
    Checkbox(12, "Force width to closest power of 2", 1, 1, 0,
             "When this checkbox is checked, textures are resized to ensure that their widths are a power "
             "of 2 (which is required for most 3D hardware)."),
    PowerOfTwoSlider(13, "Maximum width", 1, 10, 0, 12,
                     "All textures are resized to ensure that their widths are not greater than the value of "
                     "this slider."),
    Separator(11),
    Checkbox(15, "Force height to closest power of 2", 1, 1, 0,
             "When this checkbox is checked, textures are resized to ensure that their heights are a power "
             "of 2."),
    PowerOfTwoSlider(16, "Maximum height", 1, 10, 0, 12,
                     "All textures are resized to ensure that their heights are not greater than the value of "
                     "this slider."),
    Separator(14),
    Checkbox(27, "Generate MIP maps", 1, 0, 0,
             "If this checkbox is checked, smaller MIP levels are generated for each texture."),
    Checkbox(253, "Full mip series", 1, 0, 27,
             "When true, the generated mip series for non-square textures goes all the way down to 1x1.  "
             "When false, the texture stops mipping after one dimension collapses to 1 pixel."),
    Separator(28),
    Checkbox(233, "Flip texture vertically", 1, 0, 0,
             "When this is checked, the texture will be vertically flipped before encoding."),
    Checkbox(234, "Flip texture horizontally", 1, 0, 0,
             "When this is checked, the texture will be horizontally flipped before encoding."),
    Separator(235),
    Checkbox(248, "Treat Alpha = 1 textures as RGB", 1, 0, 0,
             "When this is checked, the texture will be scanned to see if the alpha channel is composed of "
             "all 1.0 values.  These textures will be treated (for purposes of selecting a format) as if "
             "they were RGB only."),
    TextureFormatComboBox(19, "No alpha", 134, WithYuvDefault | WithYCoCg,
                          "This combobox selects the format of textures without an alpha channel."),
    Separator(79),
    TextureFormatComboBox(36, "Alpha", 135, WithYuvDefault,
                          "This combobox selects the format of textures with an alpha channel."),
    Separator(102),
    TextureFormatComboBox(103, "Normal/bump without alpha", 134, WithoutYuvDefault | WithYCoCg,
                          "This combobox selects the format of normal and bump maps without an alpha channel."),
    Separator(104),
    TextureFormatComboBox(105, "Normal/bump with alpha", 135, WithoutYuvDefault,
                          "This combobox selects the format of normal and bump maps with an alpha channel."),
};

// ---- Mesh settings (6)

catalogue_option_row const VertexNormalFormatOptionRows[] = {
    {288, "float32", "Stores normals as three 32-bit floats.", NoRows, 0},
    {289, "DEC3N", "Stores normals packed as three 10-bit numbers in 32 bits.", NoRows, 0},
    {297, "float16", "Stores normals as three 16-bit floats.", NoRows, 0},
};
// Options requester 287; MeshRows' box 287 starts on 288.
catalogue_options const VertexNormalFormatOptions =
    TORVEX_OPTION_TABLE(287, "Vertex Normal Format", 1, VertexNormalFormatOptionRows);

// Three colour formats with no settings or conditions.
catalogue_option_row const VertexColorFormatOptionRows[] = {
    {291, "float32", "Stores each colour channel as a 32-bit float.", NoRows, 0},
    {292, "ubyte8", "Stores each colour channel as an 8-bit number.", NoRows, 0},
    {298, "float16", "Stores each colour channel as a 16-bit float.", NoRows, 0},
};
// Options requester 290; MeshRows' box 290 starts on 291.
catalogue_options const VertexColorFormatOptions =
    TORVEX_OPTION_TABLE(290, "Vertex Color Format", 1, VertexColorFormatOptionRows);

// Three weight formats with no settings or conditions.
catalogue_option_row const BoneWeightFormatOptionRows[] = {
    {256, "ubyte8", "Stores each bone weight as an 8-bit number.", NoRows, 0},
    {257, "float16", "Stores each bone weight as a 16-bit float.", NoRows, 0},
    {258, "float32", "Stores each bone weight as a 32-bit float.", NoRows, 0},
};
// Options requester 255; MeshRows' box 255 is enabled by 7 and starts on 256.
catalogue_options const BoneWeightFormatOptions =
    TORVEX_OPTION_TABLE(255, "Bone Weight Format", 1, BoneWeightFormatOptionRows);

// Settings of option 241, built into that option's child requester, so parents 165, 188 and 230
// must be earlier rows of this table rather than mesh settings. 231 depends on 230, which depends
// on 188. The separators 193, 198 and 203 also hang on 188, so the whole curve part follows 188's
// state.
catalogue_setting_row const MorphFrameRows[] = {
    Checkbox(165, "Set total frame count", 1, 0, 0,
             "When this checkbox is checked, you must specify a total number of frames to export for this "
             "mesh's snapshots.  These snapshots will be spaced evenly through the animation.  If you do not "
             "check this box, the mesh will have a snapshot taken at every frame."),
    FloatSlider(166, "Frame count", 1, 10, 1, 10000, 165, "This value gives the number of snapshots to take."),
    Checkbox(210, "Relative to bone animation", 1, 0, 0,
             "When enabled, the position and normal movement of each vertex will be stored relative to where "
             "the bone animation would have put it."),
    Checkbox(188, "Create vertex morph curves", 1, 0, 0,
             "When enabled, the movement during the animation of each vertex will be encoded as a spline "
             "curve and stored as vertex annotation data."),
    Checkbox(230, "Use quantized curves", 1, 1, 188,
             "If this checkbox is checked, vertex morph curves may be stored in quantized formats."),
    Checkbox(231, "Quant. on missed tolerance", 1, 1, 230,
             "If this checkbox is checked, a quantized format is kept even when it misses the tolerance."),
    Checkbox(232, "Aggressive animation compression", 1, 0, 188,
             "If this checkbox is checked, the compressor works harder to make vertex morph curves smaller."),
    IntSlider(189, "Position curve type", 1, 2, 0, 3, 188, "This slider selects the degree of the position curves."),
    FloatSlider(190, "Position curve tolerance", 1, 0.01f, 0.00001f, 10000, 188,
                "This is the amount of leeway to give the compressor when fitting vertex positions."),
    FloatSlider(191, "Position jump tolerance", 1, 10, 0.00001f, 10000, 188,
                "A change of vertex position larger than this between two frames is stored as a jump."),
    FloatSlider(192, "Position crease tolerance", 1, 10, 0.00001f, 10000, 188,
                "A change of vertex movement larger than this is stored as a crease."),
    Separator(193, 188),
    IntSlider(194, "Normal curve type", 1, 1, 0, 3, 188, "This slider selects the degree of the normal curves."),
    FloatSlider(195, "Normal curve tolerance", 1, 0.01f, 0.00001f, 2, 188,
                "This is the amount of leeway to give the compressor when fitting the vertex normal, expressed "
                "from zero to two (since normals go from -1 to +1)."),
    FloatSlider(196, "Normal jump tolerance", 1, 0.2f, 0.00001f, 2, 188,
                "A change of vertex normal larger than this between two frames is stored as a jump."),
    FloatSlider(197, "Normal crease tolerance", 1, 0.2f, 0.00001f, 2, 188,
                "A change of normal movement larger than this is stored as a crease."),
    Separator(198, 188),
    IntSlider(200, "Color curve type", 1, 1, 0, 3, 188, "This slider selects the degree of the colour curves."),
    FloatSlider(199, "Color curve tolerance", 1, 0.01f, 0.00001f, 1, 188,
                "This is the amount of leeway to give the compressor when fitting vertex colours."),
    FloatSlider(201, "Color jump tolerance", 1, 0.2f, 0.00001f, 1, 188,
                "A change of vertex colour larger than this between two frames is stored as a jump."),
    FloatSlider(202, "Color crease tolerance", 1, 0.2f, 0.00001f, 1, 188,
                "A change of colour movement larger than this is stored as a crease."),
    Separator(203, 188),
    IntSlider(204, "Texture coordinate curve type", 1, 1, 0, 3, 188,
              "This slider selects the degree of the texture coordinate curves."),
    FloatSlider(205, "Texture coordinate curve tolerance", 1, 0.0009765625f, 0.00001f, 1, 188,
                "This is the amount of leeway to give the compressor when fitting the vertex texture "
                "coordinates, expressed as zero to one, covering the whole texture size."),
    FloatSlider(206, "Texture coordinate jump tolerance", 1, 0.1f, 0.00001f, 1, 188,
                "A change of texture coordinates larger than this between two frames is stored as a jump."),
    FloatSlider(207, "Texture coordinate crease tolerance", 1, 0.1f, 0.00001f, 1, 188,
                "A change of texture coordinate movement larger than this is stored as a crease."),
};

// 239 is the default of box 237, and only 241 carries settings.
catalogue_option_row const MorphTargetOptionRows[] = {
    {239, "Don't Extract Morphs", "Exports no morph targets.", NoRows, 0},
    {240, "Look for morph modifier meshes", "Exports the targets of the mesh's morph modifiers.", NoRows, 0},
    {241, "Extract mesh frame by frame", "Takes a snapshot of the deformed mesh at frames of the animation.",
     TORVEX_ROW_TABLE(MorphFrameRows), 0},
};
// Options requester 238, sorted.
catalogue_options const MorphTargetOptions = TORVEX_OPTION_TABLE(238, "Morph Targets", 1, MorphTargetOptionRows);

// Parents resolve within requester 6. 8, 255 and 286 use 7; 82, 88, 83, 244 and 243 use 81; 85, 89
// and 86 use 84. 250 uses 249, 91 uses 90, 93 uses 92 and 296 uses 242. Each parent is listed
// before its children, as FindOwnSetting needs.
catalogue_setting_row const MeshRows[] = {
    Checkbox(246, "Use Full Mesh pathnames", 1, 0, 0,
             "If this checkbox is checked, the mesh's name will be the fullest identifying string that we can "
             "extract from the tool. If unchecked the shortest name that uniquely identifies the object will "
             "be used."),
    Checkbox(247, "Preserve Bones affecting no verts", 1, 0, 0,
             "If this checkbox is checked, bones that influence no vertex of the mesh are still bound to it."),
    Checkbox(174, "Bind meshes to nearest parent", 1, 0, 0,
             "If this checkbox is checked, the mesh will look for parent bones that have been included in the "
             "file if their own bone has specifically been unincluded by the user.  If the box is not checked, "
             "then meshes always bind to their own bone, even if it has been unincluded."),
    Checkbox(76, "Truncate vertex indices to 16-bit", 1, 0, 0,
             "If this checkbox is checked, then the index list for each mesh will show up as 16-bit values in "
             "the exported file, rather than 32-bit values which is the default."),
    Checkbox(143, "Use clockwise triangles", 1, 0, 0,
             "If this checkbox is checked, the triangles for each mesh will be wound clockwise, instead of the "
             "default, which is counter-clockwise."),
    Checkbox(186, "Double 2-sided Triangles", 1, 0, 0,
             "If this checkbox is checked, triangles of two-sided materials are stored once for each side."),
    Checkbox(295, "Disable Vertex Merging", 1, 0, 0,
             "If this checkbox is checked, identical vertices are not merged into one."),
    ComboBox(287, "Vertex Normal Format", 1, 288, &VertexNormalFormatOptions, 0,
             "This combobox selects how vertex normals are stored."),
    ComboBox(290, "Vertex Color Format", 1, 291, &VertexColorFormatOptions, 0,
             "This combobox selects how vertex colours are stored."),
    Checkbox(7, "Allow vertex weighting", 1, 1, 0,
             "If this checkbox is checked, vertices may be weighted to several bones."),
    IntSlider(8, "Bones per vertex", 1, 4, 1, 16, 7,
              "This slider controls how many bones can influence any given vertex.  If there are more bones "
              "influencing a vertex than this number, only the most influencial ones will be considered."),
    ComboBox(255, "Bone Weight Format", 1, 256, &BoneWeightFormatOptions, 7,
             "This combobox selects how bone weights are stored."),
    Checkbox(286, "Always use skinned format", 1, 0, 7,
             "If this checkbox is checked, the mesh will always select a skinned format rather than treating "
             "meshes with only one bone as rigid."),
    Checkbox(81, "Allow texture coordinates", 1, 1, 0,
             "If this checkbox is checked, vertices carry texture coordinates."),
    IntSlider(82, "Coords per vertex", 1, 1, 1, 64, 81,
              "This slider controls how many sets of texture coordinates each vertex carries."),
    Checkbox(88, "Insert dummy coords if missing", 1, 1, 81,
             "If this checkbox is checked, and a mesh has fewer texture coordinate sets than asked for, zero "
             "coordinates will be inserted to fill in."),
    IntSlider(83, "Elements per coord", 1, 2, 1, 4, 81,
              "This slider controls how many numbers each texture coordinate has."),
    Checkbox(244, "Flip U Coordinate", 1, 0, 81, "If this checkbox is checked, U is replaced by 1 - U."),
    Checkbox(243, "Flip V Coordinate", 1, 0, 81, "If this checkbox is checked, V is replaced by 1 - V."),
    Checkbox(84, "Allow vertex colors", 1, 0, 0, "If this checkbox is checked, vertices carry colours."),
    IntSlider(85, "Colors per vertex", 1, 1, 1, 64, 84,
              "This slider controls how many colours each vertex carries."),
    Checkbox(89, "Insert dummy colors if missing", 1, 1, 84,
             "If this checkbox is checked, and a mesh does not have the number of vertex color channels "
             "indicated by the \"Color per vertex\" slider, white colors will be inserted to fill in."),
    IntSlider(86, "Elements per color", 1, 3, 1, 4, 84, "This slider controls how many channels each colour has."),
    Checkbox(249, "Use tool tangents where possible", 1, 0, 0,
             "If this checkbox is checked, the tangents the art tool provides are used instead of computed ones."),
    IntSlider(250, "UV Set for Tangents", 1, 0, 0, 15, 249,
              "This slider selects the texture coordinate set whose tangents the art tool provides."),
    Checkbox(99, "Include tangent vectors", 1, 0, 0, "If this checkbox is checked, vertices carry tangents."),
    Checkbox(100, "Include binormal vectors", 1, 0, 0, "If this checkbox is checked, vertices carry binormals."),
    Checkbox(101, "Include cross vectors", 1, 0, 0,
             "If this checkbox is checked, vertices carry the cross product of tangent and binormal."),
    FloatSlider(211, "Tangent merging tolerance", 1, 75, 0, 180, 0,
                "This value says how many degrees the tangent or binormal of two coincident vertices may differ "
                "while still being averaged together."),
    Checkbox(98, "Include per-bone triangle arrays", 1, 0, 0,
             "If this checkbox is checked, the mesh stores for each bone the triangles it influences."),
    Checkbox(77, "Include topology information", 1, 0, 0,
             "If this checkbox is checked, the mesh stores which triangles and vertices are neighbours."),
    Checkbox(90, "Include vertex annotation", 1, 0, 0,
             "If this checkbox is checked, extra per-vertex data of the art tool is stored."),
    Checkbox(91, "Use indexed vertex annotation", 1, 0, 90,
             "When this checkbox is checked, vertex annotation will be stored in the file as index/data pairs.  "
             "If it is not checked, then it will be stored as a parallel array to the normal vertex data."),
    Checkbox(92, "Include triangle annotation", 1, 0, 0,
             "If this checkbox is checked, extra per-triangle data of the art tool is stored."),
    Checkbox(93, "Use indexed triangle annotation", 1, 0, 92,
             "When this checkbox is checked, triangle annotation is stored as index/data pairs rather than as "
             "a parallel array."),
    ComboBox(237, "Morph Targets", 1, 239, &MorphTargetOptions, 0,
             "This combobox selects how morph targets of the mesh are found."),
    Checkbox(242, "Store morph targets as deltas from the base mesh", 1, 1, 0,
             "When this checkbox is checked, morph targets are not stored as full meshes, but as deltas from the "
             "base mesh."),
    Checkbox(296, "Filter zero delta members", 1, 0, 242,
             "When enabled, any morph components that have zero change over the animation will be filtered "
             "from the output."),
};

// ---- Model settings (17)

catalogue_setting_row const ModelRows[] = {
    Checkbox(97, "Move to Origin", 1, 1, 0,
             "If this checkbox is checked, the model is moved so that the root bone of the model starts at "
             "the origin."),
};

// ---- Animation (4), track group (283), bone animation (65) settings

catalogue_setting_row const RootBoneToleranceRows[] = {
    FloatSlider(158, "X Position Tolerance", 1, 10, 0.00001f, 10000, 0,
                "Root motion along X that differs from constant motion by less than this is treated as constant."),
    FloatSlider(159, "Y Position Tolerance", 1, 10, 0.00001f, 10000, 0,
                "Root motion along Y that differs from constant motion by less than this is treated as constant."),
    FloatSlider(160, "Z Position Tolerance", 1, 10, 0.00001f, 10000, 0,
                "Root motion along Z that differs from constant motion by less than this is treated as constant."),
    FloatSlider(161, "X Rotation Tolerance", 1, 10, 0.00001f, 360, 0,
                "Root rotation about X, in degrees, that differs from constant rotation by less than this is "
                "treated as constant."),
    FloatSlider(162, "Y Rotation Tolerance", 1, 10, 0.00001f, 360, 0,
                "Root rotation about Y, in degrees, that differs from constant rotation by less than this is "
                "treated as constant."),
    FloatSlider(163, "Z Rotation Tolerance", 1, 10, 0.00001f, 360, 0,
                "Root rotation about Z, in degrees, that differs from constant rotation by less than this is "
                "treated as constant."),
};

// Only option 177 carries settings: the six tolerance rows, built into its child requester with no
// conditions. AddRootBoneToleranceSettings appends the same table.
catalogue_option_row const RootMotionOptionRows[] = {
    {176, "No root motion accumulation", "This setting leaves the animation as-is, with no motion accumulation.",
     NoRows, 0},
    {177, "Constant Motion Extraction (CME)",
     "This setting stores root motion as a constant movement plus a non-constant offset.",
     TORVEX_ROW_TABLE(RootBoneToleranceRows), 0},
    {178, "Variable Delta Accumulation (VDA)",
     "This setting stores root motion as a regular curve, and calculates accumulation at run-time.", NoRows, 0},
};
// Options requester 175, sorted; box 185 starts on 178.
catalogue_options const RootMotionOptions = TORVEX_OPTION_TABLE(175, "Root Motion Types", 1, RootMotionOptionRows);

// Shared by AnimationRows and TrackGroupRows. It reuses id 97 from ModelRows with different help
// text.
#define TORVEX_MOVE_TO_ORIGIN_ROW                                                                           \
  Checkbox(97, "Move to Origin", 1, 1, 0,                                                                  \
           "If this checkbox is checked, the initial displacement of the root bone in an animation is "     \
           "extracted and stored separately.")
// Box 185 with no parent, expanded the same way in both tables.
#define TORVEX_ROOT_MOTION_ROW \
  ComboBox(185, "Root Motion Type", 1, 178, &RootMotionOptions, 0, "This combobox selects how root motion is stored.")

// Requester 4 is filled in order: inclusion rows, these rows, then the curve block, which follows
// separator 62. 260 finds parent 173 just before it. 284 is the only row here at detail level 0.
catalogue_setting_row const AnimationRows[] = {
    IntSlider(284, "Default Loop Count", 0, 1, 0, 64, 0,
              "Controls how many times a control created with default settings from this animation will loop.  "
              "The default is to play through once and stop.  Set this to 0 for indefinite looping."),
    Checkbox(294, "Clamped looping by default", 1, 0, 0,
             "If this checkbox is checked, a control created with default settings holds the last frame "
             "instead of wrapping around."),
    IntSlider(173, "Oversampling", 1, 2, 1, 8, 0,
              "This slider controls how many samples are taken per frame of the animation."),
    Checkbox(260, "Use synthetic oversampling", 1, 0, 173,
             "If this box is checked, oversampling will interpolate the sampled keys, rather than using the "
             "values reported by the tool."),
    Separator(254),
    TORVEX_MOVE_TO_ORIGIN_ROW,
    TORVEX_ROOT_MOTION_ROW,
    Separator(62),
};

// Same tail as AnimationRows without the loop and oversampling settings; the curve block follows
// in requester 283.
catalogue_setting_row const TrackGroupRows[] = {
    TORVEX_MOVE_TO_ORIGIN_ROW,
    TORVEX_ROOT_MOTION_ROW,
    Separator(62),
};
#undef TORVEX_MOVE_TO_ORIGIN_ROW
#undef TORVEX_ROOT_MOTION_ROW

// Lead rows for requesters 65 and 293, which have nothing else before their curve block.
catalogue_setting_row const CurveLeadRows[] = {
    Separator(62),
};

// ---- Curve block

catalogue_setting_row const CurveCompressionRows[] = {
    Checkbox(68, "Reduce curves where possible", 1, 1, 0,
             "If this checkbox is checked, the exporter will look at all the curves it generates to see whether "
             "or not they can be simplified to lower degree splines than you may have requested."),
    Checkbox(52, "Compress animation data", 1, 1, 0,
             "If this checkbox is checked, all animation data will be compressed as b-spline curves.  If "
             "unchecked, the animation data will be stored as raw snapshots of the skeleton at every timestep, "
             "which is usually quite a large amount of data."),
    Checkbox(219, "Use quantized curves", 1, 1, 52,
             "If this checkbox is checked, curves may be stored in quantized formats."),
    Checkbox(220, "Quant. on missed tolerance", 1, 1, 219,
             "If this checkbox is checked, a quantized format is kept even when it misses the tolerance."),
    Checkbox(263, "Allow 16-bit orientation formats", 1, 1, 219,
             "If this checkbox is checked, orientation curves may use 16-bit quantized formats."),
    Checkbox(227, "Aggressive animation compression", 1, 0, 52,
             "If this checkbox is checked, the compressor works harder to make the curves smaller."),
    Only(WithTransformChannels, IntSlider(53, "Position curve type", 1, 2, 0, 3, 52, "This slider selects the degree of the position curves.")),
    Only(WithTransformChannels, FloatSlider(149, "Position curve tolerance", 0, 0.01f, 0.00001f, 10000, 52,
                "This is the amount of leeway to give the compressor when fitting the translational movement of "
                "the animation, expressed in the art tool's system units.")),
    Only(WithTransformChannels, Checkbox(114, "Allow position jumps", 1, 0, 52,
             "If this checkbox is checked, position curves may jump where the motion does.")),
    Only(WithTransformChannels, FloatSlider(152, "Position jump tolerance", 1, 10, 0.00001f, 10000, 114,
                "A change of position larger than this between two samples is stored as a jump.")),
    Only(WithTransformChannels, Checkbox(115, "Allow position creasing", 1, 0, 52,
             "If this checkbox is checked, position curves may have creases where the motion does.")),
    Only(WithTransformChannels, FloatSlider(153, "Position crease tolerance", 1, 10, 0.00001f, 10000, 115,
                "A change of position velocity larger than this is stored as a crease.")),
    Only(WithTransformChannels, Separator(55, 52)),
    Only(WithTransformChannels, IntSlider(56, "Orientation curve type", 1, 2, 0, 3, 52,
              "This slider selects the degree of the orientation curves.")),
    Only(WithTransformChannels, FloatSlider(150, "Orientation curve tolerance", 0, 0.1f, 0.00001f, 720, 52,
                "This is the amount of leeway to give the compressor when fitting the rotational movement of the "
                "animation, expressed in degrees of rotation.")),
    Only(WithTransformChannels, Checkbox(117, "Allow orientation jumps", 1, 0, 52,
             "If this checkbox is checked, orientation curves may jump where the motion does.")),
    Only(WithTransformChannels, FloatSlider(154, "Orientation jump tolerance", 1, 10, 0.00001f, 720, 117,
                "A change of orientation, in degrees, larger than this between two samples is stored as a jump.")),
    Only(WithTransformChannels, Checkbox(118, "Allow orientation creasing", 1, 0, 52,
             "If this checkbox is checked, orientation curves may have creases where the motion does.")),
    Only(WithTransformChannels, FloatSlider(155, "Orientation crease tolerance", 1, 10, 0.00001f, 720, 118,
                "A change of angular velocity larger than this is stored as a crease.")),
    Only(WithTransformChannels, Separator(58, 52)),
    Only(WithTransformChannels, IntSlider(59, "Scale/shear curve type", 1, 2, 0, 3, 52,
              "This slider selects the degree of the scale/shear curves.")),
    Only(WithTransformChannels, FloatSlider(151, "Scale/shear curve tolerance", 0, 0.001f, 0.00001f, 10000, 52,
                "This is the amount of leeway to give the compressor when fitting scale and shear.")),
    Only(WithTransformChannels, Checkbox(120, "Allow scale/shear jumps", 1, 0, 52,
             "If this checkbox is checked, scale/shear curves may jump where the motion does.")),
    Only(WithTransformChannels, FloatSlider(156, "Scale/shear jump tolerance", 1, 1, 0.00001f, 10000, 120,
                "A change of scale/shear larger than this between two samples is stored as a jump.")),
    Only(WithTransformChannels, Checkbox(121, "Allow scale/shear creasing", 1, 0, 52,
             "If this checkbox is checked, scale/shear curves may have creases where the motion does.")),
    Only(WithTransformChannels, FloatSlider(157, "Scale/shear crease tolerance", 1, 1, 0.00001f, 10000, 121,
                "A change of scale/shear velocity larger than this is stored as a crease.")),
    Only(WithTransformChannels, Separator(61, 52)),
    Block(VectorTrackRows),
    Separator(262),
    Checkbox(229, "Use Accumulator Neighborhood", 1, 0, 0,
             "If this checkbox is checked, accumulated root motion is fitted close to its neighbouring values."),
};

// Appended by AddVectorTrackSettings, directly or through Block(VectorTrackRows) after the
// transform part of the curve block. EnabledByCaller rows take the builder's parent: 52 inside the
// curve block, possibly null from a direct call. 223 and 224 find 225 and 226 created earlier in
// the same requester. 261 needs WithVectorTrackOptions, which CurveConditions sets when either
// flag is given; 245 and 252 then each need their own flag.
catalogue_setting_row const VectorTrackRowList[] = {
    IntSlider(221, "VectorTrack Curve type", 1, 2, 0, 3, EnabledByCaller,
              "This slider selects the degree of the vector track curves."),
    FloatSlider(222, "VectorTrack Curve tolerance", 0, 0.001f, 0.00001f, 10000, EnabledByCaller,
                "This is the amount of leeway to give the compressor when fitting vector tracks."),
    Checkbox(225, "Allow VectorTrack jumps", 1, 0, EnabledByCaller,
             "If this checkbox is checked, vector track curves may jump where the values do."),
    FloatSlider(223, "VectorTrack jump tolerance", 1, 10, 0.00001f, 10000, 225,
                "A change of a vector track larger than this between two samples is stored as a jump."),
    Checkbox(226, "Allow VectorTrack creasing", 1, 0, EnabledByCaller,
             "If this checkbox is checked, vector track curves may have creases where the values do."),
    FloatSlider(224, "VectorTrack crease tolerance", 1, 10, 0.00001f, 10000, 226,
                "A change of a vector track's rate larger than this is stored as a crease."),
    Checkbox(261, "Include vector tracks", 1, 1, 0,
             "If this checkbox is checked, the animated user properties are exported as vector tracks.",
             WithVectorTrackOptions),
    Checkbox(245, "Don't oversample vector tracks", 1, 0, 261,
             "If this checkbox is checked, the vector tracks will only be sampled on frame boundaries, "
             "regardless of the overall animation setting.",
             WithDontOversample),
    Checkbox(252, "Protect constant tracks", 1, 0, 261,
             "If this checkbox is checked, vector tracks will included as curve objects even if the value "
             "doesn't change over the course of the animation.",
             WithProtectConstant),
};

// ---- The requesters

catalogue_requester_recipe const Recipes[] = {
    {1, "Root settings", "These are all the export settings.", 0, TORVEX_ROW_TABLE(RootRows), 0, 0, 0},
    {69, "File settings",
     "These are settings that affect the entire file, such as what type of file compression should be used, "
     "and how separate file records should be aligned.",
     0, TORVEX_ROW_TABLE(FileRows), 0, 0, 1},
    {10, "Texture settings", "These settings control how textures are exported.", 1, TORVEX_ROW_TABLE(TextureRows),
     0, 0, 0},
    {9, "Material settings", "These settings affect how materials are exported.", 1, NoRows, 0, 0, 0},
    {6, "Mesh settings", "These settings control how meshes are exported.", 1, TORVEX_ROW_TABLE(MeshRows), 0, 0, 0},
    {17, "Model settings",
     "A model is one object of the scene with its skeleton and the meshes bound to it.  These settings control "
     "how models are exported.",
     1, TORVEX_ROW_TABLE(ModelRows), 0, 0, 0},
    {17, "Bone settings", "These settings control how the bones of a model are exported.", 1, NoRows, 0, 0, 0},
    {4, "Animation settings", "These settings control how the entire animation of the scene is exported.", 1,
     TORVEX_ROW_TABLE(AnimationRows), 1, WithTransformChannels | WithDontOversample | WithProtectConstant, 0},
    {283, "TrackGroup settings", "These settings control how a specific character's track_group is exported.", 1,
     TORVEX_ROW_TABLE(TrackGroupRows), 1, WithTransformChannels | WithDontOversample | WithProtectConstant, 0},
    {65, "Bone animation settings",
     "These settings control how the animation of one bone of a character is compressed.  They override the "
     "settings of the character's track group for this bone.",
     1, TORVEX_ROW_TABLE(CurveLeadRows), 1, WithTransformChannels, 0},
    {293, "MorphTrack settings",
     "These settings control how a specific character's track_group (morph) is exported.", 1,
     TORVEX_ROW_TABLE(CurveLeadRows), 1, WithDontOversample | WithProtectConstant, 0},
};
// Recipes are indexed by catalogue_requester, so entries must follow the enum's order; the count
// check does not test that order. The curve masks decide the block's content. 4 and 283 get
// everything, including 261, 245 and 252. 65 gets the transform rows and 221 to 226 but not 261,
// 245 or 252. 293 gets the vector-track extras without the transform rows.
static_assert(TORVEX_ARRAY_COUNT(Recipes) == CatalogueRequesterCount, "one recipe per catalogue requester");

}  // namespace

// BuildCatalogueRequester indexes this pointer with Which after its range check.
catalogue_requester_recipe const *const CatalogueRequesterRecipes = Recipes;

// Named tables read by the public Add... builders and by AddRow's block expansion.
catalogue_row_table const InclusionSettingRows = TORVEX_ROW_TABLE(InclusionRows);
catalogue_row_table const ArtToolDataSettingRows = TORVEX_ROW_TABLE(ArtToolDataRowList);
catalogue_row_table const CurveCompressionSettingRows = TORVEX_ROW_TABLE(CurveCompressionRows);
catalogue_row_table const VectorTrackSettingRows = TORVEX_ROW_TABLE(VectorTrackRowList);
catalogue_row_table const RootBoneToleranceSettingRows = TORVEX_ROW_TABLE(RootBoneToleranceRows);

// Each box supplies the options requester's id and label (Id + FileSectionOptionsIdOffset and its
// own label), so every section box gets a distinct options requester; e.g. box 127 gets 127 +
// 0x8000.
catalogue_options const FileSectionOptions = {0, nullptr, 1, FileSectionOptionRows,
                                              (torvex_uint32)TORVEX_ARRAY_COUNT(FileSectionOptionRows)};
// Unsorted, unlike the other option tables; each texture format box reuses these rows and filters
// them with its own Active.
catalogue_options const TextureFormatOptions = TORVEX_OPTION_TABLE(23, "Compression Types", 0, TextureFormatOptionRows);

// Help of every section box, both FileRows' and the type registry's, since AddFileSectionSetting
// always passes this text.
char const *const FileSectionSettingHelp = "This combobox selects the file section in which to put this type of data.";
