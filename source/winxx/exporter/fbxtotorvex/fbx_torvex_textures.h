#ifndef FBX_TORVEX_TEXTURES_H
#define FBX_TORVEX_TEXTURES_H
// The FBX tool interface for textures and materials: the pixels and name of
// a texture, the format to use when a texture's setting asks to determine it
// from the source, and the texture maps of a material.
#include "torvex_types.h"

class FbxObject;
struct string_table;
struct tool_context;
struct tool_material;
struct tool_texture;

// A texture's pixels: 4 bytes a pixel (R, G, B, A).
struct texture_image {
  torvex_uint32 HasAlpha;      // 1 when the image file itself has an alpha channel (never for DDS)
  torvex_uint32 Width;
  torvex_uint32 Height;
  torvex_uint32 ByteSize;      // Width x Height x 4
  torvex_uint8 *Pixels;
  torvex_uint8 TopDown;        // 1: first row first; 0: last row first
  torvex_uint8 FromStbImage;   // 1: Pixels came from stb_image's allocator, 0: from AllocateMemory
  char const *FileName;        // the FBX texture's string, not copied
};

// Loads the image file of an FBX file texture: DDS files (names ending in
// ".dds", any case) with the DDS reader, everything else with stb_image.
// Null, with a message, when Texture is not a file texture ("Skipping
// texture processing of file with stacked or embedded texture.") or the
// file cannot be read ("Unable to read texture image \"%s\""). Throws
// std::bad_alloc, with nothing left allocated, when memory runs out while
// the image is loaded (the record, the file's bytes or the decoder's
// blocks): the export is refused as anywhere else, not written with the
// texture by reference. Free the result with FreeTextureImage.
texture_image *LoadTextureImage(FbxObject *Texture);
// Frees the pixels with the allocator that made them, and the record; null is accepted.
void FreeTextureImage(texture_image *Image);

// The texture-format option for an image: 42 "Raw RGBA 8888" or 20 "Raw
// RGB 888" for images not from DDS files, by whether any alpha is below
// 255; for DDS files 22 without alpha, 34 with alpha strictly between 0 and
// 255 somewhere, else 49.
torvex_uint32 ChooseTextureFormatFromSource(texture_image const *Image);

// The texture's file name interned in Strings when its object is a file
// texture, else the interned "non-file texture".
char const *GetTextureName(tool_texture const *Texture, string_table *Strings);

enum : torvex_uint32 { MaxMaterialTextureMaps = 256 };

// The texture maps of one material: pairs {property name, tool_material}.
struct material_texture_maps {
  tool_material *Material;
  torvex_uint32 Count;
  char const *PropertyNames[MaxMaterialTextureMaps];
  tool_material *Maps[MaxMaterialTextureMaps];
};

// For "DiffuseColor", "DiffuseFactor", "EmissiveFactor", "AmbientColor",
// "AmbientFactor", "SpecularColor", "SpecularFactor", "ShininessExponent",
// "Bump", "NormalMap", "TransparentColor", "TransparencyFactor",
// "ReflectionColor" and "ReflectionFactor" in this order: unless a layered
// texture is connected to the property, every connected texture that has a
// tool_material, in connection order. Stops at 256 pairs with a warning.
// Null for a tool_material without an FBX material (a texture-only entry)
// or when the record cannot be allocated. Free with FreeMaterialTextureMaps.
material_texture_maps *GetMaterialTextureMaps(tool_context *Context, tool_material *Material);
void FreeMaterialTextureMaps(material_texture_maps *Maps);

#endif
