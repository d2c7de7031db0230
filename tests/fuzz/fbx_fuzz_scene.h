#ifndef TORVEX_FBX_FUZZ_SCENE_H
#define TORVEX_FBX_FUZZ_SCENE_H
// What the FBX fuzz targets share: parse the input as an FBX file, build a
// scene of it as the importer does (streams checked as they are read) and
// hand the scene to Use(Manager, Scene) when both succeed. Running out of
// memory on a damaged size is an answer, not a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "fbx_scene_internal.h"

template <class Use>
void WithFuzzedFbxScene(const uint8_t *Data, size_t Size, Use &&UseScene) {
  try {
    auto Document = std::make_shared<fbx_document>();
    FbxStatus Status;
    auto File = std::make_shared<const fbx_byte_buffer>(Data, Data + Size);
    if (!ParseFbxDocument(File, *Document, {nullptr, nullptr}, Status, FbxCheckStreamsWhenRead)) return;
    FbxManager *Manager = FbxManager::Create();
    FbxScene *Scene = FbxScene::Create(Manager, "Scene");
    if (BuildFbxScene(Document, Scene, Status, {nullptr, nullptr})) UseScene(Manager, Scene);
    Manager->Destroy();
  } catch (std::bad_alloc const &) {
  }
}

#endif
