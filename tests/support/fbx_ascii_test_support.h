#ifndef TORVEX_FBX_ASCII_TEST_SUPPORT_H
#define TORVEX_FBX_ASCII_TEST_SUPPORT_H
// Small ASCII FBX files written by the tests themselves.
#include <string>
#include <vector>

// A whole FBX 7.4 ASCII file around the given Objects and Connections
// bodies (each a run of lines).
std::string AsciiFbxFile(std::string const &Objects, std::string const &Connections);
// An ASCII array node: "Name: *N {\n a: v0,v1,...\n}\n".
std::string AsciiFbxArray(std::string const &Name, std::vector<double> const &Values);
// A layer element with its mapping, reference and arrays (already written
// with AsciiFbxArray).
std::string AsciiFbxLayerElement(std::string const &Kind, int Index, std::string const &Mapping,
                                 std::string const &Reference, std::string const &Arrays,
                                 std::string const &Name = "");
std::vector<unsigned char> AsciiFbxBytes(std::string const &Text);

#endif
