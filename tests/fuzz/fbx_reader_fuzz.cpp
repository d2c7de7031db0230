// Fuzzes the FBX reader: parse, build the scene, then evaluate every node's
// transforms and every curve, so damaged data reaching any of them shows.
#include "fbx_fuzz_scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  WithFuzzedFbxScene(Data, Size, [](FbxManager *, FbxScene *Scene) {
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
  });
  return 0;
}
