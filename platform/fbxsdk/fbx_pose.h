#ifndef FBX_POSE_H
#define FBX_POSE_H
// Poses: one matrix per listed node. A bind pose holds every node's global
// matrix at bind time.
#include <unordered_map>
#include <vector>

#include "fbx_node.h"

class FbxPose : public FbxObject {
  FBX_LAYER_CLASS(FbxPose)
 public:
  bool IsBindPose() const { return mBindPose; }
  bool IsRestPose() const { return !mBindPose; }
  void SetIsBindPose(bool pBindPose) { mBindPose = pBindPose; }
  int GetCount() const { return (int)mEntries.size(); }
  // Node and matrix of entry pIndex; null / identity outside the entries.
  FbxNode *GetNode(int pIndex) const;
  FbxMatrix GetMatrix(int pIndex) const;
  // True when the entry's matrix is relative to the node's parent. Bind
  // poses hold global matrices.
  bool IsLocalMatrix(int pIndex) const;
  // The entry of a node, or -1; found through an index, not a search.
  int Find(const FbxNode *pNode) const;
  // Adds (or replaces) a node's entry; returns its index, -1 for null.
  int Add(FbxNode *pNode, const FbxMatrix &pMatrix, bool pLocalMatrix = false);

 private:
  struct entry {
    FbxNode *Node;
    FbxMatrix Matrix;
    bool Local;
  };
  bool mBindPose = true;
  std::vector<entry> mEntries;
  std::unordered_map<const FbxNode *, int> mEntryOf;  // node -> its newest entry
};

#endif
