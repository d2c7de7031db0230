/*
 * Holds the pieces a scene phase runs against around an imported FBX scene. The constructor
 * creates the arena, the string table and three stacks. PreparePhaseScene then builds the tool
 * context, node graph and settings tree from Phase->S.Scene and points the phase context at them.
 */
#include "phase_scene.h"

#include "fbx_torvex_tool_context.h"
#include "fbx_torvex_tool_interface.h"
#include "torvex_memory_arena.h"
#include "torvex_requester.h"
#include "torvex_settings_tree.h"
#include "torvex_string_table.h"
#include "torvex_tool_node_graph.h"

phase_scene::phase_scene() : Arena(NewMemoryArena()), Strings(NewStringTable()) {
  // Each stack holds units of its element's size, grouped into blocks of the given count.
  StackInitialize(&Nodes, sizeof(settings_node), SettingsNodeUnitsPerBlock);
  StackInitialize(&Requesters, sizeof(requester), RequesterUnitsPerBlock);
  StackInitialize(&Settings, sizeof(requester_setting), SettingUnitsPerBlock);
}

phase_scene::~phase_scene() {
  // Teardown runs opposite to creation: graph, tool context, stacks, string table and then the
  // arena.
  DestroyToolNodeGraph(Graph);
  FreeToolContext(Tool);
  StackCleanUp(&Nodes);
  StackCleanUp(&Requesters);
  StackCleanUp(&Settings);
  FreeStringTable(Strings);
  FreeMemoryArena(Arena);
}

void PreparePhaseScene(phase_scene *Phase, char const *Name, torvex_int32 GroupCapacity,
                       void (*Edit)(tool_node_graph *Graph)) {
  Phase->Tool = CreateToolContext(Phase->S.Scene, Name, "", nullptr);
  Phase->Graph = BuildFbxNodeGraph(Phase->Tool);
  // Edit runs before BuildRootSettings, so the settings are made from the edited graph.
  if (Edit) Edit(Phase->Graph);
  BuildRootSettings(Phase->Strings, Phase->Graph, Phase->Tool, Phase->Arena, &Phase->Nodes, &Phase->Requesters,
                    &Phase->Settings);
  Phase->Groups.assign((size_t)GroupCapacity, nullptr);
  phase_context &Context = Phase->Context;
  Context.Arena = Phase->Arena;
  Context.Strings = Phase->Strings;
  Context.Tool = Phase->Tool;
  Context.Graph = Phase->Graph;
  Context.Root.Animations = Phase->Animations;
  // The context points into Groups, which stays valid only while the vector is not resized.
  Context.Root.TrackGroups = Phase->Groups.data();
  // Capacity 2 matches the two slots of Phase->Animations.
  Context.RootCapacity[RootAnimations] = 2;
  Context.RootCapacity[RootTrackGroups] = GroupCapacity;
}
