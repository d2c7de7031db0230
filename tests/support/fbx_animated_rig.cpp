/*
 * Writes a small binary FBX scene in memory: a hip with a knee child, optionally a triangle with
 * one blend-shape channel, and one animation stack whose layer drives six or seven curves. Each
 * helper writes one node of the writer's tree. Object opens a node and leaves it open for the
 * caller to add children and close, while Leaf, Connect and Definition close what they open. Ids
 * tie the parts together: Objects declares each object under its id, and Connections links the
 * objects into the hierarchy and binds curve nodes to properties and curves to channels.
 */
#include "fbx_animated_rig.h"

#include <string>

#include "fbx_test_support.h"

namespace {
const long long TicksPerSecond = 46186158000LL;
const int KeyCount = 5;

// Key values per curve: shapes that bend between the keys (a cubic read of
// them overshoots where a linear one does not).
const float Keys[7][KeyCount] = {
    {0, 2, 1, 3, 0},            // hip translation X
    {0, 15, -5, 10, 0},         // hip rotation X
    {0, 40, 10, 49, 0},         // hip rotation Z
    {1, 1.5f, 0.8f, 1.2f, 1},   // hip scaling Y
    {0.5f, 1, 0, 0.75f, 0.5f},  // Stamina
    {0, -35, 20, -45, 0},       // knee rotation Y
    {0, 100, 20, 80, 0},        // DeformPercent
};

std::string ObjectName(std::string const &Name, const char *Class) {
  // The name and class are joined by the two bytes 0 and 1, so Hip with class Model is stored as
  // Hip, then bytes 0 and 1, then Model.
  return Name + std::string("\0\1", 2) + Class;
}

void Leaf(fbx_binary_writer &W, const char *Name, int Value) {
  W.Open(Name);
  W.Int32(Value);
  W.Close();
}

void Object(fbx_binary_writer &W, const char *Type, long long Id, std::string const &Name, const char *Class,
            const char *SubClass) {
  // The node is left open, and each caller closes it after adding its children.
  W.Open(Type);
  W.Int64(Id);
  W.String(ObjectName(Name, Class));
  W.String(SubClass);
}

void Connect(fbx_binary_writer &W, const char *Kind, long long Source, long long Destination,
             const char *Property = nullptr) {
  W.Open("C");
  W.String(Kind);
  W.Int64(Source);
  W.Int64(Destination);
  if (Property) W.String(Property);
  W.Close();
}

// One object type of the Definitions section, with its template when
// Class is given.
void Definition(fbx_binary_writer &W, const char *Type, int Count, const char *Class,
                void (*Properties)(fbx_binary_writer &)) {
  W.Open("ObjectType");
  W.String(Type);
  Leaf(W, "Count", Count);
  // Without a Class no template is written and Properties is never called, so AnimationCurve
  // passes null for both.
  if (Class) {
    W.Open("PropertyTemplate");
    W.String(Class);
    W.Open("Properties70");
    Properties(W);
    W.Close();
    W.Close();
  }
  W.Close();
}

void WriteDefinitions(fbx_binary_writer &W, bool BlendShape) {
  W.Open("Definitions");
  Leaf(W, "Version", 100);
  // Each Count must match the objects written under Objects. There are two models, hip and knee,
  // plus Body with the blend shape. There are five curve nodes plus one, and six curves plus one.
  Definition(W, "Model", BlendShape ? 3 : 2, "FbxNode", [](fbx_binary_writer &T) {
    T.Property("Lcl Translation", "Lcl Translation", "A", {0, 0, 0});
    T.Property("Lcl Rotation", "Lcl Rotation", "A", {0, 0, 0});
    T.Property("Lcl Scaling", "Lcl Scaling", "A", {1, 1, 1});
    T.Property("RotationActive", "bool", "", {0});
    T.Property("InheritType", "enum", "", {0});
    T.Property("Visibility", "Visibility", "A", {1});
  });
  Definition(W, "AnimationStack", 1, "FbxAnimStack", [](fbx_binary_writer &T) {
    T.Property("LocalStart", "KTime", "", {0});
    T.Property("LocalStop", "KTime", "", {0});
    T.Property("ReferenceStart", "KTime", "", {0});
    T.Property("ReferenceStop", "KTime", "", {0});
  });
  Definition(W, "AnimationLayer", 1, "FbxAnimLayer", [](fbx_binary_writer &T) {
    T.Property("Weight", "Number", "A", {100});
    T.Property("Mute", "bool", "", {0});
    T.Property("BlendMode", "enum", "", {0});
  });
  Definition(W, "AnimationCurveNode", BlendShape ? 6 : 5, "FbxAnimCurveNode",
             [](fbx_binary_writer &T) { T.Property("d", "Compound", "", {}); });
  Definition(W, "AnimationCurve", BlendShape ? 7 : 6, nullptr, nullptr);
  if (BlendShape) {
    Definition(W, "Geometry", 2, "FbxMesh", [](fbx_binary_writer &T) {
      T.Property("Color", "ColorRGB", "", {0.8, 0.8, 0.8});
    });
    Definition(W, "Deformer", 2, "FbxBlendShapeChannel",
               [](fbx_binary_writer &T) { T.Property("DeformPercent", "Number", "A", {0}); });
  }
  W.Close();
}

void WriteModel(fbx_binary_writer &W, long long Id, const char *Name, const char *SubClass, double Y, bool User) {
  Object(W, "Model", Id, Name, "Model", SubClass);
  Leaf(W, "Version", 232);
  W.Open("Properties70");
  W.Property("Lcl Translation", "Lcl Translation", "A", {0, Y, 0});
  // Only the hip carries the user property Stamina, which curve node 43 animates.
  if (User) W.Property("Stamina", "Number", "A+U", {0.5});
  W.Close();
  W.Close();
}

void WriteCurveNode(fbx_binary_writer &W, long long Id, const char *Name, std::vector<std::string> const &Channels,
                    double Value) {
  Object(W, "AnimationCurveNode", Id, Name, "AnimCurveNode", "");
  W.Open("Properties70");
  for (std::string const &Channel : Channels) W.Property(Channel, "Number", "A", {Value});
  W.Close();
  W.Close();
}

void WriteCurve(fbx_binary_writer &W, long long Id, int Curve, int Flags) {
  Object(W, "AnimationCurve", Id, "", "AnimCurve", "");
  W.Open("Default");
  W.Real64(Keys[Curve][0]);
  W.Close();
  Leaf(W, "KeyVer", 4009);
  std::vector<long long> Times;
  std::vector<float> Values;
  // Keys sit half a second apart, so the fifth key falls at 2 * TicksPerSecond, which is the
  // stack's LocalStop.
  for (int k = 0; k < KeyCount; ++k) Times.push_back(TicksPerSecond * k / 2), Values.push_back(Keys[Curve][k]);
  W.Open("KeyTime");
  W.Int64Array(Times);
  W.Close();
  W.Open("KeyValueFloat");
  W.Real32Array(Values);
  W.Close();
  W.Open("KeyAttrFlags");
  // A single flag entry, with a reference count of KeyCount, applies Flags to all five keys.
  W.Int32Array({Flags});
  W.Close();
  W.Open("KeyAttrDataFloat");
  W.Real32Array({0, 0, 0, 0});
  W.Close();
  W.Open("KeyAttrRefCount");
  W.Int32Array({KeyCount});
  W.Close();
  W.Close();
}

void WriteBlendShape(fbx_binary_writer &W) {
  Object(W, "Geometry", 20, "Body", "Geometry", "Mesh");
  W.Open("Vertices");
  W.Real64Array({0, 0, 0, 1, 0, 0, 0, 1, 0});
  W.Close();
  W.Open("PolygonVertexIndex");
  // ~2 marks vertex 2 as the last index of the polygon, closing the triangle.
  W.Int32Array({0, 1, ~2});
  W.Close();
  W.Close();
  WriteModel(W, 21, "Body", "Mesh", 0.0, false);
  Object(W, "Deformer", 22, "Morph", "Deformer", "BlendShape");
  Leaf(W, "Version", 100);
  W.Close();
  Object(W, "Deformer", 23, "Smile", "SubDeformer", "BlendShapeChannel");
  Leaf(W, "Version", 100);
  W.Open("FullWeights");
  W.Real64Array({100});
  W.Close();
  W.Close();
  Object(W, "Geometry", 24, "Smile", "Geometry", "Shape");
  Leaf(W, "Version", 100);
  W.Open("Indexes");
  // The shape lists only vertex 2, with the values (0, 0, 1).
  W.Int32Array({2});
  W.Close();
  W.Open("Vertices");
  W.Real64Array({0, 0, 1});
  W.Close();
  W.Close();
}
}  // namespace

// Curve is a row of Keys in its listed order, which is also the curve index c used when the curves
// are written.
float FbxAnimatedRigKey(int Curve, int Key) { return Keys[Curve][Key]; }

std::vector<unsigned char> FbxAnimatedRigBytes(fbx_animated_rig_options const &Options) {
  fbx_binary_writer W(7400);
  W.Open("FBXHeaderExtension");
  Leaf(W, "FBXHeaderVersion", 1003);
  Leaf(W, "FBXVersion", 7400);
  W.Close();
  W.Open("GlobalSettings");
  Leaf(W, "Version", 1000);
  W.Open("Properties70");
  W.Property("UpAxis", "int", "", {1});
  W.Property("FrontAxis", "int", "", {2});
  W.Property("CoordAxis", "int", "", {0});
  W.Property("UnitScaleFactor", "double", "", {1});
  W.Property("TimeMode", "enum", "", {6});
  W.Close();
  W.Close();
  // With Definitions off, no ObjectType counts or property templates are written.
  if (Options.Definitions) WriteDefinitions(W, Options.BlendShape);
  // Ids: 10 hip, 11 knee, 20-24 the blend shape, 30 stack, 31 layer,
  // 40-45 curve nodes, 50-56 curves.
  W.Open("Objects");
  WriteModel(W, 10, "Hip", "LimbNode", 0.0, true);
  WriteModel(W, 11, "Knee", "LimbNode", 1.0, false);
  if (Options.BlendShape) WriteBlendShape(W);
  Object(W, "AnimationStack", 30, "Take", "AnimStack", "");
  W.Open("Properties70");
  // The stack runs from 0 to 2 * TicksPerSecond, written as a double.
  W.Property("LocalStop", "KTime", "", {(double)(2 * TicksPerSecond)});
  W.Property("ReferenceStop", "KTime", "", {(double)(2 * TicksPerSecond)});
  W.Close();
  W.Close();
  Object(W, "AnimationLayer", 31, "Base", "AnimLayer", "");
  W.Close();
  WriteCurveNode(W, 40, "T", {"d|X", "d|Y", "d|Z"}, 0);
  WriteCurveNode(W, 41, "R", {"d|X", "d|Y", "d|Z"}, 0);
  WriteCurveNode(W, 42, "S", {"d|X", "d|Y", "d|Z"}, 1);
  WriteCurveNode(W, 43, "Stamina", {"d|Stamina"}, 0.5);
  WriteCurveNode(W, 44, "R", {"d|X", "d|Y", "d|Z"}, 0);
  if (Options.BlendShape) WriteCurveNode(W, 45, "DeformPercent", {"d|DeformPercent"}, 0);
  // Curve c takes id 50 + c and row c of Keys, with the same KeyFlags for every curve.
  for (int c = 0; c < (Options.BlendShape ? 7 : 6); ++c) WriteCurve(W, 50 + c, c, Options.KeyFlags);
  W.Close();
  W.Open("Connections");
  // Destination 0 is the scene root, and the knee's link to the hip makes the knee the hip's
  // child.
  Connect(W, "OO", 10, 0);
  Connect(W, "OO", 11, 10);
  if (Options.BlendShape) {
    Connect(W, "OO", 21, 0);
    // The blend-shape chain runs from shape 24 to channel 23, to deformer 22, to geometry 20, to
    // the Body model 21.
    Connect(W, "OO", 20, 21);
    Connect(W, "OO", 22, 20);
    Connect(W, "OO", 23, 22);
    Connect(W, "OO", 24, 23);
  }
  Connect(W, "OO", 31, 30);
  struct binding {
    long long Node, Target;
    const char *Property;
  } const Bindings[] = {{40, 10, "Lcl Translation"}, {41, 10, "Lcl Rotation"}, {42, 10, "Lcl Scaling"},
                        {43, 10, "Stamina"},         {44, 11, "Lcl Rotation"}, {45, 23, "DeformPercent"}};
  // Each curve node is linked to layer 31 and bound by OP to its target's property. Node 45 exists
  // only with the blend shape, so its binding is skipped otherwise.
  for (binding const &B : Bindings) {
    if (B.Node == 45 && !Options.BlendShape) continue;
    Connect(W, "OO", B.Node, 31);
    Connect(W, "OP", B.Node, B.Target, B.Property);
  }
  struct curve_binding {
    long long Node;
    const char *Channel;
  } const Curves[] = {{40, "d|X"}, {41, "d|X"}, {41, "d|Z"}, {42, "d|Y"}, {43, "d|Stamina"}, {44, "d|Y"},
                      {45, "d|DeformPercent"}};
  // Entry c of Curves must line up with row c of Keys. Row 0, hip translation X, goes to channel
  // d|X of node 40, and row 5, knee rotation Y, goes to d|Y of node 44. Without the blend shape
  // the loop stops before entry 6.
  for (int c = 0; c < (Options.BlendShape ? 7 : 6); ++c) Connect(W, "OP", 50 + c, Curves[c].Node, Curves[c].Channel);
  W.Close();
  return W.Finish();
}
