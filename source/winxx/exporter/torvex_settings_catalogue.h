#ifndef TORVEX_SETTINGS_CATALOGUE_H
#define TORVEX_SETTINGS_CATALOGUE_H
// The exporter's settings catalogue: every requester and setting the exporter
// builds, with the ids the settings file stores and the phases read. The
// settings themselves are data (torvex_settings_catalogue_data.cpp); the
// builders here turn the tables into requesters (torvex_requester.h).
//
// Every builder takes its records from the given arena and allocators (or,
// for the Add... functions that take no allocators, from the requester's
// own). A setting whose creation fails is skipped and the builder goes on
// with the next; a builder whose requester cannot be created returns null.
// Nothing logs.
#include "torvex_requester.h"

// Setting and option ids the code refers to by name.
enum : torvex_uint32 {
  DefaultPlacementOptionId = 124,   // "(allow default placement)"
  FirstFileSectionOptionId = 0x20000,  // option id - this = section index
  FileSectionOptionsIdOffset = 0x8000, // a section combo box's options requester id = its id + this
  CompressAnimationDataSettingId = 52,
};

// The requesters of the catalogue. The settings tree builds the ones that
// have no builder of their own here through BuildCatalogueRequester.
typedef torvex_uint32 catalogue_requester;
enum : catalogue_requester {
  RootCatalogueRequester,          // 1 "Root settings"
  FileCatalogueRequester,          // 69 "File settings"
  TextureCatalogueRequester,       // 10 "Texture settings"
  MaterialCatalogueRequester,      // 9 "Material settings"
  MeshCatalogueRequester,          // 6 "Mesh settings"
  ModelCatalogueRequester,         // 17 "Model settings"
  BoneCatalogueRequester,          // 17 "Bone settings"
  AnimationCatalogueRequester,     // 4 "Animation settings"
  TrackGroupCatalogueRequester,    // 283 "TrackGroup settings"
  BoneAnimationCatalogueRequester, // 65 "Bone animation settings"
  MorphTrackCatalogueRequester,    // 293 "MorphTrack settings"
  CatalogueRequesterCount
};

// Returns a new requester (no parent) with all of its settings, or null when
// Which is unknown or the requester cannot be created.
requester *BuildCatalogueRequester(memory_arena *Arena, stack_allocator *RequesterAllocator,
                                   stack_allocator *SettingAllocator, catalogue_requester Which);

// The category builders: requesters 69, 10, 6, 4 and 283.
requester *BuildFileSettings(memory_arena *Arena, stack_allocator *RequesterAllocator,
                             stack_allocator *SettingAllocator);
requester *BuildTextureSettings(memory_arena *Arena, stack_allocator *RequesterAllocator,
                                stack_allocator *SettingAllocator);
requester *BuildMeshSettings(memory_arena *Arena, stack_allocator *RequesterAllocator,
                             stack_allocator *SettingAllocator);
requester *BuildAnimationSettings(memory_arena *Arena, stack_allocator *RequesterAllocator,
                                  stack_allocator *SettingAllocator);
requester *BuildTrackGroupSettings(memory_arena *Arena, stack_allocator *RequesterAllocator,
                                   stack_allocator *SettingAllocator);

// The blocks the requesters are assembled from. Each appends to Requester
// (null does nothing).
// "Include reference in export" (75), "Include data in export" (2), the art
// tool data settings with user attributes, and separator 80.
void AddInclusionSettings(requester *Requester);
// "Include art tool specific data" (66), then "Only User Attributes" (251)
// enabled by it when WithUserAttributes is set.
void AddArtToolDataSettings(requester *Requester, torvex_uint8 WithUserAttributes);
// A sorted combo box choosing a file section: options requester Id + 0x8000
// with option 124 and the eight sections 0x20000 + n, 124 selected.
void AddFileSectionSetting(memory_arena *Arena, stack_allocator *RequesterAllocator,
                           stack_allocator *SettingAllocator, requester *Requester,
                           torvex_uint32 Id, char const *Label);
// Gives ComboBox (a combo box the caller created) the texture formats as
// options (requester 23 "Compression Types"); "YCoCg compressed" (285) only
// with WithYCoCg; the two Vesk1 options carry "Compression" (24) and
// "Compress in YUV space" (106, on when YuvDefault). Selects nothing.
void AddTextureCompressionSettings(memory_arena *Arena, stack_allocator *RequesterAllocator,
                                   stack_allocator *SettingAllocator, requester_setting *ComboBox,
                                   torvex_uint8 YuvDefault, torvex_uint8 WithYCoCg);
// The curve-compression block; the transform part only with
// WithTransformChannels, the vector-track part always (enabled by 52).
void AddCurveCompressionSettings(requester *Requester, torvex_uint8 WithDontOversample,
                                 torvex_uint8 WithProtectConstant, torvex_uint8 WithTransformChannels);
// The VectorTrack curve settings 221 to 226 enabled by EnablingParent (may
// be null), then "Include vector tracks" (261) when either flag is set, with
// 245 and 252 by their flags.
void AddVectorTrackSettings(requester *Requester, requester_setting *EnablingParent,
                            torvex_uint8 WithDontOversample, torvex_uint8 WithProtectConstant);
// The six root-motion tolerances 158 to 163.
void AddRootBoneToleranceSettings(requester *OptionRequester);

#endif
