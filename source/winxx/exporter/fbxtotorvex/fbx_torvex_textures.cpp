// Texture pixels, texture names and material texture maps from the FBX scene.
#include "fbx_torvex_textures.h"

#include <cstring>
#include <new>

#include "fbx_torvex_stb_image.h"
#include "fbx_torvex_tool_context.h"
#include "fbxsdk.h"
#include "torvex_dds.h"
#include "torvex_device_names.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_pointer_hash.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"

namespace {

// Texture-format options of the catalogue.
enum : torvex_uint32 {
  RawRGB888Option = 20,
  RawRGBA8888Option = 42,
  S3TCNoAlphaOption = 22,
  S3TCOneBitAlphaOption = 49,
  S3TCAutoAlphaOption = 34,
};

char const *const MaterialMapProperties[] = {
    "DiffuseColor",     "DiffuseFactor",      "EmissiveFactor",  "AmbientColor",    "AmbientFactor",
    "SpecularColor",    "SpecularFactor",     "ShininessExponent", "Bump",          "NormalMap",
    "TransparentColor", "TransparencyFactor", "ReflectionColor", "ReflectionFactor"};

} // namespace

// The record is zeroed before any decoder runs, so Pixels stays null and FromStbImage stays 0
// until a branch below sets them; DDS files and device paths therefore keep HasAlpha at 0.
texture_image *LoadTextureImage(FbxObject *Texture) {
  FbxFileTexture *File = Texture ? FbxCast<FbxFileTexture>(Texture) : nullptr;
  if (!File) {
    TorvexLog(WarningLog, ConverterLogOrigin, "Skipping texture processing of file with stacked or embedded texture.");
    return nullptr;
  }
  // This snapshot is compared after loading. Any rise in the failure count during the load becomes
  // std::bad_alloc, even when the decoder recovered from the failure.
  torvex_uint64 const FailedAllocations = GetFailedAllocationCount();
  texture_image *Image = (texture_image *)TorvexAllocate(alignof(texture_image), sizeof(texture_image));
  if (!Image) throw std::bad_alloc();
  std::memset(Image, 0, sizeof(*Image));
  // TopDown is set to 1 for every image this function returns; nothing here ever sets it to 0.
  Image->TopDown = 1;
  char const *FileName = File->GetFileName();
  torvex_int32 Width = 0, Height = 0;
  // The name's checks and the decoder's copies of a file come from the
  // standard heap: the record goes when they run out of it.
  try {
    // A device path leaves Pixels null, so it ends at the "Unable to read" error below and returns
    // null.
    if (PathNamesWindowsDevice(FileName)) {
      // Never opened: a device is no image, and a serial port can block the
      // read for good.
    } else if (HasDDSExtension(FileName)) {
      if (LoadDDS(FileName, &Image->Pixels, &Width, &Height)) Image->FromStbImage = 0;
    } else {
      torvex_int32 Channels = 0;
      // Channels is the file's own channel count, while Pixels always holds 4 bytes a pixel. A
      // 3-channel file therefore gets HasAlpha 0 and a 4-channel file gets 1.
      Image->Pixels = DecodeImageFile(FileName, &Width, &Height, &Channels);
      Image->FromStbImage = 1;
      Image->HasAlpha = Channels == 4 ? 1 : 0;
    }
  } catch (...) {
    // On an exception from the name checks or a decoder, the partly filled record is released and
    // the exception goes on to the caller.
    FreeTextureImage(Image);
    throw;
  }
  // An image the heap had no room for is no unreadable file; and when a
  // block failed whose loss the decoder got over (a format it tried
  // first), the export is refused all the same, so it stops here.
  if (GetFailedAllocationCount() != FailedAllocations) {
    FreeTextureImage(Image);
    throw std::bad_alloc();
  }
  // With no pixels there is nothing to release but the record itself.
  if (!Image->Pixels) {
    TorvexDeallocate(Image);
    TorvexLog(ErrorLog, ConverterLogOrigin, "Unable to read texture image \"%s\"", FileName);
    return nullptr;
  }
  Image->Width = (torvex_uint32)Width, Image->Height = (torvex_uint32)Height;
  // ByteSize is computed in 32 bits. For example, a 64 x 32 image gives 64 * 32 * 4 = 8192.
  Image->ByteSize = Image->Width * Image->Height * 4;
  Image->FileName = FileName;
  return Image;
}

// FromStbImage picks which allocator gets the pixels back, so the pixels must be freed here and
// not by hand.
void FreeTextureImage(texture_image *Image) {
  if (!Image) return;
  if (Image->FromStbImage) FreeDecodedImage(Image->Pixels);
  else TorvexDeallocate(Image->Pixels);
  TorvexDeallocate(Image);
}

torvex_uint32 ChooseTextureFormatFromSource(texture_image const *Image) {
  bool SomeAlpha = false, MidAlpha = false;
  // The count is widened to 64 bits before multiplying, so Width * Height cannot wrap.
  torvex_uint64 const Count = (torvex_uint64)Image->Width * Image->Height;
  for (torvex_uint64 Pixel = 0; Pixel < Count; ++Pixel) {
    // Byte 3 of each 4-byte pixel is alpha. SomeAlpha means some alpha is below 255; MidAlpha
    // means some alpha is strictly between 0 and 255.
    torvex_uint8 const Alpha = Image->Pixels[4 * Pixel + 3];
    SomeAlpha |= Alpha < 255;
    MidAlpha |= Alpha > 0 && Alpha < 255;
  }
  // Non-DDS images only check SomeAlpha. For DDS, pixels with alphas {255, 0, 255} give SomeAlpha
  // true and MidAlpha false, which picks the one-bit option.
  if (!HasDDSExtension(Image->FileName)) return SomeAlpha ? RawRGBA8888Option : RawRGB888Option;
  if (!SomeAlpha) return S3TCNoAlphaOption;
  return MidAlpha ? S3TCAutoAlphaOption : S3TCOneBitAlphaOption;
}

char const *GetTextureName(tool_texture const *Texture, string_table *Strings) {
  FbxFileTexture const *File = Texture->Texture ? FbxCast<FbxFileTexture>(Texture->Texture) : nullptr;
  // Every non-file texture maps to the same interned name.
  return MapString(Strings, File ? File->GetFileName() : "non-file texture");
}

// Properties are walked in array order and textures in connection order. Only textures that
// MaterialMap maps to a non-null tool_material get an entry, so the first Count slots of both
// arrays pair up.
material_texture_maps *GetMaterialTextureMaps(tool_context *Context, tool_material *Material) {
  FbxSurfaceMaterial *Surface = Material->Material ? FbxCast<FbxSurfaceMaterial>(Material->Material) : nullptr;
  if (!Surface) return nullptr;
  material_texture_maps *Maps =
      (material_texture_maps *)TorvexAllocate(alignof(material_texture_maps), sizeof(material_texture_maps));
  // Only the first Count slots of PropertyNames and Maps are written; the slots past Count are
  // left as allocated.
  if (!Maps) return nullptr;
  Maps->Material = Material;
  Maps->Count = 0;
  bool Full = false;
  for (char const *Name : MaterialMapProperties) {
    FbxProperty const Property = Surface->FindProperty(Name, true);
    // A property with any layered texture is skipped whole, including its plain textures.
    if (!Property.IsValid() || Property.GetSrcObjectCount<FbxLayeredTexture>() > 0) continue;
    int const Textures = Property.GetSrcObjectCount<FbxTexture>();
    for (int Index = 0; Index < Textures; ++Index) {
      void *Entry = nullptr;
      FbxTexture *Texture = Property.GetSrcObject<FbxTexture>(Index);
      if (!FindPointerInHash(Context->MaterialMap, PointerHashKey(Texture), &Entry) || !Entry) continue;
      // The check runs before the write, so at most MaxMaterialTextureMaps pairs are stored. The
      // break only leaves this property; each later property with a mapped texture breaks again at
      // its first one.
      if (Maps->Count == MaxMaterialTextureMaps) {
        Full = true;
        break;
      }
      Maps->PropertyNames[Maps->Count] = Name;
      Maps->Maps[Maps->Count++] = (tool_material *)Entry;
    }
  }
  // Full is logged once after the walk, however many properties were cut off.
  if (Full)
    TorvexLog(WarningLog, ConverterLogOrigin, "Material %s has more than %u texture maps; the rest are left out",
              Surface->GetName(), (torvex_uint32)MaxMaterialTextureMaps);
  return Maps;
}

void FreeMaterialTextureMaps(material_texture_maps *Maps) { TorvexDeallocate(Maps); }
