// Fuzzes the FBX reader: parse, build the scene, then evaluate every node's
// transforms and every curve, so damaged data reaching any of them shows.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "fbx_scene_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  try {
    auto Document = std::make_shared<fbx_document>();
    FbxStatus Status;
    if (!ParseFbxDocument(Data, Size, *Document, {nullptr, nullptr}, Status)) return 0;
    FbxManager *Manager = FbxManager::Create();
    FbxScene *Scene = FbxScene::Create(Manager, "Scene");
    if (BuildFbxScene(Document, Scene, Status, {nullptr, nullptr})) {
      const FbxTime Times[] = {FbxTime(0), FBXSDK_TIME_ONE_SECOND, FbxTime(-7), FBXSDK_TIME_INFINITE};
      for (int i = 0; i < Scene->GetNodeCount(); ++i)
        for (FbxTime T : Times) {
          Scene->GetNode(i)->EvaluateGlobalTransform(T);
          Scene->GetNode(i)->EvaluateLocalTransform(T);
        }
      for (int i = 0; i < Scene->GetSrcObjectCount<FbxAnimCurve>(); ++i)
        for (FbxTime T : Times) Scene->GetSrcObject<FbxAnimCurve>(i)->Evaluate(T);
      FbxTimeSpan Span;
      Scene->GetGlobalSettings().GetTimelineDefaultTimeSpan(Span);
      Span.GetStop().GetFrameCount();
    }
    Manager->Destroy();
  } catch (std::bad_alloc const &) {
  }
  return 0;
}
