#ifndef FBX_MATERIAL_H
#define FBX_MATERIAL_H
// Surface materials: a shading model and named properties (colours,
// factors) to which textures connect.
#include "fbx_node.h"

class FbxSurfaceMaterial : public FbxObject {
  FBX_LAYER_CLASS(FbxSurfaceMaterial)
 public:
  FbxSurfaceMaterial();
  // The standard property names.
  static const char *sShadingModel, *sMultiLayer, *sEmissive, *sEmissiveFactor, *sAmbient, *sAmbientFactor,
      *sDiffuse, *sDiffuseFactor, *sSpecular, *sSpecularFactor, *sShininess, *sBump, *sNormalMap, *sBumpFactor,
      *sTransparentColor, *sTransparencyFactor, *sReflection, *sReflectionFactor, *sDisplacementColor,
      *sDisplacementFactor, *sVectorDisplacementColor, *sVectorDisplacementFactor;
  // "Phong", "Lambert", "unknown" ... as the file gave it ("" when none).
  FbxPropertyT<FbxString> ShadingModel;
};

#endif
