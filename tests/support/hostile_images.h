#ifndef TORVEX_HOSTILE_IMAGES_H
#define TORVEX_HOSTILE_IMAGES_H
// Image files whose headers claim pixels their data cannot hold, or whose
// streams end before their pixels, one of each kind the texture loader
// reads: each must be refused as an unreadable texture image.
#include <string>
#include <vector>

struct hostile_image {
  std::string What;      // the claim, for failure messages
  std::string FileName;  // a name with the format's extension
  std::vector<unsigned char> Bytes;
};

std::vector<hostile_image> MakeHostileImages();

#endif
