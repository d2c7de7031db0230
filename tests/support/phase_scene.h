#ifndef TORVEX_TESTS_PHASE_SCENE_H
#define TORVEX_TESTS_PHASE_SCENE_H
// An imported FBX scene read into a tool node graph with its settings tree
// and a phase context, as the scene parser has them when its phases start:
// for tests that call a phase directly.
#include <vector>

#include "fbx_test_support.h"
#include "torvex_scene_parser.h"
#include "torvex_stack_allocator.h"

struct memory_arena;
struct string_table;
struct tool_context;
struct tool_node_graph;

struct phase_scene {
  fbx_test_scene S;
  tool_context *Tool = nullptr;
  tool_node_graph *Graph = nullptr;
  memory_arena *Arena;
  string_table *Strings;
  stack_allocator Nodes, Requesters, Settings;
  phase_context Context = {};
  torvex_animation *Animations[2] = {};
  std::vector<torvex_track_group *> Groups;

  phase_scene();
  ~phase_scene();
  phase_scene(phase_scene const &) = delete;
  phase_scene &operator=(phase_scene const &) = delete;
};

// Builds the graph of the scene imported into Phase->S (named Name), lets
// Edit (may be null) change it before its settings are made, and readies
// the context with room for GroupCapacity track groups. Call it once the
// import succeeded; Graph stays null otherwise.
void PreparePhaseScene(phase_scene *Phase, char const *Name, torvex_int32 GroupCapacity,
                       void (*Edit)(tool_node_graph *Graph));

#endif
