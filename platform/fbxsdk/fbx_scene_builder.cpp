// Builds a scene from a parsed document: objects with their template and own
// properties, connections, the node hierarchy, settings, document info and
// takes.
#include <cctype>
#include <cstdio>
#include <memory>
#include <new>
#include <unordered_map>

#include "fbx_scene_internal.h"

namespace {
struct property_template {
  std::string Type, Class;
  torvex_int32 Properties;  // the template's Properties70 element
  // The template's properties, read when the first object of its class
  // needs them and shared by every such object.
  std::shared_ptr<std::vector<fbx_property_data> const> Data;
};

struct scene_build {
  fbx_document const &Document;
  FbxScene *Scene;
  FbxStatus &Status;
  fbx_parse_progress Progress;
  std::vector<property_template> Templates;
  std::unordered_map<torvex_int64, FbxObject *> Objects;
  std::vector<std::pair<FbxObject *, fbx_object_kind const *>> Finishers;
  bool Cancelled = false;
};

bool Fail(scene_build &Build, FbxStatus::EStatusCode Code, const char *Text) {
  Build.Status.SetCode(Code, Text);
  return false;
}

bool SameIgnoringCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (std::tolower((unsigned char)A[i]) != std::tolower((unsigned char)B[i])) return false;
  return true;
}

void ReadTemplates(scene_build &Build) {
  fbx_document const &D = Build.Document;
  torvex_int32 Definitions = FindFbxChild(D, 0, "Definitions");
  for (torvex_int32 Type = GetFbxFirstChild(D, Definitions); Type >= 0; Type = GetFbxNextSibling(D, Type)) {
    if (GetFbxElementName(D, Type) != "ObjectType") continue;
    std::string TypeName(GetFbxText(D, GetFbxValue(D, Type, 0)));
    for (torvex_int32 T = GetFbxFirstChild(D, Type); T >= 0; T = GetFbxNextSibling(D, T)) {
      if (GetFbxElementName(D, T) != "PropertyTemplate") continue;
      property_template Template;
      Template.Type = TypeName;
      Template.Class = std::string(GetFbxText(D, GetFbxValue(D, T, 0)));
      Template.Properties = FindFbxChild(D, T, "Properties70");
      Build.Templates.push_back(std::move(Template));
    }
  }
}

// The template for an object: the kind's class when it names one (any
// template of the type for the types whose templates all apply), else the
// one whose class is "Fbx" + sub-class, else the type's only template unless
// the type mixes unrelated classes.
property_template *FindTemplate(scene_build &Build, std::string_view Type, std::string_view SubClass,
                                fbx_object_kind const *Kind) {
  property_template *Only = nullptr;
  int Count = 0;
  for (property_template &T : Build.Templates) {
    if (T.Type != Type) continue;
    ++Count;
    Only = &T;
    if (Kind && Kind->TemplateClass ? T.Class == Kind->TemplateClass
                                    : T.Class.size() > 3 && SameIgnoringCase(std::string_view(T.Class).substr(3), SubClass))
      return &T;
  }
  bool AnyApplies = Type == "Model" || Type == "Material" || Type == "AnimationStack" || Type == "AnimationLayer";
  bool Mixed = Type == "NodeAttribute" || Type == "Geometry" || Type == "Deformer";
  if (Count >= 1 && AnyApplies) {
    for (property_template &T : Build.Templates)
      if (T.Type == Type) return &T;
  }
  return Count == 1 && !Mixed ? Only : nullptr;
}

bool ReportProgress(scene_build &Build, double Fraction) {
  if (!Build.Progress.Report || Build.Progress.Report(Build.Progress.UserData, Fraction)) return true;
  Build.Cancelled = true;
  return Fail(Build, FbxStatus::eFailure, "Import cancelled.");
}

bool ReadObjects(scene_build &Build) {
  fbx_document const &D = Build.Document;
  torvex_int32 Objects = FindFbxChild(D, 0, "Objects");
  torvex_uint32 Done = 0, Total = 0;
  for (torvex_int32 E = GetFbxFirstChild(D, Objects); E >= 0; E = GetFbxNextSibling(D, E)) ++Total;
  for (torvex_int32 E = GetFbxFirstChild(D, Objects); E >= 0; E = GetFbxNextSibling(D, E)) {
    CheckFbxImportGoesOn(D);
    if ((++Done & 1023) == 0 && !ReportProgress(Build, 0.8 * Done / Total)) return false;
    fbx_value const *Id = GetFbxValue(D, E, 0);
    if (!IsFbxNumber(Id) || Id->Integer == 0 || Build.Objects.count(Id->Integer)) continue;
    std::string_view Type = GetFbxElementName(D, E), Name, Class;
    std::string_view SubClass = GetFbxText(D, GetFbxValue(D, E, 2));
    SplitFbxObjectName(GetFbxText(D, GetFbxValue(D, E, 1)), D.Binary, Name, Class);
    fbx_object_kind const *Kind = FindFbxObjectKind(Type, SubClass);
    std::string NameText(Name);
    FbxObject *Object = Kind ? Kind->Create(Build.Scene, NameText.c_str(), SubClass)
                             : FbxObject::Create(Build.Scene, NameText.c_str());
    Object->SetFbxType(std::string(Type), std::string(SubClass));
    Object->SetUniqueId((FbxUInt64)Id->Integer);
    Object->SetDocumentElement(E);
    std::shared_ptr<std::vector<fbx_property_data> const> Shared;
    if (property_template *Template = FindTemplate(Build, Type, SubClass, Kind)) {
      if (!Template->Data) {
        auto Read = std::make_shared<std::vector<fbx_property_data>>();
        ReadFbxProperties70(D, Template->Properties, *Read);
        Template->Data = std::move(Read);
      }
      Shared = Template->Data;
    }
    std::vector<fbx_property_data> Own;
    ReadFbxProperties70(D, FindFbxChild(D, E, "Properties70"), Own);
    // Without a template the properties the class made stay, taking the
    // file's values.
    if (Shared) Object->SetTemplatedProperties(std::move(Shared), std::move(Own));
    else MergeFbxProperties(Object->PropertyData(), Own);
    Build.Objects.emplace(Id->Integer, Object);
    if (Kind && Kind->Read && !Kind->Read(D, E, Object, Build.Status)) return false;
    if (Kind && Kind->Finish) Build.Finishers.push_back({Object, Kind});
  }
  return true;
}

// Makes the objects while the reads they put off run beside, then checks
// the streams no read has checked, so every later read can trust them.
bool MakeObjects(scene_build &Build) {
  fbx_document const &D = Build.Document;
  fbx_jobs PutOff = BeginFbxJobs(D.Stop);
  D.LaterReads = PutOff.get();
  struct unhook {
    fbx_document const &D;
    ~unhook() { D.LaterReads = nullptr; }
  } Unhook{D};
  if (!ReadObjects(Build) || !FinishFbxJobs(*PutOff, Build.Status)) return false;
  FbxStatus Unused;
  RunFbxJobs(MakeFbxUnreadStreamChecks(D), Unused, D.Stop);
  CheckFbxImportGoesOn(D);  // checks skipped for a stop prove nothing
  D.StreamsChecked = true;
  return true;
}

FbxObject *Resolve(scene_build &Build, fbx_value const *Id) {
  if (!IsFbxNumber(Id)) return nullptr;
  if (Id->Integer == 0) return Build.Scene->GetRootNode();
  auto Found = Build.Objects.find(Id->Integer);
  return Found == Build.Objects.end() ? nullptr : Found->second;
}

// Links a node to its parent without looking for cycles: the finished
// hierarchy is checked once by RefuseParentCycles.
void ConnectParent(scene_build &Build, FbxNode *Child, FbxNode *Parent) {
  if (Child->GetParent() || Child == Build.Scene->GetRootNode()) return;  // one parent per node
  if (Parent->ConnectSrcObject(Child)) Child->SetParentLink(Parent);
}

// One pass over the parent links: each walk up stops at a node an earlier
// walk finished, so every node is stepped over at most twice.
bool RefuseParentCycles(scene_build &Build) {
  std::unordered_map<FbxNode const *, torvex_uint32> WalkOf;  // the walk that reached the node first
  torvex_uint32 Walk = 0;
  for (auto const &Entry : Build.Objects) {
    FbxNode const *Start = FbxCast<FbxNode>(Entry.second);
    if (!Start || WalkOf.count(Start)) continue;
    ++Walk;
    for (FbxNode const *Up = Start; Up; Up = Up->GetParent()) {
      auto Seen = WalkOf.emplace(Up, Walk);
      if (Seen.second) continue;
      if (Seen.first->second == Walk)
        return Fail(Build, FbxStatus::eInvalidFile, "Damaged FBX file: the node hierarchy contains a cycle.");
      break;
    }
  }
  return true;
}

bool ReadConnections(scene_build &Build) {
  fbx_document const &D = Build.Document;
  torvex_int32 Connections = FindFbxChild(D, 0, "Connections");
  torvex_uint32 Seen = 0;
  for (torvex_int32 C = GetFbxFirstChild(D, Connections); C >= 0; C = GetFbxNextSibling(D, C)) {
    if ((++Seen & 1023) == 0) CheckFbxImportGoesOn(D);
    if (GetFbxElementName(D, C) != "C") continue;
    std::string_view Kind = GetFbxText(D, GetFbxValue(D, C, 0));
    FbxObject *Source = Resolve(Build, GetFbxValue(D, C, 1));
    FbxObject *Destination = Resolve(Build, GetFbxValue(D, C, 2));
    // Connections naming objects that do not exist are ignored.
    if (!Source || !Destination || Source == Destination || Source == Build.Scene->GetRootNode()) continue;
    if (Kind == "OO") {
      FbxNode *Child = FbxCast<FbxNode>(Source), *Parent = FbxCast<FbxNode>(Destination);
      if (Child && Parent) {
        ConnectParent(Build, Child, Parent);
      } else {
        Destination->ConnectSrcObject(Source);
      }
    } else if (Kind == "OP") {
      std::string PropertyName(GetFbxText(D, GetFbxValue(D, C, 3)));
      if (PropertyName.empty()) continue;
      FbxProperty Property = Destination->FindProperty(PropertyName.c_str());
      if (!Property.IsValid()) Property = Destination->AddProperty(PropertyName.c_str(), eFbxReference, "object");
      Property.ConnectSrcObject(Source);
    }
  }
  if (!RefuseParentCycles(Build)) return false;
  // Nodes no connection placed hang under the root.
  FbxNode *Root = Build.Scene->GetRootNode();
  for (int i = 0; i < Build.Scene->GetSrcObjectCount(); ++i) {
    FbxNode *Node = FbxCast<FbxNode>(Build.Scene->GetSrcObject(i));
    if (Node && Node != Root && !Node->GetParent()) Root->AddChild(Node);
  }
  return true;
}

void ReadTakes(scene_build &Build) {
  fbx_document const &D = Build.Document;
  torvex_int32 Takes = FindFbxChild(D, 0, "Takes");
  Build.Scene->SetCurrentTakeName(std::string(GetFbxChildText(D, Takes, "Current")));
  for (torvex_int32 T = GetFbxFirstChild(D, Takes); T >= 0; T = GetFbxNextSibling(D, T)) {
    if (GetFbxElementName(D, T) != "Take") continue;
    FbxTakeInfo Take;
    std::string_view Name = GetFbxText(D, GetFbxValue(D, T, 0));
    Take.mName = FbxString(Name.data(), Name.size());
    Take.mImportName = Take.mName;
    torvex_int32 Local = FindFbxChild(D, T, "LocalTime"), Reference = FindFbxChild(D, T, "ReferenceTime");
    Take.mLocalTimeSpan.Set(GetFbxInteger(GetFbxValue(D, Local, 0)), GetFbxInteger(GetFbxValue(D, Local, 1)));
    Take.mReferenceTimeSpan.Set(GetFbxInteger(GetFbxValue(D, Reference, 0)), GetFbxInteger(GetFbxValue(D, Reference, 1)));
    Build.Scene->AddTake(Take);
  }
}

// The stack saved as active when it exists, else the first stack.
void ChooseCurrentStack(scene_build &Build) {
  fbx_document const &D = Build.Document;
  torvex_int32 Document = FindFbxPath(D, 0, "Documents/Document/Properties70");
  std::vector<fbx_property_data> Data;
  ReadFbxProperties70(D, Document, Data);
  std::string Active;
  for (auto const &P : Data)
    if (P.Name == "ActiveAnimStackName") Active = P.Text;
  FbxScene *Scene = Build.Scene;
  FbxAnimStack *Chosen = Scene->GetSrcObject<FbxAnimStack>(0);
  for (int i = 0; i < Scene->GetSrcObjectCount<FbxAnimStack>(); ++i)
    if (!Active.empty() && Active == Scene->GetSrcObject<FbxAnimStack>(i)->GetName()) Chosen = Scene->GetSrcObject<FbxAnimStack>(i);
  Scene->SetCurrentAnimationStack(Chosen);
}

bool BuildScene(scene_build &Build, std::shared_ptr<fbx_document const> const &Document) {
  fbx_document const &D = *Document;
  FbxScene *Scene = Build.Scene;
  FbxStatus &Status = Build.Status;
  std::vector<fbx_property_data> Info, Settings;
  ReadFbxProperties70(D, FindFbxPath(D, 0, "FBXHeaderExtension/SceneInfo/Properties70"), Info);
  MergeFbxProperties(Scene->GetDocumentInfo()->PropertyData(), Info);
  ReadFbxProperties70(D, FindFbxPath(D, 0, "GlobalSettings/Properties70"), Settings);
  MergeFbxProperties(Scene->GetGlobalSettings().PropertyData(), Settings);
  ReadTemplates(Build);
  if (!MakeObjects(Build) || !ReadConnections(Build)) return false;
  for (auto const &Entry : Build.Finishers) {
    CheckFbxImportGoesOn(D);
    if (!Entry.second->Finish(D, Entry.first->GetDocumentElement(), Entry.first, Status)) return false;
  }
  ReadTakes(Build);
  ChooseCurrentStack(Build);
  Scene->SetDocument(Document);
  return ReportProgress(Build, 1.0);
}
}  // namespace

bool BuildFbxScene(std::shared_ptr<fbx_document const> const &Document, FbxScene *Scene, FbxStatus &Status,
                   fbx_parse_progress Progress) {
  scene_build Build{*Document, Scene, Status, Progress, {}, {}, {}};
  bool Damaged = false;
  try {
    if (BuildScene(Build, Document)) return true;
  } catch (fbx_damaged_stream const &) {
    Damaged = true;
  } catch (std::bad_alloc const &) {
    // Memory ran out while a stream the parse left unchecked was read:
    // when some stream is damaged, that is what is reported.
    if (Document->StreamsChecked || CheckFbxStreams(*Document, Status)) throw;
    return false;
  }
  // Streams the parse left unchecked: a damaged one is what is reported,
  // whatever else failed, as when the parse checks them.
  if (Document->StreamsChecked || Build.Cancelled) return false;
  if (CheckFbxStreams(*Document, Status) && Damaged)
    Status.SetCode(FbxStatus::eInsufficientMemory, "Memory ran out while importing the file.");
  return false;
}
