// The phases of the scene parser that are still to be built. Each of these
// builds nothing yet; the phase's own file replaces its entries here.
#include "torvex_scene_parser.h"

torvex_int32 CountMorphCurves(tool_context *, take_range *, phase_context *) { return 0; }

torvex_animation *ExportAnimation(tool_context *, take_range *, phase_context *, progress_window *, char const *) {
  return nullptr;
}

void ExportMorphAnimations(tool_context *, take_range *, torvex_animation *, phase_context *, progress_window *) {}
