#ifndef TORVEX_MESH_EXPORT_CHECK_H
#define TORVEX_MESH_EXPORT_CHECK_H
// Checks the meshes of an exported file against the FBX scene they came
// from, computed here from the FBX layer alone, and reads vertex members of
// written vertex data.
#include <string>
#include <vector>

#include "torvex_data_type.h"

struct torvex_file_info;
struct torvex_vertex_data;

// Member Name of every vertex of Data converted to Width floats (missing
// members read 0).
std::vector<float> ReadVertexFloats(torvex_vertex_data const *Data, char const *Name, int Width);
// The stored values of member Name of vertex Vertex, one per array slot
// (8- or 16-bit kinds; empty when the layout has no such member).
std::vector<int> ReadVertexSlots(torvex_vertex_data const *Data, char const *Name, int Vertex);

// Every mesh node of the scene at Path whose name is unique and whose mesh
// is in Root: the first control-point-count vertices are L w + Offset
// (w the node's global at the timeline start, or its skin's bind matrix,
// times the geometric transform times the control point), every vertex's
// normal is a corner normal of its control point turned the same way, the
// vertex count is the count of distinct corners, triangles and material
// groups follow the polygons, the bindings name the node's materials and
// the skin's bones, bone weights sum to full scale and every vertex lies
// in the box of each binding that weights it. L is 9 floats, row-major,
// for column vectors. Returns how many meshes it checked.
int ExpectMeshesOfScene(torvex_file_info const *Root, std::string const &Path, float const *L, float const *Offset);

#endif
