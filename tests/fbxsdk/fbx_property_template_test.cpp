// Property templates: every object of a template's class shares the
// template's properties instead of holding copies (a scene of many models
// otherwise copies some seventy properties into each), reads them where it
// has none of its own, and gets its own copy of one only when it changes
// or connects it.
#include <gtest/gtest.h>

#include <string>

#include "fbx_ascii_test_support.h"
#include "fbx_test_support.h"
#include "fbxsdk.h"

namespace {

// Three models under a Definitions section whose FbxNode template holds
// AxisLen 10, Lcl Scaling 1,1,1 and Show 1; "Tall" scales itself and adds a
// user property.
std::string TemplatedModels() {
  std::string Objects =
      "Model: 10, \"Model::Plain\", \"Null\" {\n}\n"
      "Model: 11, \"Model::Tall\", \"Null\" {\n"
      "Properties70:  {\n"
      "\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",1,3,1\n"
      "\tP: \"Mood\", \"KString\", \"\", \"U\", \"calm\"\n"
      "}\n}\n"
      "Model: 12, \"Model::Other\", \"Null\" {\n}\n";
  std::string Connections = "C: \"OO\",10,0\nC: \"OO\",11,0\nC: \"OO\",12,0\n";
  std::string Definitions =
      "Definitions:  {\n\tVersion: 100\n\tCount: 3\n"
      "\tObjectType: \"Model\" {\n\t\tCount: 3\n\t\tPropertyTemplate: \"FbxNode\" {\n\t\t\tProperties70:  {\n"
      "\t\t\t\tP: \"AxisLen\", \"double\", \"Number\", \"\",10\n"
      "\t\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",1,1,1\n"
      "\t\t\t\tP: \"Show\", \"bool\", \"\", \"\",1\n"
      "\t\t\t}\n\t\t}\n\t}\n}\n";
  std::string File = AsciiFbxFile(Objects, Connections);
  return File.insert(File.find("Objects:"), Definitions);
}

struct templated_scene {
  fbx_test_scene S;
  FbxNode *Plain = nullptr, *Tall = nullptr, *Other = nullptr;
  templated_scene() {
    if (!S.ImportBytes(AsciiFbxBytes(TemplatedModels()), "templated.fbx")) return;
    FbxNode *Root = S.Scene->GetRootNode();
    for (int i = 0; i < Root->GetChildCount(); ++i) {
      FbxNode *Child = Root->GetChild(i);
      std::string Name = Child->GetName();
      (Name == "Plain" ? Plain : Name == "Tall" ? Tall : Other) = Child;
    }
  }
};

std::string WalkNames(FbxObject const *Object) {
  std::string Names;
  for (FbxProperty P = Object->GetFirstProperty(); P.IsValid(); P = Object->GetNextProperty(P))
    Names += P.GetHierarchicalName().Std() + ";";
  return Names;
}

TEST(FbxPropertyTemplate, ObjectsShareTheTemplatesPropertiesAndReadTheirOwnFirst) {
  templated_scene Scene;
  ASSERT_TRUE(Scene.Plain && Scene.Tall && Scene.Other) << Scene.S.Status.GetErrorString();
  // One record for every model that has no value of its own.
  EXPECT_EQ(Scene.Plain->FindProperty("AxisLen").GetData(), Scene.Other->FindProperty("AxisLen").GetData());
  EXPECT_EQ(Scene.Plain->FindProperty("AxisLen").GetData(), Scene.Tall->FindProperty("AxisLen").GetData());
  EXPECT_NE(Scene.Plain->FindProperty("Lcl Scaling").GetData(), Scene.Tall->FindProperty("Lcl Scaling").GetData());
  EXPECT_EQ(Scene.Plain->FindProperty("AxisLen").Get<double>(), 10.0);
  EXPECT_EQ(Scene.Tall->FindProperty("Lcl Scaling").Get<FbxDouble3>()[1], 3.0);
  EXPECT_EQ(Scene.Plain->FindProperty("Lcl Scaling").Get<FbxDouble3>()[1], 1.0);
  EXPECT_EQ(Scene.Tall->FindProperty("Mood").Get<FbxString>(), FbxString("calm"));
  EXPECT_FALSE(Scene.Plain->FindProperty("Mood").IsValid());
  // The template's properties first, in its order, the object's additions after.
  EXPECT_EQ(WalkNames(Scene.Tall), "AxisLen;Lcl Scaling;Show;Mood;");
  EXPECT_EQ(WalkNames(Scene.Plain), "AxisLen;Lcl Scaling;Show;");
}

TEST(FbxPropertyTemplate, ChangingOrConnectingASharedPropertyTouchesOnlyItsObject) {
  templated_scene Scene;
  ASSERT_TRUE(Scene.Plain && Scene.Tall && Scene.Other) << Scene.S.Status.GetErrorString();
  FbxProperty AxisLen = Scene.Plain->FindProperty("AxisLen");
  ASSERT_TRUE(AxisLen.Set<double>(4.0));
  EXPECT_EQ(Scene.Plain->FindProperty("AxisLen").Get<double>(), 4.0);
  EXPECT_EQ(Scene.Other->FindProperty("AxisLen").Get<double>(), 10.0);
  EXPECT_EQ(Scene.Tall->FindProperty("AxisLen").Get<double>(), 10.0);
  // The copy keeps its place in the walk.
  EXPECT_EQ(Scene.Plain->FindProperty("AxisLen"), AxisLen);
  EXPECT_EQ(WalkNames(Scene.Plain), "AxisLen;Lcl Scaling;Show;");

  FbxObject *Source = FbxObject::Create(Scene.S.Scene, "Source");
  ASSERT_TRUE(Scene.Other->FindProperty("Show").ConnectSrcObject(Source));
  EXPECT_EQ(Scene.Other->FindProperty("Show").GetSrcObject(0), Source);
  EXPECT_EQ(Scene.Plain->FindProperty("Show").GetSrcObjectCount(), 0);
  EXPECT_EQ(Scene.Tall->FindProperty("Show").GetSrcObjectCount(), 0);
  ASSERT_EQ(Source->GetDstPropertyCount(), 1);
  EXPECT_EQ(Source->GetDstProperty(0), Scene.Other->FindProperty("Show"));
  Source->Destroy();
  EXPECT_EQ(Scene.Other->FindProperty("Show").GetSrcObjectCount(), 0);
}

}  // namespace
