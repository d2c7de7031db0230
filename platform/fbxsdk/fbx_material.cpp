// Surface materials, textures and videos, and their readers.
#include "fbx_geometry_internal.h"
#include "fbx_material.h"
#include "fbx_texture.h"

// Registers the material, texture and video classes with the object layer, names the standard
// material properties, and supplies readers that copy text from a parsed FBX document element into
// an object that already exists. Each reader casts the object to the class it expects and returns
// true with nothing done when the cast fails, so a mismatched object is skipped rather than
// reported. The FbxStatus argument is unnamed, so no reader here can report an error through it.
FBX_LAYER_CLASS_IMPLEMENT(FbxSurfaceMaterial, FbxObject)
FBX_LAYER_CLASS_IMPLEMENT(FbxTexture, FbxObject)
FBX_LAYER_CLASS_IMPLEMENT(FbxFileTexture, FbxTexture)
FBX_LAYER_CLASS_IMPLEMENT(FbxLayeredTexture, FbxTexture)
FBX_LAYER_CLASS_IMPLEMENT(FbxVideo, FbxObject)

const char *FbxSurfaceMaterial::sShadingModel = "ShadingModel";
// These are the names FindProperty is given. sShadingModel also matches the literal name the
// constructor gives the ShadingModel property.
const char *FbxSurfaceMaterial::sMultiLayer = "MultiLayer";
const char *FbxSurfaceMaterial::sEmissive = "EmissiveColor";
const char *FbxSurfaceMaterial::sEmissiveFactor = "EmissiveFactor";
const char *FbxSurfaceMaterial::sAmbient = "AmbientColor";
const char *FbxSurfaceMaterial::sAmbientFactor = "AmbientFactor";
const char *FbxSurfaceMaterial::sDiffuse = "DiffuseColor";
const char *FbxSurfaceMaterial::sDiffuseFactor = "DiffuseFactor";
const char *FbxSurfaceMaterial::sSpecular = "SpecularColor";
const char *FbxSurfaceMaterial::sSpecularFactor = "SpecularFactor";
const char *FbxSurfaceMaterial::sShininess = "ShininessExponent";
const char *FbxSurfaceMaterial::sBump = "Bump";
const char *FbxSurfaceMaterial::sNormalMap = "NormalMap";
const char *FbxSurfaceMaterial::sBumpFactor = "BumpFactor";
const char *FbxSurfaceMaterial::sTransparentColor = "TransparentColor";
const char *FbxSurfaceMaterial::sTransparencyFactor = "TransparencyFactor";
const char *FbxSurfaceMaterial::sReflection = "ReflectionColor";
const char *FbxSurfaceMaterial::sReflectionFactor = "ReflectionFactor";
const char *FbxSurfaceMaterial::sDisplacementColor = "DisplacementColor";
const char *FbxSurfaceMaterial::sDisplacementFactor = "DisplacementFactor";
const char *FbxSurfaceMaterial::sVectorDisplacementColor = "VectorDisplacementColor";
const char *FbxSurfaceMaterial::sVectorDisplacementFactor = "VectorDisplacementFactor";

FbxSurfaceMaterial::FbxSurfaceMaterial() : ShadingModel(this, "ShadingModel", eFbxString, "KString", FbxString()) {}

FbxTexture::FbxTexture() : TextureTypeUse(this, "TextureTypeUse", eFbxEnum, "enum", (int)eStandard) {}

FbxTexture::ETextureUse FbxTexture::GetTextureUse() const {
  int Use = TextureTypeUse.Get();
  // Values outside eStandard..eBumpNormalMap fall back to eStandard, so the result is always one
  // of the values in that range.
  return Use >= eStandard && Use <= eBumpNormalMap ? (ETextureUse)Use : eStandard;
}

FbxString FbxTexture::UVSet() const { return FindProperty("UVSet").Get<FbxString>(); }

bool ReadFbxMaterial(fbx_document const &D, torvex_int32 E, FbxObject *Object, FbxStatus &) {
  FbxSurfaceMaterial *Material = FbxCast<FbxSurfaceMaterial>(Object);
  std::string_view Model = GetFbxChildText(D, E, "ShadingModel");
  // The model is written only when the file gives non-empty text and FindProperty finds no valid
  // property under sShadingModel, so a value reached that way is not overwritten.
  if (Material && !Model.empty() && !Material->FindProperty(FbxSurfaceMaterial::sShadingModel).IsValid())
    Material->ShadingModel.Set(FbxString(std::string(Model)));
  return true;
}

bool ReadFbxTexture(fbx_document const &D, torvex_int32 E, FbxObject *Object, FbxStatus &) {
  FbxFileTexture *Texture = FbxCast<FbxFileTexture>(Object);
  if (!Texture) return true;
  // The std::string copies give the setters a null-terminated C string, which a string_view does
  // not promise. The two children are spelled differently: "FileName" and "RelativeFilename".
  Texture->SetFileName(std::string(GetFbxChildText(D, E, "FileName")).c_str());
  Texture->SetRelativeFileName(std::string(GetFbxChildText(D, E, "RelativeFilename")).c_str());
  return true;
}

bool ReadFbxVideo(fbx_document const &D, torvex_int32 E, FbxObject *Object, FbxStatus &) {
  FbxVideo *Video = FbxCast<FbxVideo>(Object);
  if (!Video) return true;
  // The absolute name is looked up as "Filename", then "FileName", then the Path property. The
  // first non-empty one wins. The relative name falls back from "RelativeFilename" to the RelPath
  // property.
  std::string FileName(GetFbxChildText(D, E, "Filename"));
  if (FileName.empty()) FileName = std::string(GetFbxChildText(D, E, "FileName"));
  if (FileName.empty()) FileName = Video->FindProperty("Path").Get<FbxString>().Std();
  std::string Relative(GetFbxChildText(D, E, "RelativeFilename"));
  if (Relative.empty()) Relative = Video->FindProperty("RelPath").Get<FbxString>().Std();
  Video->SetFileName(FileName.c_str());
  Video->SetRelativeFileName(Relative.c_str());
  torvex_int32 Content = FindFbxChild(D, E, "Content");
  // Every value of the Content child is appended in order, so content split over several values is
  // joined into one buffer.
  for (torvex_uint32 i = 0; i < GetFbxValueCount(D, Content); ++i)
    AppendFbxMediaContent(D, GetFbxValue(D, Content, i), Video->Content());
  return true;
}
