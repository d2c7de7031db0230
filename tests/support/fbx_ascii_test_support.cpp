/*
 * Builds the text of small ASCII FBX 7.4 files by string concatenation: AsciiFbxArray output goes
 * in as the Arrays of AsciiFbxLayerElement, and such pieces make up the Objects body given to
 * AsciiFbxFile.
 */
#include "fbx_ascii_test_support.h"

#include <cstdio>

std::string AsciiFbxFile(std::string const &Objects, std::string const &Connections) {
  return "; FBX 7.4.0 project file\n"
         "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
         "Objects:  {\n" + Objects + "}\n"
         "Connections:  {\n" + Connections + "}\n";
}

std::string AsciiFbxArray(std::string const &Name, std::vector<double> const &Values) {
  std::string Text = Name + ": *" + std::to_string(Values.size()) + " {\n\ta: ";
  for (size_t i = 0; i < Values.size(); ++i) {
    char Number[64];
    // %.17g prints enough digits for any double to read back exactly, and commas go only between
    // values, so {1, 0.5} becomes "a: 1,0.5".
    std::snprintf(Number, sizeof(Number), "%.17g", Values[i]);
    Text += (i ? "," : "") + std::string(Number);
  }
  return Text + "\n}\n";
}

std::string AsciiFbxLayerElement(std::string const &Kind, int Index, std::string const &Mapping,
                                 std::string const &Reference, std::string const &Arrays, std::string const &Name) {
  return Kind + ": " + std::to_string(Index) + " {\n\tVersion: 101\n\tName: \"" + Name +
         "\"\n\tMappingInformationType: \"" + Mapping + "\"\n\tReferenceInformationType: \"" + Reference + "\"\n" +
         Arrays + "}\n";
}

std::vector<unsigned char> AsciiFbxBytes(std::string const &Text) {
  return std::vector<unsigned char>(Text.begin(), Text.end());
}
