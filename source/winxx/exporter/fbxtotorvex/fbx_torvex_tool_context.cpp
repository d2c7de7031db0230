/*
 * Creates and frees the per-export tool_context and the lighter evaluation copies made for other
 * threads. A full context owns four pointer hashes and a global-transform cache, and
 * FreeToolContext releases all of them. An evaluation copy shares the scene, the maps and copied
 * texts with its source, but gets its own cache, and FreeEvaluationContext releases only that
 * cache and the record. A copy shares its source's maps, so it must be freed before
 * FreeToolContext frees them.
 */
#include "fbx_torvex_tool_context.h"

#include <new>

#include "fbx_torvex_node_transform.h"
#include "torvex_memory.h"
#include "torvex_pointer_hash.h"

tool_context *CreateToolContext(FbxScene *Scene, char const *InputPath, char const *TakeName,
                                progress_window *ProgressWindow) {
  void *Block = TorvexAllocate(alignof(tool_context), sizeof(tool_context));
  if (!Block) return nullptr;
  // The record comes first, empty, so that whatever fails after it (a
  // text's copy throws when memory runs out) is freed with it.
  tool_context *Context = new (Block) tool_context{};
  try {
    Context->TakeName = TakeName ? TakeName : "";
    Context->InputPath = InputPath ? InputPath : "";
  } catch (...) {
    FreeToolContext(Context);
    throw;
  }
  Context->Scene = Scene;
  Context->ProgressWindow = ProgressWindow;
  // The maps and cache are each created independently; if any of them is null, the same
  // FreeToolContext path releases the record.
  Context->NodeMap = NewPointerHash();
  Context->TextureMap = NewPointerHash();
  Context->MaterialMap = NewPointerHash();
  Context->BlendShapeMap = NewPointerHash();
  Context->GlobalTransforms = NewFbxGlobalTransforms();
  if (!Context->NodeMap || !Context->TextureMap || !Context->MaterialMap || !Context->BlendShapeMap ||
      !Context->GlobalTransforms) {
    FreeToolContext(Context);
    return nullptr;
  }
  return Context;
}

void FreeToolContext(tool_context *Context) {
  if (!Context) return;
  FreePointerHash(Context->NodeMap);
  FreePointerHash(Context->TextureMap);
  FreePointerHash(Context->MaterialMap);
  FreePointerHash(Context->BlendShapeMap);
  FreeFbxGlobalTransforms(Context->GlobalTransforms);
  // The record was built with placement new, so the destructor must be called explicitly to
  // release the strings before the raw block is returned.
  Context->~tool_context();
  TorvexDeallocate(Context);
}

tool_context *CreateEvaluationContext(tool_context const *Context) {
  if (!Context) return nullptr;
  void *Block = TorvexAllocate(alignof(tool_context), sizeof(tool_context));
  if (!Block) return nullptr;
  tool_context *Copy;
  try {
    // The copy constructor copies every field, including the map pointers, the scene root bone,
    // FirstPose and the evaluation time.
    Copy = new (Block) tool_context(*Context);
  } catch (...) {
    // The texts' copies throw when memory runs out: the record goes too.
    TorvexDeallocate(Block);
    throw;
  }
  // This overwrites the copied cache pointer, so the copy never reads, fills or frees its source's
  // cache.
  Copy->GlobalTransforms = NewFbxGlobalTransforms();
  if (!Copy->GlobalTransforms) {
    FreeEvaluationContext(Copy);
    return nullptr;
  }
  return Copy;
}

void FreeEvaluationContext(tool_context *Context) {
  if (!Context) return;
  FreeFbxGlobalTransforms(Context->GlobalTransforms);
  Context->~tool_context();
  TorvexDeallocate(Context);
}
