// The skeleton and model phases build nothing until the skeleton builder's
// phase file replaces this one.
#include "torvex_scene_parser.h"

void BuildSkeleton(tool_context *, tool_node *, phase_context *) {}

void BuildModel(tool_context *, tool_node *, phase_context *) {}
