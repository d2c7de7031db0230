// The texture and material phases: every included texture becomes a
// torvex_texture (pixels loaded, flipped, sized and encoded as its settings
// say), and every included material gets its texture maps and its texture.
#include <cmath>
#include <cstring>

#include "fbx_torvex_textures.h"
#include "fbx_torvex_tool_context.h"
#include "fbxsdk.h"
#include "torvex_data_tree_writer.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_pointer_hash.h"
#include "torvex_requester.h"
#include "torvex_scene_parser.h"
#include "torvex_settings_tree.h"
#include "torvex_string_table.h"
#include "torvex_texture_builder.h"
#include "torvex_texture_phase.h"
#include "torvex_tool_node_graph.h"

namespace {

// Setting ids read from a texture's requester or from its selected format option's requester, the
// format options this file treats specially, and the default section for pixel data.
enum : torvex_uint32 {
  ForceWidthPowerOfTwoId = 12,
  MaximumWidthId = 13,
  ForceHeightPowerOfTwoId = 15,
  MaximumHeightId = 16,
  NoAlphaFormatId = 19,
  CompressionId = 24,
  GenerateMipMapsId = 27,
  AlphaFormatId = 36,
  NormalWithoutAlphaFormatId = 103,
  NormalWithAlphaFormatId = 105,
  CompressInYUVId = 106,
  PixelDataSectionId = 132,
  FlipVerticallyId = 233,
  FlipHorizontallyId = 234,
  DetermineFromSourceOption = 236,
  TreatOpaqueAlphaAsRGBId = 248,
  FullMipSeriesId = 253,
  VeskOption = 134,
  VeskWithAlphaOption = 135,
  TextureSectionDefault = 5,
};

// What a texture-format option asks of the builder.
struct texture_format {
  torvex_uint32 Option;
  torvex_int32 Encoding;
  torvex_pixel_layout const *Layout;
  torvex_int32 SubFormat;
};

// Options served by the generic builder, scanned in order by BeginTextureForOption and
// IsKnownOption; the first entry whose option matches wins.
texture_format const TextureFormats[] = {
    {20, RawTextureEncoding, &PixelLayoutRGB888, 0},
    {42, RawTextureEncoding, &PixelLayoutRGBA8888, 0},
    {22, S3TCTextureEncoding, &PixelLayoutBGR565, S3TCColorOnly},
    {49, S3TCTextureEncoding, &PixelLayoutBGRA5551, S3TCOneBitAlpha},
    {50, S3TCTextureEncoding, &PixelLayoutBGRA8888, S3TCExplicitAlpha},
    {51, S3TCTextureEncoding, &PixelLayoutBGRA8888, S3TCInterpolatedAlpha},
    {34, S3TCTextureEncoding, &PixelLayoutBGRA8888, S3TCAutoAlpha},
    {285, YCoCgTextureEncoding, &PixelLayoutBGR888, 0},
};

// Pixels are 4 bytes with alpha last, so only bytes 3, 7, 11 and so on are read; it returns at the
// first alpha below 255, and false for an empty image.
bool AnyAlphaBelowOpaque(texture_image const *Image) {
  for (torvex_uint64 At = 3; At < Image->ByteSize; At += 4)
    if (Image->Pixels[At] < 255) return true;
  return false;
}

// A setting of the option selected in combo box ComboId (the option's own
// requester); 0 when any of them is missing.
torvex_int32 GetSelectedOptionSetting(settings_node const *Node, torvex_uint32 ComboId, torvex_uint32 Id) {
  while (Node && !Node->Requester) Node = Node->Parent;
  // As in GetSettingInt, only the nearest node with a requester is searched; Id is then looked up
  // in the selected option's own requester.
  requester_setting const *Combo = Node ? FindSettingById(Node->Requester, ComboId) : nullptr;
  if (!Combo || Combo->Type != ComboBoxSetting || !Combo->TypeData.ComboBox.Selected) return 0;
  return GetSettingValue(FindSettingById(Combo->TypeData.ComboBox.Selected, Id));
}

texture_builder *BeginTextureForOption(settings_node const *Settings, torvex_uint32 ComboId, torvex_uint32 Option,
                                       torvex_int32 Width, torvex_int32 Height) {
  // These two options bypass the table: the flags record the alpha variant, and the selected
  // option's own settings choose YUV and the compression value.
  if (Option == VeskOption || Option == VeskWithAlphaOption) {
    torvex_uint32 Flags = VeskRequiredFlag | (Option == VeskWithAlphaOption ? (torvex_uint32)VeskAlphaFlag : 0u);
    if (!GetSelectedOptionSetting(Settings, ComboId, CompressInYUVId)) Flags |= VeskNoYUVFlag;
    return BeginVeskTexture(Width, Height, GetSelectedOptionSetting(Settings, ComboId, CompressionId), Flags);
  }
  for (texture_format const &Format : TextureFormats) {
    if (Format.Option != Option) continue;
    texture_builder *Builder = BeginTexture(Width, Height, Format.Encoding);
    if (Builder) {
      Builder->Layout = *Format.Layout;
      Builder->SubFormat = Format.SubFormat;
      if (Format.Encoding == RawTextureEncoding) Builder->StrideAlignment = 4;
    }
    return Builder;
  }
  return nullptr;
}

// Accepts exactly the options BeginTextureForOption can begin, so a null builder after this check
// means the builder itself could not be made.
bool IsKnownOption(torvex_uint32 Option) {
  if (Option == VeskOption || Option == VeskWithAlphaOption) return true;
  for (texture_format const &Format : TextureFormats)
    if (Format.Option == Option) return true;
  return false;
}

// Builds the texture of a loaded image as its settings say; null when the
// format is not recognised or the builder cannot be made.
texture_builder *EncodeTextureImage(tool_texture const *Entry, texture_image const *Image, char const *Name) {
  settings_node const *Settings = Entry->Settings;
  bool HasAlpha = Image->HasAlpha != 0;
  // An image whose alpha bytes are all 255 is then handled as one without alpha, which decides the
  // combo box read below.
  if (HasAlpha && GetSettingInt(Settings, TreatOpaqueAlphaAsRGBId)) HasAlpha = AnyAlphaBelowOpaque(Image);
  torvex_int32 const Width = (torvex_int32)Image->Width, Height = (torvex_int32)Image->Height;
  torvex_int64 const RowBytes = 4 * (torvex_int64)Width;
  // Bottom-up images start at their last row and step back, so rows are always walked top to
  // bottom; width 8, height 4 gives 32-byte rows, First at byte 96 and Stride -32.
  torvex_uint8 const *First = Image->TopDown ? Image->Pixels : Image->Pixels + RowBytes * (Height - 1);
  torvex_int64 Stride = Image->TopDown ? RowBytes : -RowBytes;
  bool const FlipH = GetSettingInt(Settings, FlipHorizontallyId) != 0, FlipV = GetSettingInt(Settings, FlipVerticallyId) != 0;
  torvex_uint8 *Flipped = nullptr;
  if (FlipH || FlipV) {
    Flipped = FlipTextureRows(First, Stride, Width, Height, FlipH, FlipV);
    if (!Flipped) return nullptr;
    // The flipped copy is top-down and tightly packed, so the stride becomes a positive row
    // length.
    First = Flipped, Stride = RowBytes;
  }
  torvex_int32 const TargetWidth =
      GetTextureTargetSide(Width, GetSettingInt(Settings, ForceWidthPowerOfTwoId) != 0, GetSettingInt(Settings, MaximumWidthId));
  torvex_int32 const TargetHeight = GetTextureTargetSide(Height, GetSettingInt(Settings, ForceHeightPowerOfTwoId) != 0,
                                               GetSettingInt(Settings, MaximumHeightId));
  torvex_int32 const Levels = GetSettingInt(Settings, GenerateMipMapsId)
                                  ? CountTextureMIPLevels(TargetWidth, TargetHeight, GetSettingInt(Settings, FullMipSeriesId) != 0)
                                  : 1;
  // One combo box per pairing of normal map and alpha holds the format; HasAlpha here is the value
  // after the opaque-alpha test.
  torvex_uint32 const ComboId = Entry->NormalMap ? (HasAlpha ? NormalWithAlphaFormatId : NormalWithoutAlphaFormatId)
                                                 : (HasAlpha ? AlphaFormatId : NoAlphaFormatId);
  torvex_uint32 Option = GetSettingOptionId(Settings, ComboId);
  if (Option == DetermineFromSourceOption) Option = ChooseTextureFormatFromSource(Image);
  texture_builder *Builder = nullptr;
  if (!IsKnownOption(Option)) {
    TorvexLog(WarningLog, ExporterLogOrigin, "Unrecognized image format identifier for texture %s", Name);
  } else {
    Builder = BeginTextureForOption(Settings, ComboId, Option, TargetWidth, TargetHeight);
    if (Builder) EncodeImage(Builder, Width, Height, (torvex_int32)Stride, Levels, First);
  }
  TorvexDeallocate(Flipped);
  return Builder;
}

// Pins every level's pixel bytes to the "Pixel data" section.
void PinPixelData(phase_context *Context, torvex_texture const *Texture) {
  torvex_uint32 const Section = GetChosenSection(Context->FileSettings, PixelDataSectionId, TextureSectionDefault);
  for (torvex_int32 Image = 0; Image < Texture->ImageCount; ++Image) {
    torvex_texture_image const &Levels = Texture->Images[Image];
    for (torvex_int32 Level = 0; Level < Levels.MIPLevelCount; ++Level) {
      void const *Bytes = Levels.MIPLevels[Level].PixelBytes;
      if (!Bytes) continue;
      // Levels without bytes or without a write record are skipped; the others are placed in that
      // section and pinned.
      object_write_record *Record = GetObjectWriteRecord(Context->TreeWriter, nullptr, Bytes);
      if (!Record) continue;
      Record->Location.Section = Section;
      Record->Pinned = 1;
    }
  }
}

} // namespace

// The nearer power of two (ties go up); 1 for 1 and below.
static torvex_int32 NearestPowerOfTwo(torvex_int32 Value) {
  // Lower ends as the largest power of two not above Value, at least 1; 300 gives 256 and 512 and
  // picks 256 as 44 < 212, while 6 gives 4 and 8 and the tie 2 = 2 picks 8.
  torvex_int64 Lower = 1;
  while (Lower * 2 <= Value) Lower *= 2;
  torvex_int64 const Upper = Lower * 2;
  return (torvex_int32)(Value - Lower < Upper - Value ? Lower : Upper);
}

torvex_int32 GetTextureTargetSide(torvex_int32 Side, bool PowerOfTwo, torvex_int32 Maximum) {
  // The maximum is applied last, so it caps even a rounded side and the result need not be a power
  // of two: 300 rounded with maximum 200 gives 256, then 200.
  if (PowerOfTwo) Side = NearestPowerOfTwo(Side);
  if (Side < 1) Side = 1;
  return Side > Maximum ? Maximum : Side;
}

// Levels made by halving both sides together: until either side reaches 0,
// or with a full series until both have.
torvex_int32 CountTextureMIPLevels(torvex_int32 Width, torvex_int32 Height, bool FullSeries) {
  torvex_int32 Levels = 0;
  // For 256 by 64 the default stops when 64 halves to 0, giving 7 levels down to 4 by 1; a full
  // series goes on through 2 by 0 and 1 by 0, giving 9.
  while (FullSeries ? (Width > 0 || Height > 0) : (Width > 0 && Height > 0)) {
    ++Levels;
    Width >>= 1, Height >>= 1;
  }
  return Levels;
}

// The rows flipped into a new top-down buffer.
torvex_uint8 *FlipTextureRows(torvex_uint8 const *First, torvex_int64 Stride, torvex_int32 Width, torvex_int32 Height,
                       bool Horizontal, bool Vertical) {
  torvex_int64 const RowBytes = 4 * (torvex_int64)Width;
  torvex_uint8 *Copy = (torvex_uint8 *)TorvexAllocate(4, (torvex_uint64)RowBytes * Height);
  if (!Copy) return nullptr;
  // Rows are first copied in the given order through Stride, so a negative stride already yields a
  // top-down copy before any flip.
  for (torvex_int32 Row = 0; Row < Height; ++Row) std::memcpy(Copy + Row * RowBytes, First + Row * Stride, RowBytes);
  torvex_uint8 Pixel[4];
  if (Vertical) {
    for (torvex_int32 Row = 0; Row < Height / 2; ++Row)
      for (torvex_int64 Byte = 0; Byte < RowBytes; ++Byte)
        std::swap(Copy[Row * RowBytes + Byte], Copy[(Height - 1 - Row) * RowBytes + Byte]);
  }
  if (Horizontal) {
    for (torvex_int32 Row = 0; Row < Height; ++Row) {
      torvex_uint8 *Line = Copy + Row * RowBytes;
      // Whole 4-byte pixels are swapped, so the channel order inside each pixel is kept; the
      // middle column of an odd width stays.
      for (torvex_int32 Column = 0; Column < Width / 2; ++Column) {
        std::memcpy(Pixel, Line + 4 * Column, 4);
        std::memcpy(Line + 4 * Column, Line + 4 * (Width - 1 - Column), 4);
        std::memcpy(Line + 4 * (Width - 1 - Column), Pixel, 4);
      }
    }
  }
  return Copy;
}

// The name messages give a texture: its object's name, else its file name,
// else a placeholder, so that no message names an empty string.
static char const *NameTextureForMessages(tool_texture const *Entry, string_table *Strings) {
  char const *Name = Entry->Texture ? Entry->Texture->GetName() : nullptr;
  if (!Name || !*Name) Name = GetTextureName(Entry, Strings);
  return MapString(Strings, Name && *Name ? Name : "(unnamed)");
}

void ExportTexture(tool_texture *Entry, phase_context *Context) {
  char const *Name = NameTextureForMessages(Entry, Context->Strings);
  settings_node const *Settings = Entry->Settings;
  texture_builder *Builder = nullptr;
  // Only an included texture that has a settings node is loaded; anything else falls through to
  // the empty texture below.
  if (Settings && IsItemIncluded(Settings)) {
    texture_image *Image = LoadTextureImage(Entry->Texture);
    if (!Image) {
      TorvexLog(WarningLog, ExporterLogOrigin, "Texture %s stored by reference only", Name);
    } else {
      Builder = EncodeTextureImage(Entry, Image, Name);
      FreeTextureImage(Image);
    }
  }
  if (!Builder) {  // an empty texture keeps its place, so materials can refer to it
    // Reached for an excluded texture, a failed load and a failed encoding alike: a 0 by 0 raw
    // RGBA texture.
    Builder = BeginTexture(0, 0, RawTextureEncoding);
    if (!Builder) return;
    Builder->Layout = PixelLayoutRGBA8888;
    Builder->StrideAlignment = 4;
  }
  torvex_int32 const Size = GetResultingTextureSize(Builder);
  void *Memory = Size > 0 ? MemoryArenaPush(Context->Arena, Size) : nullptr;
  torvex_texture *Texture = EndTextureInPlace(Builder, Memory);
  // When the texture cannot be ended or added to the root list, Entry->BuiltTexture stays as it
  // was, so no material picks it up.
  if (!Texture || !AppendRootReference(Context, RootTextures, Texture)) return;
  Texture->FromFileName = GetTextureName(Entry, Context->Strings);
  Entry->BuiltTexture = Texture;
  PinPixelData(Context, Texture);
}

void ExportMaterial(phase_context *Context, tool_material *Entry, torvex_int32) {
  // Only a material given a record before this phase is filled in; this phase adds its maps and
  // texture but never creates the record.
  torvex_material *Record = Entry->BuiltMaterial;
  if (!Record) return;
  if (IsItemIncluded(Entry->Settings)) {
    material_texture_maps *Maps = GetMaterialTextureMaps(Context->Tool, Entry);
    if (Maps && Maps->Count > 0) {
      // Room is taken for every pair while MapCount counts only the kept ones; a failed push
      // leaves Maps null and MapCount 0.
      Record->Maps = (torvex_material_map *)MemoryArenaPush(Context->Arena, sizeof(torvex_material_map) * Maps->Count);
      Record->MapCount = 0;
      for (torvex_uint32 Pair = 0; Record->Maps && Pair < Maps->Count; ++Pair) {
        char const *Usage = MapString(Context->Strings, Maps->PropertyNames[Pair]);
        torvex_material *Map = Maps->Maps[Pair]->BuiltMaterial;
        // A pair is dropped when its map material was not built or its property name is empty.
        if (!Map || !Usage || !*Usage) continue;
        torvex_material_map &Out = Record->Maps[Record->MapCount++];
        MakeEmptyDataTypeObject(torvex_material_map_type, &Out);
        Out.Usage = Usage;
        Out.Map = Map;
      }
    }
    FreeMaterialTextureMaps(Maps);
  }
  void *Found = nullptr;
  // The texture link is set whether or not the material is included, through the tool's texture
  // map keyed by the scene texture; an unbuilt texture leaves Record->Texture unchanged.
  if (Entry->Texture && FindPointerInHash(Context->Tool->TextureMap, PointerHashKey(Entry->Texture), &Found) && Found) {
    tool_texture const *Texture = (tool_texture const *)Found;
    if (Texture->BuiltTexture) Record->Texture = Texture->BuiltTexture;
  }
}
