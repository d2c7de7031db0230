#ifndef TORVEX_FBX_ANIMATED_RIG_H
#define TORVEX_FBX_ANIMATED_RIG_H
// A small animated binary FBX file written by the tests: two bones ("Hip",
// and "Knee" under it) keyed over two seconds at 30 frames a second, and
// optionally a mesh with one blend-shape channel. The hip's translation X,
// rotation X and Z and scaling Y, its user property "Stamina", the knee's
// rotation Y and the channel's DeformPercent each have one curve; the
// models store nothing but their translation (and the user property), as
// files whose class defaults live in property templates do.
#include <vector>

struct fbx_animated_rig_options {
  bool Definitions = true;     // write the Definitions section with its property templates
  int KeyFlags = 0x00000004;   // KeyAttrFlags of every key (linear)
  bool BlendShape = false;     // add the mesh and its blend-shape channel
};

std::vector<unsigned char> FbxAnimatedRigBytes(fbx_animated_rig_options const &Options);

// The key values of the rig's curves, five keys at 0, 0.5, 1, 1.5 and 2
// seconds: Curve 0 hip translation X, 1 hip rotation X, 2 hip rotation Z,
// 3 hip scaling Y, 4 Stamina, 5 knee rotation Y, 6 DeformPercent.
float FbxAnimatedRigKey(int Curve, int Key);

#endif
