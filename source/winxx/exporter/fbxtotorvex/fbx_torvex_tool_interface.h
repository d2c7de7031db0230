#ifndef FBX_TORVEX_TOOL_INTERFACE_H
#define FBX_TORVEX_TOOL_INTERFACE_H
// The FBX tool interface: the only place where the exporter framework meets
// the FBX scene. Every call takes the export's tool_context.
#include "fbx_torvex_tool_context.h"

struct string_table;

// The name of the file the scene was authored in: the document-info property
// "Original|ApplicationNativeFile", interned in Strings; when the scene or
// the property is missing, the context's input path (not interned, valid
// while the context lives).
char const *GetSourceFileName(tool_context const *Context, string_table *Strings);

#endif
