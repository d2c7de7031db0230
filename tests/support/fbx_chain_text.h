#ifndef TORVEX_FBX_CHAIN_TEXT_H
#define TORVEX_FBX_CHAIN_TEXT_H
// The text of an ASCII FBX file holding a chain of Length "LimbNode" models
// "Bone1" .. "BoneN", each the child of the one before and one unit along x
// from it (the first under the root). Header only: the benchmarks use it too.
#include <string>

inline std::string FbxBoneChainText(int Length) {
  std::string Text =
      "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
      "Objects:  {\n";
  for (int i = 1; i <= Length; ++i)
    Text += "\tModel: " + std::to_string(i) + ", \"Model::Bone" + std::to_string(i) +
            "\", \"LimbNode\" {\n\t\tProperties70:  {\n"
            "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",1,0,0\n\t\t}\n\t}\n";
  Text += "}\nConnections:  {\n";
  for (int i = 1; i <= Length; ++i) Text += "\tC: \"OO\"," + std::to_string(i) + "," + std::to_string(i - 1) + "\n";
  return Text + "}\n";
}

#endif
