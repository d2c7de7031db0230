#include "fbx_torvex_tool_interface.h"

#include "fbxsdk.h"
#include "torvex_string_table.h"

char const *GetSourceFileName(tool_context const *Context, string_table *Strings) {
  FbxDocumentInfo const *Info = Context->Scene ? Context->Scene->GetDocumentInfo() : nullptr;
  FbxProperty Property = Info ? Info->FindPropertyHierarchical("Original|ApplicationNativeFile") : FbxProperty();
  if (!Property.IsValid()) return Context->InputPath.c_str();
  return MapString(Strings, Property.Get<FbxString>().Buffer());
}
