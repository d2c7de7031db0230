#ifndef TORVEX_FBX_FUZZ_SCENE_H
#define TORVEX_FBX_FUZZ_SCENE_H
// What the FBX fuzz targets share: parse the input as an FBX file, build a
// scene of it and hand the scene to Use(Manager, Scene) when both succeed.
// Running out of memory on a damaged size is an answer, not a finding.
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
    if (!ParseFbxDocument(Data, Size, *Document, {nullptr, nullptr}, Status)) return;
    FbxManager *Manager = FbxManager::Create();
    FbxScene *Scene = FbxScene::Create(Manager, "Scene");
    if (BuildFbxScene(Document, Scene, Status, {nullptr, nullptr})) UseScene(Manager, Scene);
    Manager->Destroy();
  } catch (std::bad_alloc const &) {
  }
}

#endif
