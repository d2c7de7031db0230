/*
 * Builds, as plain strings, the expected listing of each catalogue requester, with one function
 * per requester. Pad turns a depth into indentation. Small builders emit the blocks that several
 * requesters share: the inclusion checkboxes, section combos, texture format combos, the
 * curve-compression block and root motion. Each builder takes the depth it starts at and places
 * its nested lines deeper. The per-requester functions splice those blocks between raw string
 * literals in listing order, so changing a shared builder changes every listing that uses it, and
 * flags on the builders pick which optional lines appear.
 */
#ifndef SETTINGS_CATALOGUE_GOLDEN_H
#define SETTINGS_CATALOGUE_GOLDEN_H
// The expected listing of every catalogue requester, written out by hand
// from the catalogue's tables (not generated from the code's tables).
//
// Line forms, indented two spaces per level (a requester's settings and
// children one level below it, a combo box's options requester one level
// below the combo box, its options one more):
//   requester ID "NAME" help HELP
//   checkbox ID "LABEL" detail D [enabledby ID] default on|off help HELP
//   float ID "LABEL" detail D [enabledby ID] default X range MIN MAX help HELP
//   int ID "LABEL" detail D [enabledby ID] default X range MIN MAX [pow2] help HELP
//   separator ID detail D [enabledby ID]
//   combo ID "LABEL" detail D [enabledby ID] sorted S selected OPTION help HELP
// HELP is a quoted text, "-" for none, or "*" for any text (help texts of
// free wording). Numbers compare as 32-bit floats.
#include <string>

namespace golden {

// Each depth level is two spaces, so depth 0 adds nothing and depth 2 gives four spaces; every
// builder indents its lines through this.
inline std::string Pad(int Depth) { return std::string(2 * Depth, ' '); }

// Emits the inclusion block shared by the texture, material, mesh, model, bone, animation,
// track-group, bone-animation and morph-track listings. Checkbox 2 depends on 75 and 251 depends
// on 66, so the data and user-attribute boxes are only enabled with the reference or art-tool box
// on. The block closes with separator 80 at the same depth D as the checkboxes.
inline std::string Inclusion(int D) {
  return Pad(D) + "checkbox 75 \"Include reference in export\" detail 0 default on help \"This checkbox controls whether or not there is any mention of this item in the exported file whatsoever.  If it is not checked, neither a record for this item nor its data will appear in the file.\"\n" +
         Pad(D) + "checkbox 2 \"Include data in export\" detail 1 enabledby 75 default on help \"This checkbox controls whether or not the data of this item will be stored.  If it is checked, the data will be stored.  If it is not checked, a reference that this object existed can still be stored, but the data will not be.\"\n" +
         Pad(D) + "checkbox 66 \"Include art tool specific data\" detail 1 default on help \"This checkbox controls whether or not extra attributes and properties of this item will be included in the exported file.  If it is checked, all attributes and properties attached to the item will be included in the exported file.  Otherwise, no extra data will be stored.\"\n" +
         Pad(D) + "checkbox 251 \"Only User Attributes\" detail 1 enabledby 66 default off help *\n" +
         Pad(D) + "separator 80 detail 0\n";
}

// Emits a file-section combo at depth D. Its options requester sits one level deeper with id Id +
// 32768, so 125 gives 32893. Nine option requesters follow one more level down: the
// default-placement option 124, then the eight sections 131072 to 131079. Every such combo has
// option 124 selected.
inline std::string SectionCombo(int D, unsigned Id, std::string const &Label) {
  std::string Text = Pad(D) + "combo " + std::to_string(Id) + " \"" + Label +
                     "\" detail 1 sorted 1 selected 124 help \"This combobox selects the file section in which to put this type of data.\"\n";
  Text += Pad(D + 1) + "requester " + std::to_string(Id + 32768) + " \"" + Label + "\" help -\n";
  Text += Pad(D + 2) + "requester 124 \"(allow default placement)\" help \"When this option is selected, then the type will be stored wherever it would normally go in the file format, which is in part determined by where other types are going.  Select a specific section instead if you want to force this type and its descendents into another section.\"\n";
  // Names are in index order, so Sections[n] pairs with option id 131072 + n in the loop below.
  char const *Sections[] = {"0 - StandardMainSection",           "1 - StandardRigidVertexSection",
                            "2 - StandardRigidIndexSection",     "3 - StandardDeformableVertexSection",
                            "4 - StandardDeformableIndexSection", "5 - StandardTextureSection",
                            "6 - StandardDiscardableSection",    "7 - StandardUnloadedSection"};
  for (unsigned n = 0; n < 8; ++n)
    Text += Pad(D + 2) + "requester " + std::to_string(131072 + n) + " \"" + Sections[n] +
            "\" help \"A section in the file format.\"\n";
  return Text;
}

// Emits one Vesk1 option requester with its two settings one level below it: compression slider 24
// (default 15, range 1 to 64) and YUV checkbox 106, whose default follows YuvOn. Both Vesk1
// options in a format combo carry these same two setting ids.
inline std::string VeskOption(int D, unsigned Id, std::string const &Label, bool YuvOn) {
  return Pad(D) + "requester " + std::to_string(Id) + " \"" + Label + "\" help *\n" +
         Pad(D + 1) + "int 24 \"Compression\" detail 1 default 15 range 1 64 help \"The higher the value of this slider, the smaller the file size, but the image will become more blurry.\"\n" +
         Pad(D + 1) + "checkbox 106 \"Compress in YUV space\" detail 1 default " + (YuvOn ? "on" : "off") + " help *\n";
}

// Emits a texture-format combo selecting Default, with its options requester one level down and
// the formats one more level down. WithYCoCg inserts option 285 after the two raw formats, and
// YuvOn is handed to both Vesk1 options. For example, (134, true, true) lists eleven options with
// YUV on, while WithYCoCg false gives ten.
inline std::string TextureFormatCombo(int D, unsigned Id, std::string const &Label, unsigned Default,
                                      bool YuvOn, bool WithYCoCg) {
  std::string Text = Pad(D) + "combo " + std::to_string(Id) + " \"" + Label + "\" detail 1 sorted 0 selected " +
                     std::to_string(Default) + " help *\n";
  // Every texture-format combo reuses options requester id 23, unlike section combos, whose
  // options requester id is derived from the combo id.
  Text += Pad(D + 1) + "requester 23 \"Compression Types\" help -\n";
  Text += Pad(D + 2) + "requester 20 \"Raw RGB 888\" help *\n";
  Text += Pad(D + 2) + "requester 42 \"Raw RGBA 8888\" help *\n";
  if (WithYCoCg) Text += Pad(D + 2) + "requester 285 \"YCoCg compressed\" help *\n";
  Text += VeskOption(D + 2, 134, "Vesk1 still-image compression", YuvOn);
  Text += VeskOption(D + 2, 135, "Vesk1 still-image compression with alpha channel", YuvOn);
  Text += Pad(D + 2) + "requester 22 \"4-bit S3TC no alpha\" help *\n";
  Text += Pad(D + 2) + "requester 49 \"4-bit S3TC 1-bit alpha\" help *\n";
  Text += Pad(D + 2) + "requester 50 \"8-bit S3TC explicit alpha\" help *\n";
  Text += Pad(D + 2) + "requester 51 \"8-bit S3TC interpolated alpha\" help *\n";
  Text += Pad(D + 2) + "requester 34 \"8-bit S3TC auto alpha\" help \"This setting tries both 8-bit-per-pixel S3TC formats and picks whichever one more faithfully reproduces the source texture.\"\n";
  Text += Pad(D + 2) + "requester 236 \"Determine from Source\" help \"This setting sets the output image to the format of the source texture.\"\n";
  return Text;
}

// Emits the curve-compression settings, all at the single depth D with no nesting. Transform adds
// the position, orientation and scale/shear groups, each closed by its own separator, and the
// vector-track group always follows. Checkbox 261 appears when either DontOversample or
// ProtectConstant is set, because 245 and 252 both depend on it. So (true, false, false) goes from
// the vector-track tolerances straight to separator 262 and 229, with none of 261, 245 or 252.
inline std::string CurveBlock(int D, bool Transform, bool DontOversample, bool ProtectConstant) {
  std::string Text;
  // Add indents and terminates each line, so the literals below hold only the line body.
  auto Add = [&](std::string const &Line) { Text += Pad(D) + Line + "\n"; };
  Add("checkbox 68 \"Reduce curves where possible\" detail 1 default on help \"If this checkbox is checked, the exporter will look at all the curves it generates to see whether or not they can be simplified to lower degree splines than you may have requested.\"");
  Add("checkbox 52 \"Compress animation data\" detail 1 default on help \"If this checkbox is checked, all animation data will be compressed as b-spline curves.  If unchecked, the animation data will be stored as raw snapshots of the skeleton at every timestep, which is usually quite a large amount of data.\"");
  // 219 depends on 52, and 220 and 263 depend on 219, forming a two-step chain of dependencies.
  Add("checkbox 219 \"Use quantized curves\" detail 1 enabledby 52 default on help *");
  Add("checkbox 220 \"Quant. on missed tolerance\" detail 1 enabledby 219 default on help *");
  Add("checkbox 263 \"Allow 16-bit orientation formats\" detail 1 enabledby 219 default on help *");
  Add("checkbox 227 \"Aggressive animation compression\" detail 1 enabledby 52 default off help *");
  // Every tolerance in these groups depends either on 52 directly or on its own jump or crease
  // checkbox, which in turn depends on 52.
  if (Transform) {
    Add("int 53 \"Position curve type\" detail 1 enabledby 52 default 2 range 0 3 help *");
    Add("float 149 \"Position curve tolerance\" detail 0 enabledby 52 default 0.01 range 0.00001 10000 help \"This is the amount of leeway to give the compressor when fitting the translational movement of the animation, expressed in the art tool's system units.\"");
    Add("checkbox 114 \"Allow position jumps\" detail 1 enabledby 52 default off help *");
    Add("float 152 \"Position jump tolerance\" detail 1 enabledby 114 default 10 range 0.00001 10000 help *");
    Add("checkbox 115 \"Allow position creasing\" detail 1 enabledby 52 default off help *");
    Add("float 153 \"Position crease tolerance\" detail 1 enabledby 115 default 10 range 0.00001 10000 help *");
    Add("separator 55 detail 0 enabledby 52");
    Add("int 56 \"Orientation curve type\" detail 1 enabledby 52 default 2 range 0 3 help *");
    Add("float 150 \"Orientation curve tolerance\" detail 0 enabledby 52 default 0.1 range 0.00001 720 help \"This is the amount of leeway to give the compressor when fitting the rotational movement of the animation, expressed in degrees of rotation.\"");
    Add("checkbox 117 \"Allow orientation jumps\" detail 1 enabledby 52 default off help *");
    Add("float 154 \"Orientation jump tolerance\" detail 1 enabledby 117 default 10 range 0.00001 720 help *");
    Add("checkbox 118 \"Allow orientation creasing\" detail 1 enabledby 52 default off help *");
    Add("float 155 \"Orientation crease tolerance\" detail 1 enabledby 118 default 10 range 0.00001 720 help *");
    Add("separator 58 detail 0 enabledby 52");
    Add("int 59 \"Scale/shear curve type\" detail 1 enabledby 52 default 2 range 0 3 help *");
    Add("float 151 \"Scale/shear curve tolerance\" detail 0 enabledby 52 default 0.001 range 0.00001 10000 help *");
    Add("checkbox 120 \"Allow scale/shear jumps\" detail 1 enabledby 52 default off help *");
    Add("float 156 \"Scale/shear jump tolerance\" detail 1 enabledby 120 default 1 range 0.00001 10000 help *");
    Add("checkbox 121 \"Allow scale/shear creasing\" detail 1 enabledby 52 default off help *");
    Add("float 157 \"Scale/shear crease tolerance\" detail 1 enabledby 121 default 1 range 0.00001 10000 help *");
    Add("separator 61 detail 0 enabledby 52");
  }
  // The vector-track group is emitted in every variant, including the one without transform
  // curves.
  Add("int 221 \"VectorTrack Curve type\" detail 1 enabledby 52 default 2 range 0 3 help *");
  Add("float 222 \"VectorTrack Curve tolerance\" detail 0 enabledby 52 default 0.001 range 0.00001 10000 help *");
  Add("checkbox 225 \"Allow VectorTrack jumps\" detail 1 enabledby 52 default off help *");
  Add("float 223 \"VectorTrack jump tolerance\" detail 1 enabledby 225 default 10 range 0.00001 10000 help *");
  Add("checkbox 226 \"Allow VectorTrack creasing\" detail 1 enabledby 52 default off help *");
  Add("float 224 \"VectorTrack crease tolerance\" detail 1 enabledby 226 default 10 range 0.00001 10000 help *");
  if (DontOversample || ProtectConstant)
    Add("checkbox 261 \"Include vector tracks\" detail 1 default on help *");
  if (DontOversample)
    Add("checkbox 245 \"Don't oversample vector tracks\" detail 1 enabledby 261 default off help \"If this checkbox is checked, the vector tracks will only be sampled on frame boundaries, regardless of the overall animation setting.\"");
  if (ProtectConstant)
    Add("checkbox 252 \"Protect constant tracks\" detail 1 enabledby 261 default off help \"If this checkbox is checked, vector tracks will included as curve objects even if the value doesn't change over the course of the animation.\"");
  // Separator 262 and checkbox 229 close every variant whatever the flags.
  Add("separator 262 detail 0");
  Add("checkbox 229 \"Use Accumulator Neighborhood\" detail 1 default off help *");
  return Text;
}

// Emits the move-to-origin checkbox and root-motion combo 185 with its three motion options, VDA
// (178) selected. Only the CME option 177 carries settings: six tolerances at D + 3, one level
// below its requester. The block ends with separator 62 back at depth D.
inline std::string MoveToOriginAndRootMotion(int D) {
  std::string Text;
  Text += Pad(D) + "checkbox 97 \"Move to Origin\" detail 1 default on help \"If this checkbox is checked, the initial displacement of the root bone in an animation is extracted and stored separately.\"\n";
  Text += Pad(D) + "combo 185 \"Root Motion Type\" detail 1 sorted 1 selected 178 help *\n";
  Text += Pad(D + 1) + "requester 175 \"Root Motion Types\" help -\n";
  Text += Pad(D + 2) + "requester 176 \"No root motion accumulation\" help \"This setting leaves the animation as-is, with no motion accumulation.\"\n";
  Text += Pad(D + 2) + "requester 177 \"Constant Motion Extraction (CME)\" help \"This setting stores root motion as a constant movement plus a non-constant offset.\"\n";
  // Position tolerances range up to 10000, while the rotation tolerances below stop at 360.
  Text += Pad(D + 3) + "float 158 \"X Position Tolerance\" detail 1 default 10 range 0.00001 10000 help *\n";
  Text += Pad(D + 3) + "float 159 \"Y Position Tolerance\" detail 1 default 10 range 0.00001 10000 help *\n";
  Text += Pad(D + 3) + "float 160 \"Z Position Tolerance\" detail 1 default 10 range 0.00001 10000 help *\n";
  Text += Pad(D + 3) + "float 161 \"X Rotation Tolerance\" detail 1 default 10 range 0.00001 360 help *\n";
  Text += Pad(D + 3) + "float 162 \"Y Rotation Tolerance\" detail 1 default 10 range 0.00001 360 help *\n";
  Text += Pad(D + 3) + "float 163 \"Z Rotation Tolerance\" detail 1 default 10 range 0.00001 360 help *\n";
  Text += Pad(D + 2) + "requester 178 \"Variable Delta Accumulation (VDA)\" help \"This setting stores root motion as a regular curve, and calculates accumulation at run-time.\"\n";
  Text += Pad(D) + "separator 62 detail 0\n";
  return Text;
}

// The root requester sits at depth 0 and its five settings are indented inside the raw literal
// itself, so the literal's leading spaces are part of the expected text and must survive any
// reformatting.
inline std::string RootSettings() {
  return R"(requester 1 "Root settings" help "These are all the export settings."
  float 147 "Main window width" detail 1 default 640 range 600 4096 help "This value controls the width of the export settings window."
  float 148 "Main window height" detail 1 default 480 range 300 4096 help "This value controls the height of the export settings window."
  checkbox 67 "Auto close on exit" detail 0 default off help "If this checkbox is checked, the export progress window will automatically close itself when the export is complete."
  checkbox 301 "Auto open on exit" detail 0 default off help "If this checkbox is checked, the export will automatically open the resulting file when the export is complete."
  checkbox 228 "Detailed Settings" detail 0 default on help "If this checkbox is checked, the export options will display all available settings."
)";
}

// Starts with a raw literal at depths 0 to 2 covering platform, coordinate systems, rescaling,
// compression, alignment and the type table, then appends the section combos. Frame combo 281
// lists the "No Change" default 264 plus sixteen named frames, 265 to 280. Units per meter 145 is
// enabled only by the rescale checkbox 144.
inline std::string FileSettings() {
  std::string Text = R"(requester 69 "File settings" help "These are settings that affect the entire file, such as what type of file compression should be used, and how separate file records should be aligned."
  checkbox 94 "Include exporter info" detail 1 default on help *
  checkbox 66 "Include art tool specific data" detail 1 default on help "This checkbox controls whether or not extra attributes and properties of this item will be included in the exported file.  If it is checked, all attributes and properties attached to the item will be included in the exported file.  Otherwise, no extra data will be stored."
  combo 212 "File platform" detail 1 sorted 1 selected 215 help *
    requester 213 "Coordinate system" help -
      requester 214 "Native" help *
      requester 215 "32-bit, little endian" help *
      requester 216 "32-bit, big endian" help *
      requester 217 "64-bit, little endian" help *
      requester 218 "64-bit, big endian" help *
  combo 136 "Coordinate system" detail 1 sorted 1 selected 142 help *
    requester 137 "Coordinate system" help -
      requester 142 "Use tool's coordinates" help *
      requester 138 "Right-handed, Y up" help *
      requester 139 "Right-handed, Z up" help *
      requester 140 "Left-handed, Y up" help *
      requester 141 "Left-handed, Z up" help *
  combo 281 "Tool Coordinate System" detail 1 sorted 1 selected 264 help *
    requester 282 "Tool Coordinate System" help -
      requester 264 "Default Tool Frame" help "No Change"
      requester 265 "Up=Z Back=NegY Right=X" help "Up=Z Back=NegY Right=X"
      requester 266 "Up=Z Back=NegX Right=NegY" help "Up=Z Back=NegX Right=NegY"
      requester 267 "Up=Z Back=Y Right=NegX" help "Up=Z Back=Y Right=NegX"
      requester 268 "Up=Z Back=X Right=Y" help "Up=Z Back=X Right=Y"
      requester 269 "Up=Y Back=Z Right=X" help "Up=Y Back=Z Right=X"
      requester 270 "Up=Y Back=NegX Right=Z" help "Up=Y Back=NegX Right=Z"
      requester 271 "Up=Y Back=NegZ Right=NegX" help "Up=Y Back=NegZ Right=NegX"
      requester 272 "Up=Y Back=X Right=NegZ" help "Up=Y Back=X Right=NegZ"
      requester 273 "Up=Z Back=NegY Right=NegX" help "Up=Z Back=NegY Right=NegX"
      requester 274 "Up=Z Back=X Right=NegY" help "Up=Z Back=X Right=NegY"
      requester 275 "Up=Z Back=Y Right=X" help "Up=Z Back=Y Right=X"
      requester 276 "Up=Z Back=NegX Right=Y" help "Up=Z Back=NegX Right=Y"
      requester 277 "Up=Y Back=Z Right=NegX" help "Up=Y Back=Z Right=NegX"
      requester 278 "Up=Y Back=X Right=Z" help "Up=Y Back=X Right=Z"
      requester 279 "Up=Y Back=NegZ Right=X" help "Up=Y Back=NegZ Right=X"
      requester 280 "Up=Y Back=NegX Right=NegZ" help "Up=Y Back=NegX Right=NegZ"
  checkbox 144 "Rescale scene on export" detail 1 default off help "When checked, the scene will be rescaled during export to the desired units per meter that you specify in the associated units per meter edit box."
  float 145 "Units per Meter" detail 1 enabledby 144 default 1 range 0.0001 1000 help *
  separator 146 detail 0
  combo 70 "File compression" detail 1 sorted 1 selected 300 help *
    requester 71 "File compression" help -
      requester 72 "No compression" help *
      requester 133 "Pelko-1 Compression" help *
      requester 299 "Tressle Compression" help *
      requester 300 "Tressle2 Compression" help *
  int 74 "Object alignment" detail 1 default 2 range 0 12 pow2 help "This slider controls the alignment of individual records in the resulting file."
  int 87 "Vertex object alignment" detail 1 default 5 range 0 12 pow2 help "This slider controls the alignment of vertex buffers in the resulting file."
  checkbox 95 "Include type table" detail 1 default on help *
  separator 123 detail 0
)";
  // Seven data-kind section combos follow separator 123 at depth 1. 132 comes before separator
  // 131, so ids do not ascend in the listing.
  Text += SectionCombo(1, 125, "Types default");
  Text += SectionCombo(1, 126, "Objects default");
  Text += SectionCombo(1, 127, "Rigid vertices");
  Text += SectionCombo(1, 128, "Rigid indices");
  Text += SectionCombo(1, 129, "Deformable vertices");
  Text += SectionCombo(1, 130, "Deformable indices");
  Text += SectionCombo(1, 132, "Pixel data");
  // The separator is literal text at depth 1, hence its two leading spaces.
  Text += "  separator 131 detail 0\n";
  // One section combo per type. The ids are written out rather than counted from 65537, so each id
  // must match the name beside it.
  struct {
    unsigned Id;
    char const *Name;
  } const Types[] = {
      {65537, "animation"},         {65538, "art_tool_info"},     {65539, "curve2"},
      {65540, "exporter_info"},     {65541, "material_map"},      {65542, "material"},
      {65543, "bone_binding"},      {65544, "material_binding"},  {65545, "morph_target"},
      {65546, "mesh"},              {65547, "model_mesh_binding"}, {65548, "model"},
      {65549, "periodic_loop"},     {65550, "pixel_layout"},      {65553, "bone"},
      {65554, "skeleton"},          {65555, "strings"},           {65556, "texture_mip_level"},
      {65557, "texture_image"},     {65558, "texture"},           {65559, "vector_track"},
      {65560, "transform_track"},   {65561, "text_track_entry"},  {65562, "text_track"},
      {65563, "track_group"},       {65564, "tri_material_group"}, {65565, "tri_annotation_set"},
      {65566, "tri_topology"},      {65567, "vertex_annotation_set"}, {65568, "vertex_data"},
  };
  // Each type name serves as both the combo label and its options requester's name, since
  // SectionCombo uses Label for both lines.
  for (auto const &Type : Types) Text += SectionCombo(1, Type.Id, Type.Name);
  return Text;
}

// The texture listing: inclusion block, a raw block of resize, MIP, flip and alpha settings at
// depth 1, then four format combos separated by 79, 102 and 104.
inline std::string TextureSettings() {
  std::string Text = "requester 10 \"Texture settings\" help \"These settings control how textures are exported.\"\n";
  Text += Inclusion(1);
  // The width and height sliders 13 and 16 are pow2 over the range 0 to 12, and full mip series
  // 253 depends on 27.
  Text += R"(  checkbox 12 "Force width to closest power of 2" detail 1 default on help "When this checkbox is checked, textures are resized to ensure that their widths are a power of 2 (which is required for most 3D hardware)."
  int 13 "Maximum width" detail 1 default 10 range 0 12 pow2 help "All textures are resized to ensure that their widths are not greater than the value of this slider."
  separator 11 detail 0
  checkbox 15 "Force height to closest power of 2" detail 1 default on help *
  int 16 "Maximum height" detail 1 default 10 range 0 12 pow2 help *
  separator 14 detail 0
  checkbox 27 "Generate MIP maps" detail 1 default off help *
  checkbox 253 "Full mip series" detail 1 enabledby 27 default off help "When true, the generated mip series for non-square textures goes all the way down to 1x1.  When false, the texture stops mipping after one dimension collapses to 1 pixel."
  separator 28 detail 0
  checkbox 233 "Flip texture vertically" detail 1 default off help "When this is checked, the texture will be vertically flipped before encoding."
  checkbox 234 "Flip texture horizontally" detail 1 default off help *
  separator 235 detail 0
  checkbox 248 "Treat Alpha = 1 textures as RGB" detail 1 default off help "When this is checked, the texture will be scanned to see if the alpha channel is composed of all 1.0 values.  These textures will be treated (for purposes of selecting a format) as if they were RGB only."
)";
  // The colour combos 19 and 36 and the normal/bump combos 103 and 105 share the Vesk1 defaults
  // 134 and 135. YUV is on only for the colour pair, and YCoCg is offered only by the two no-alpha
  // combos, 19 and 103.
  Text += TextureFormatCombo(1, 19, "No alpha", 134, true, true);
  Text += "  separator 79 detail 0\n";
  Text += TextureFormatCombo(1, 36, "Alpha", 135, true, false);
  Text += "  separator 102 detail 0\n";
  Text += TextureFormatCombo(1, 103, "Normal/bump without alpha", 134, false, true);
  Text += "  separator 104 detail 0\n";
  Text += TextureFormatCombo(1, 105, "Normal/bump with alpha", 135, false, false);
  return Text;
}

// Materials have nothing beyond the shared inclusion block.
inline std::string MaterialSettings() {
  return "requester 9 \"Material settings\" help \"These settings affect how materials are exported.\"\n" + Inclusion(1);
}

// The mesh listing: inclusion block, then one raw literal. In combos 287, 290 and 255 the options
// requester reuses the combo's own id, while morph combo 237 uses 238. Option 241 holds the
// frame-by-frame morph settings at depth 4, one level below that option. 242 and its dependent 296
// return to depth 1 after the combo.
inline std::string MeshSettings() {
  std::string Text = "requester 6 \"Mesh settings\" help \"These settings control how meshes are exported.\"\n";
  Text += Inclusion(1);
  // Inside option 241, 166 depends on 165 and the curve settings 189 to 207 depend on 188. 231
  // depends on 230, which itself depends on 188.
  Text += R"(  checkbox 246 "Use Full Mesh pathnames" detail 1 default off help "If this checkbox is checked, the mesh's name will be the fullest identifying string that we can extract from the tool. If unchecked the shortest name that uniquely identifies the object will be used."
  checkbox 247 "Preserve Bones affecting no verts" detail 1 default off help *
  checkbox 174 "Bind meshes to nearest parent" detail 1 default off help "If this checkbox is checked, the mesh will look for parent bones that have been included in the file if their own bone has specifically been unincluded by the user.  If the box is not checked, then meshes always bind to their own bone, even if it has been unincluded."
  checkbox 76 "Truncate vertex indices to 16-bit" detail 1 default off help "If this checkbox is checked, then the index list for each mesh will show up as 16-bit values in the exported file, rather than 32-bit values which is the default."
  checkbox 143 "Use clockwise triangles" detail 1 default off help "If this checkbox is checked, the triangles for each mesh will be wound clockwise, instead of the default, which is counter-clockwise."
  checkbox 186 "Double 2-sided Triangles" detail 1 default off help *
  checkbox 295 "Disable Vertex Merging" detail 1 default off help *
  combo 287 "Vertex Normal Format" detail 1 sorted 1 selected 288 help *
    requester 287 "Vertex Normal Format" help -
      requester 288 "float32" help *
      requester 289 "DEC3N" help *
      requester 297 "float16" help *
  combo 290 "Vertex Color Format" detail 1 sorted 1 selected 291 help *
    requester 290 "Vertex Color Format" help -
      requester 291 "float32" help *
      requester 292 "ubyte8" help *
      requester 298 "float16" help *
  checkbox 7 "Allow vertex weighting" detail 1 default on help *
  int 8 "Bones per vertex" detail 1 enabledby 7 default 4 range 1 16 help "This slider controls how many bones can influence any given vertex.  If there are more bones influencing a vertex than this number, only the most influencial ones will be considered."
  combo 255 "Bone Weight Format" detail 1 enabledby 7 sorted 1 selected 256 help *
    requester 255 "Bone Weight Format" help -
      requester 256 "ubyte8" help *
      requester 257 "float16" help *
      requester 258 "float32" help *
  checkbox 286 "Always use skinned format" detail 1 enabledby 7 default off help "If this checkbox is checked, the mesh will always select a skinned format rather than treating meshes with only one bone as rigid."
  checkbox 81 "Allow texture coordinates" detail 1 default on help *
  int 82 "Coords per vertex" detail 1 enabledby 81 default 1 range 1 64 help *
  checkbox 88 "Insert dummy coords if missing" detail 1 enabledby 81 default on help *
  int 83 "Elements per coord" detail 1 enabledby 81 default 2 range 1 4 help *
  checkbox 244 "Flip U Coordinate" detail 1 enabledby 81 default off help *
  checkbox 243 "Flip V Coordinate" detail 1 enabledby 81 default off help *
  checkbox 84 "Allow vertex colors" detail 1 default off help *
  int 85 "Colors per vertex" detail 1 enabledby 84 default 1 range 1 64 help *
  checkbox 89 "Insert dummy colors if missing" detail 1 enabledby 84 default on help "If this checkbox is checked, and a mesh does not have the number of vertex color channels indicated by the \"Color per vertex\" slider, white colors will be inserted to fill in."
  int 86 "Elements per color" detail 1 enabledby 84 default 3 range 1 4 help *
  checkbox 249 "Use tool tangents where possible" detail 1 default off help *
  int 250 "UV Set for Tangents" detail 1 enabledby 249 default 0 range 0 15 help *
  checkbox 99 "Include tangent vectors" detail 1 default off help *
  checkbox 100 "Include binormal vectors" detail 1 default off help *
  checkbox 101 "Include cross vectors" detail 1 default off help *
  float 211 "Tangent merging tolerance" detail 1 default 75 range 0 180 help "This value says how many degrees the tangent or binormal of two coincident vertices may differ while still being averaged together."
  checkbox 98 "Include per-bone triangle arrays" detail 1 default off help *
  checkbox 77 "Include topology information" detail 1 default off help *
  checkbox 90 "Include vertex annotation" detail 1 default off help *
  checkbox 91 "Use indexed vertex annotation" detail 1 enabledby 90 default off help "When this checkbox is checked, vertex annotation will be stored in the file as index/data pairs.  If it is not checked, then it will be stored as a parallel array to the normal vertex data."
  checkbox 92 "Include triangle annotation" detail 1 default off help *
  checkbox 93 "Use indexed triangle annotation" detail 1 enabledby 92 default off help *
  combo 237 "Morph Targets" detail 1 sorted 1 selected 239 help *
    requester 238 "Morph Targets" help -
      requester 239 "Don't Extract Morphs" help *
      requester 240 "Look for morph modifier meshes" help *
      requester 241 "Extract mesh frame by frame" help *
        checkbox 165 "Set total frame count" detail 1 default off help "When this checkbox is checked, you must specify a total number of frames to export for this mesh's snapshots.  These snapshots will be spaced evenly through the animation.  If you do not check this box, the mesh will have a snapshot taken at every frame."
        float 166 "Frame count" detail 1 enabledby 165 default 10 range 1 10000 help *
        checkbox 210 "Relative to bone animation" detail 1 default off help "When enabled, the position and normal movement of each vertex will be stored relative to where the bone animation would have put it."
        checkbox 188 "Create vertex morph curves" detail 1 default off help "When enabled, the movement during the animation of each vertex will be encoded as a spline curve and stored as vertex annotation data."
        checkbox 230 "Use quantized curves" detail 1 enabledby 188 default on help *
        checkbox 231 "Quant. on missed tolerance" detail 1 enabledby 230 default on help *
        checkbox 232 "Aggressive animation compression" detail 1 enabledby 188 default off help *
        int 189 "Position curve type" detail 1 enabledby 188 default 2 range 0 3 help *
        float 190 "Position curve tolerance" detail 1 enabledby 188 default 0.01 range 0.00001 10000 help *
        float 191 "Position jump tolerance" detail 1 enabledby 188 default 10 range 0.00001 10000 help *
        float 192 "Position crease tolerance" detail 1 enabledby 188 default 10 range 0.00001 10000 help *
        separator 193 detail 0 enabledby 188
        int 194 "Normal curve type" detail 1 enabledby 188 default 1 range 0 3 help *
        float 195 "Normal curve tolerance" detail 1 enabledby 188 default 0.01 range 0.00001 2 help "This is the amount of leeway to give the compressor when fitting the vertex normal, expressed from zero to two (since normals go from -1 to +1)."
        float 196 "Normal jump tolerance" detail 1 enabledby 188 default 0.2 range 0.00001 2 help *
        float 197 "Normal crease tolerance" detail 1 enabledby 188 default 0.2 range 0.00001 2 help *
        separator 198 detail 0 enabledby 188
        int 200 "Color curve type" detail 1 enabledby 188 default 1 range 0 3 help *
        float 199 "Color curve tolerance" detail 1 enabledby 188 default 0.01 range 0.00001 1 help *
        float 201 "Color jump tolerance" detail 1 enabledby 188 default 0.2 range 0.00001 1 help *
        float 202 "Color crease tolerance" detail 1 enabledby 188 default 0.2 range 0.00001 1 help *
        separator 203 detail 0 enabledby 188
        int 204 "Texture coordinate curve type" detail 1 enabledby 188 default 1 range 0 3 help *
        float 205 "Texture coordinate curve tolerance" detail 1 enabledby 188 default 0.0009765625 range 0.00001 1 help "This is the amount of leeway to give the compressor when fitting the vertex texture coordinates, expressed as zero to one, covering the whole texture size."
        float 206 "Texture coordinate jump tolerance" detail 1 enabledby 188 default 0.1 range 0.00001 1 help *
        float 207 "Texture coordinate crease tolerance" detail 1 enabledby 188 default 0.1 range 0.00001 1 help *
  checkbox 242 "Store morph targets as deltas from the base mesh" detail 1 default on help "When this checkbox is checked, morph targets are not stored as full meshes, but as deltas from the base mesh."
  checkbox 296 "Filter zero delta members" detail 1 enabledby 242 default off help "When enabled, any morph components that have zero change over the animation will be filtered from the output."
)";
  return Text;
}

// Models get the inclusion block and move-to-origin checkbox 97, without the root-motion combo
// that the animation listings add.
inline std::string ModelSettings() {
  return "requester 17 \"Model settings\" help *\n" + Inclusion(1) +
         "  checkbox 97 \"Move to Origin\" detail 1 default on help *\n";
}

// Bones carry only the inclusion block under their requester line.
inline std::string BoneSettings() {
  return "requester 17 \"Bone settings\" help \"These settings control how the bones of a model are exported.\"\n" +
         Inclusion(1);
}

// The animation listing: inclusion block, then loop count and oversampling settings (260 depends
// on 173), then root motion and the full curve block with all three flags set.
inline std::string AnimationSettings() {
  std::string Text = "requester 4 \"Animation settings\" help \"These settings control how the entire animation of the scene is exported.\"\n";
  Text += Inclusion(1);
  Text += R"(  int 284 "Default Loop Count" detail 0 default 1 range 0 64 help "Controls how many times a control created with default settings from this animation will loop.  The default is to play through once and stop.  Set this to 0 for indefinite looping."
  checkbox 294 "Clamped looping by default" detail 1 default off help *
  int 173 "Oversampling" detail 1 default 2 range 1 8 help *
  checkbox 260 "Use synthetic oversampling" detail 1 enabledby 173 default off help "If this box is checked, oversampling will interpolate the sampled keys, rather than using the values reported by the tool."
  separator 254 detail 0
)";
  Text += MoveToOriginAndRootMotion(1);
  Text += CurveBlock(1, true, true, true);
  return Text;
}

// Same composition as the animation listing minus the loop and oversampling settings: inclusion,
// root motion, then the full curve block.
inline std::string TrackGroupSettings() {
  return "requester 283 \"TrackGroup settings\" help \"These settings control how a specific character's track_group is exported.\"\n" +
         Inclusion(1) + MoveToOriginAndRootMotion(1) + CurveBlock(1, true, true, true);
}

// Separator 62 is added directly, since the root-motion block that ends with it in other listings
// is absent here. The curve block keeps the transform groups but drops 261, 245 and 252.
inline std::string BoneAnimationSettings() {
  return "requester 65 \"Bone animation settings\" help *\n" + Inclusion(1) + "  separator 62 detail 0\n" +
         CurveBlock(1, true, false, false);
}

// Morph tracks take the same separator 62 and the curve block without transform groups. It runs
// from 68 to 227, then straight into the vector-track settings, and keeps 261, 245 and 252.
inline std::string MorphTrackSettings() {
  return "requester 293 \"MorphTrack settings\" help \"These settings control how a specific character's track_group (morph) is exported.\"\n" +
         Inclusion(1) + "  separator 62 detail 0\n" + CurveBlock(1, false, true, true);
}

}  // namespace golden

#endif
