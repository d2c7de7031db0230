#ifndef FBX_TEXTURE_H
#define FBX_TEXTURE_H
// Textures: file textures (an image file, possibly embedded in the FBX file
// through its video), layered textures (a stack of textures) and videos.
#include "fbx_node.h"

class FbxTexture : public FbxObject {
  FBX_LAYER_CLASS(FbxTexture)
 public:
  enum ETextureUse {
    eStandard = 0, eShadowMap = 1, eLightMap = 2, eSphericalReflectionMap = 3, eSphereReflectionMap = 4,
    eBumpNormalMap = 5
  };
  FbxTexture();
  // From the TextureTypeUse property (eStandard when absent or unknown).
  ETextureUse GetTextureUse() const;
  void SetTextureUse(ETextureUse pUse) { TextureTypeUse.Set((int)pUse); }
  // The UV set the texture uses ("" for the default set).
  FbxString UVSet() const;
  FbxPropertyT<int> TextureTypeUse;
};

// The two names of a media file: as the file gave it (absolute) and
// relative to the FBX file.
class fbx_media_names {
 public:
  const char *GetFileName() const { return mFileName.c_str(); }
  const char *GetRelativeFileName() const { return mRelativeFileName.c_str(); }
  bool SetFileName(const char *pName) {
    mFileName = pName ? pName : "";
    return true;
  }
  bool SetRelativeFileName(const char *pName) {
    mRelativeFileName = pName ? pName : "";
    return true;
  }

 private:
  std::string mFileName, mRelativeFileName;
};

// GetFileName gives the image file: after an import, the file's absolute
// name when that file exists, else its relative name taken beside the FBX
// file when that exists, else the file extracted from the embedded media,
// else the absolute name as stored. GetRelativeFileName gives the relative
// name as stored.
class FbxFileTexture : public FbxTexture, public fbx_media_names {
  FBX_LAYER_CLASS(FbxFileTexture)
};

// A stack of textures blended in order; the layers are its texture sources.
class FbxLayeredTexture : public FbxTexture {
  FBX_LAYER_CLASS(FbxLayeredTexture)
};

// The media of a file texture: its file names and, when embedded, the
// file's bytes.
class FbxVideo : public FbxObject, public fbx_media_names {
  FBX_LAYER_CLASS(FbxVideo)
 public:
  // Embedded bytes (empty when the media is not embedded).
  std::vector<torvex_uint8> &Content() { return mContent; }

 private:
  std::vector<torvex_uint8> mContent;
};

#endif
