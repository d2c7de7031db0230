// Media of file textures after an import: embedded files are written into
// the folder "<file name>.fbm" beside the FBX file, and every file texture's
// name is resolved to a file that exists where one can be found.
//
// Embedded names come from the file and are not trusted: only their base
// name is kept (no folder part, no drive), and names that would still leave
// the folder ("", ".", "..") are not written.
#include <cstdio>
#include <map>
#include <string>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include "fbx_geometry_internal.h"
#include "fbx_scene.h"
#include "fbx_texture.h"
#include "torvex_log.h"

namespace {
// Both separators are accepted; the C library of each platform gets its own.
std::string NativePath(std::string Path) {
#ifndef _WIN32
  for (char &C : Path)
    if (C == '\\') C = '/';
#endif
  return Path;
}

bool FileExists(std::string const &Path) {
  if (Path.empty()) return false;
  std::FILE *File = std::fopen(NativePath(Path).c_str(), "rb");
  if (!File) return false;
  std::fclose(File);
  return true;
}

// The folder part of a path, with its trailing separator ("" for none).
std::string FolderOf(std::string const &Path) {
  size_t At = Path.find_last_of("/\\");
  return At == std::string::npos ? std::string() : Path.substr(0, At + 1);
}

// The last component of a name from the file, without any folder or drive;
// "" when nothing safe remains.
std::string SafeBaseName(std::string const &Name) {
  size_t At = Name.find_last_of("/\\:");
  std::string Base = At == std::string::npos ? Name : Name.substr(At + 1);
  if (Base == "." || Base == "..") return std::string();
  for (char C : Base)
    if ((torvex_uint8)C < 0x20) return std::string();
  return Base;
}

// "folder/box.fbx" -> "folder/box.fbm".
std::string MediaFolderOf(std::string const &FbxPath) {
  size_t Dot = FbxPath.rfind('.');
  size_t Separator = FbxPath.find_last_of("/\\");
  std::string Stem = Dot != std::string::npos && (Separator == std::string::npos || Dot > Separator)
                         ? FbxPath.substr(0, Dot)
                         : FbxPath;
  return Stem + ".fbm";
}

bool MakeFolder(std::string const &Path) {
  std::string Native = NativePath(Path);
#ifdef _WIN32
  if (_mkdir(Native.c_str()) == 0) return true;
  struct _stat Info;
  return _stat(Native.c_str(), &Info) == 0 && (Info.st_mode & _S_IFDIR);
#else
  if (mkdir(Native.c_str(), 0777) == 0) return true;
  struct stat Info;
  return stat(Native.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
#endif
}

bool WriteWholeFile(std::string const &Path, std::vector<torvex_uint8> const &Bytes) {
  std::FILE *File = std::fopen(NativePath(Path).c_str(), "wb");
  if (!File) return false;
  bool Ok = std::fwrite(Bytes.data(), 1, Bytes.size(), File) == Bytes.size();
  Ok = std::fclose(File) == 0 && Ok;
  if (!Ok) std::remove(NativePath(Path).c_str());
  return Ok;
}

// Writes one video's embedded bytes; returns the written path or "".
std::string ExtractVideo(FbxVideo *Video, std::string const &Folder, bool &FolderMade) {
  std::string Base = SafeBaseName(Video->GetRelativeFileName());
  if (Base.empty()) Base = SafeBaseName(Video->GetFileName());
  if (Base.empty()) {
    TorvexLog(WarningLog, PlatformLogOrigin, "FBX media \"%s\" has no usable file name and was not extracted.",
              Video->GetName());
    return std::string();
  }
  if (!FolderMade && !(FolderMade = MakeFolder(Folder))) {
    TorvexLog(ErrorLog, PlatformLogOrigin, "Unable to create the media folder \"%s\".", Folder.c_str());
    return std::string();
  }
  std::string Path = Folder + "/" + Base;
  if (!WriteWholeFile(Path, Video->Content())) {
    TorvexLog(ErrorLog, PlatformLogOrigin, "Unable to write the embedded media file \"%s\".", Path.c_str());
    return std::string();
  }
  return Path;
}

std::string ResolveTextureName(FbxFileTexture *Texture, std::string const &FbxFolder,
                               std::map<FbxVideo *, std::string> const &Extracted) {
  std::string Stored = Texture->GetFileName();
  if (FileExists(Stored)) return NativePath(Stored);
  std::string Relative = Texture->GetRelativeFileName();
  if (!Relative.empty() && FileExists(FbxFolder + Relative)) return NativePath(FbxFolder + Relative);
  for (int i = 0; i < Texture->GetSrcObjectCount<FbxVideo>(); ++i) {
    auto Found = Extracted.find(Texture->GetSrcObject<FbxVideo>(i));
    if (Found != Extracted.end()) return Found->second;
  }
  return Stored;
}
}  // namespace

void AppendFbxMediaContent(fbx_document const &D, fbx_value const *Value, std::vector<torvex_uint8> &Out) {
  if (!Value) return;
  std::string_view Bytes = GetFbxText(D, Value);
  if (Value->Type == FbxValueRaw) {
    Out.insert(Out.end(), Bytes.begin(), Bytes.end());
    return;
  }
  std::vector<torvex_uint8> Decoded;
  if (DecodeFbxBase64(Bytes, Decoded)) Out.insert(Out.end(), Decoded.begin(), Decoded.end());
}

void ResolveFbxSceneMedia(FbxScene *Scene, std::string const &FbxPath) {
  std::string Folder = MediaFolderOf(FbxPath);
  bool FolderMade = false;
  std::map<FbxVideo *, std::string> Extracted;
  for (int i = 0; i < Scene->GetSrcObjectCount<FbxVideo>(); ++i) {
    FbxVideo *Video = Scene->GetSrcObject<FbxVideo>(i);
    if (Video->Content().empty()) continue;
    std::string Path = ExtractVideo(Video, Folder, FolderMade);
    if (!Path.empty()) Extracted[Video] = NativePath(Path);
  }
  std::string FbxFolder = FolderOf(FbxPath);
  for (int i = 0; i < Scene->GetSrcObjectCount<FbxFileTexture>(); ++i) {
    FbxFileTexture *Texture = Scene->GetSrcObject<FbxFileTexture>(i);
    Texture->SetFileName(ResolveTextureName(Texture, FbxFolder, Extracted).c_str());
  }
}
