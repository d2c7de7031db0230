#ifndef FBX_GEOMETRY_CONVERTER_H
#define FBX_GEOMETRY_CONVERTER_H
// Turns polygon meshes into triangle meshes.
#include "fbx_mesh.h"

class FbxScene;

class FbxGeometryConverter {
 public:
  explicit FbxGeometryConverter(FbxManager *pManager) : mManager(pManager) {}

  // A triangulated copy of a mesh: the same control points; polygons split
  // into triangles in order (in the polygon's plane, corners kept in their
  // winding, as TriangulateFbxPolygon below), polygons of fewer than three
  // corners dropped;
  // every layer element carried over (by-polygon entries repeated for each
  // triangle, by-polygon-vertex entries taken from the corner each triangle
  // corner copies, by-edge elements dropped); the deformers moved to the new
  // mesh in the same order. A mesh that is already all triangles, or an
  // attribute that is no mesh, is returned unchanged. With pReplace the new
  // mesh takes the old one's place on every node and the old one is
  // destroyed. pLegacy is accepted for the SDK's shape and ignored. Null
  // when the attribute is null.
  FbxNodeAttribute *Triangulate(FbxNodeAttribute *pNodeAttribute, bool pReplace, bool pLegacy = false);
  // Triangulates every mesh of the scene (replacing when pReplace); true
  // when every mesh could be triangulated.
  bool Triangulate(FbxScene *pScene, bool pReplace, bool pLegacy = false);

 private:
  FbxManager *mManager;
};

// How a polygon was split. Ear clipping in full takes the first ear of the
// outline again and again, testing it against every corner: quadratic or
// worse in the corners. A polygon it would take too long for (some
// thousands of corners, fewer when its ears are few) is split in
// n log n time instead: as a fan from its last corner when its corners are
// convex in order (the triangles the full clipping gives), else by a sweep
// into monotone pieces. Full clipping and the sweep tile exactly every
// outline whose sides do not cross, also one that touches itself at a
// corner. An outline that crosses itself may give triangles that face
// backwards; when the split made has some, the polygon keeps the split
// with the fewest of full clipping (when small enough), the sweep and the
// fan from its first corner, and counts as crossing itself whichever
// stays. One whose halves cancel (its plane's normal sums to zero, as in a
// bow-tie of two equal halves) is split so in the plane its corners span,
// and the triangles facing against the others count as its folds.
enum fbx_polygon_triangulation {
  FbxPolygonClippedInFull,
  FbxPolygonMadeFan,
  FbxPolygonSwept,
  FbxPolygonCrossingItself
};

// Splits one polygon (corner positions Points[0..Count-1]) into Count - 2
// triangles, written to Out as corner numbers (3 per triangle, winding
// kept). Returns the number of triangles (0 for fewer than three corners),
// and how it split them in *How when How is given. Triangulate says which
// polygons of a mesh were not clipped in full, or cross themselves, in a
// warning naming the mesh, one per way, with the count of triangles facing
// backwards in those that cross themselves.
int TriangulateFbxPolygon(FbxVector4 const *Points, int Count, std::vector<int> &Out,
                          fbx_polygon_triangulation *How = nullptr);

#endif
