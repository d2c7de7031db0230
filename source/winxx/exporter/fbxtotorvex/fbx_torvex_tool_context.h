#ifndef FBX_TORVEX_TOOL_CONTEXT_H
#define FBX_TORVEX_TOOL_CONTEXT_H
// The one record that joins the exporter framework to the FBX tool
// interface. The export thread makes one per export and hands it to the
// export operation, which passes it unchanged to the scene parser and on to
// every call of the tool interface. The framework itself only sets the
// evaluation time; everything else belongs to the tool interface.
#include <string>

#include "torvex_types.h"

class FbxPose;
class FbxScene;
struct fbx_global_transforms;
struct pointer_hash;
struct progress_window;
struct tool_bone;

struct tool_context {
  tool_bone *SceneRootBone;       // chosen by the root-bone rule when the graph is built; may stay null
  std::string TakeName;           // the animation stack to export; empty: the scene's first
  pointer_hash *NodeMap;          // FbxNode -> its tool_bone; a null value: the bone was removed
  pointer_hash *TextureMap;       // FBX texture object -> its tool_texture
  pointer_hash *MaterialMap;      // FBX surface material or texture object -> its tool_material
  pointer_hash *BlendShapeMap;    // FBX blend-shape deformer -> its tool_blend_shape
  FbxScene *Scene;                // the imported scene (the export thread's FBX manager owns it)
  std::string InputPath;          // the FBX file being converted
  progress_window *ProgressWindow; // the import window, or null; the export thread owns it
  torvex_int64 EvaluationTime;    // FBX ticks at which transforms and deformations are evaluated
  // Node globals evaluated so far at the evaluation time, so a hierarchy's
  // bones cost one evaluation each (the export does not change the scene's
  // transforms).
  fbx_global_transforms *GlobalTransforms;
  // The scene's first pose, in which skinned meshes are bound, once
  // FirstPoseLookedUp is set: finding it walks every object of the scene,
  // and every skinned mesh asks for it.
  FbxPose *FirstPose;
  torvex_uint8 FirstPoseLookedUp;
  // Cancel was pressed in the import window before the graph closed it:
  // the export writes nothing and opens no further window.
  torvex_uint8 ImportCancelled;
};

// Returns a new context with four empty maps, no kept globals, scene root
// bone null, evaluation time 0 and ImportCancelled 0, copying InputPath and TakeName (either may be null:
// empty). Null when the record or a map cannot be allocated (the allocator
// logged); nothing stays allocated then.
tool_context *CreateToolContext(FbxScene *Scene, char const *InputPath, char const *TakeName,
                                progress_window *ProgressWindow);
// Frees the four maps, the kept globals, the copied texts and the record; null is accepted.
// The scene and the progress window are not touched.
void FreeToolContext(tool_context *Context);

// A context for another thread that evaluates transforms beside Context's:
// the same scene, maps and texts, its own evaluation time (Context's to
// start with) and its own kept globals. It only reads what it shares, so
// Context's maps must not change while it lives. Null when it cannot be
// allocated (the allocator logged).
tool_context *CreateEvaluationContext(tool_context const *Context);
// Frees what CreateEvaluationContext made (never the shared maps); null is accepted.
void FreeEvaluationContext(tool_context *Context);

#endif
