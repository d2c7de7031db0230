// Media of file textures after an import: embedded files are written into
// the folder "<file name>.fbm" beside the FBX file, and every file texture's
// name is resolved to a file that exists where one can be found.
//
// Embedded names come from the file and are not trusted: only their base
// name is kept (no folder part, no drive), and names that would still leave
// the folder ("", ".", "..") or open a Windows device (NUL, CON, COM1, ...)
// are not written. Names are UTF-8, as every FBX text: on Windows they reach
// the file system through its wide calls, so they are written exactly.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>

#include "winxx_file_io.h"
#endif

#include "fbx_geometry_internal.h"
#include "fbx_scene.h"
#include "fbx_texture.h"
#include "torvex_device_names.h"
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

std::string AsciiLowerCase(std::string Text) {
  for (char &C : Text)
    if (C >= 'A' && C <= 'Z') C = (char)(C - 'A' + 'a');
  return Text;
}

// The last component of a name from the file, without any folder or drive;
// "" when nothing safe remains.
std::string SafeBaseName(std::string const &Name) {
  size_t At = Name.find_last_of("/\\:");
  std::string Base = At == std::string::npos ? Name : Name.substr(At + 1);
  if (Base == "." || Base == ".." || IsWindowsDeviceName(Base)) return std::string();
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

#ifdef _WIN32
torvex_uint32 const Utf8CodePage = 65001;

// Writes Bytes to Folder (text of the ANSI code page) / Name (UTF-8) through
// the wide calls. Returns the written path as ANSI text for the rest of the
// program, or "" (with a message) when nothing was written or the path
// cannot be named in the ANSI code page.
std::string WriteMediaFile(std::string const &Folder, std::string const &Name, std::vector<torvex_uint8> const &Bytes) {
  std::wstring WideFolder, WideName;
  if (!MultiByteToWide(0, Folder, &WideFolder) || !MultiByteToWide(Utf8CodePage, Name, &WideName)) {
    TorvexLog(WarningLog, PlatformLogOrigin, "FBX media name \"%s\" is not valid text and was not extracted.",
              Name.c_str());
    return std::string();
  }
  std::wstring const Path = WideFolder + L"\\" + WideName;
  std::FILE *File = _wfopen(Path.c_str(), L"wb");
  bool Ok = File && std::fwrite(Bytes.data(), 1, Bytes.size(), File) == Bytes.size();
  if (File) Ok = std::fclose(File) == 0 && Ok;
  if (!Ok) {
    if (File) _wremove(Path.c_str());
    TorvexLog(ErrorLog, PlatformLogOrigin, "Unable to write the embedded media file \"%s/%s\".", Folder.c_str(),
              Name.c_str());
    return std::string();
  }
  std::string Written;
  if (!WideToExactAnsi(Path.c_str(), &Written))
    TorvexLog(WarningLog, PlatformLogOrigin,
              "Embedded media file \"%s/%s\" was written, but its name cannot be passed on in this system's code "
              "page: its texture keeps its stored name.",
              Folder.c_str(), Name.c_str());
  return Written;
}
#else
std::string WriteMediaFile(std::string const &Folder, std::string const &Name, std::vector<torvex_uint8> const &Bytes) {
  std::string const Path = NativePath(Folder + "/" + Name);
  std::FILE *File = std::fopen(Path.c_str(), "wb");
  bool Ok = File && std::fwrite(Bytes.data(), 1, Bytes.size(), File) == Bytes.size();
  if (File) Ok = std::fclose(File) == 0 && Ok;
  if (!Ok) {
    if (File) std::remove(Path.c_str());
    TorvexLog(ErrorLog, PlatformLogOrigin, "Unable to write the embedded media file \"%s\".", Path.c_str());
    return std::string();
  }
  return Path;
}
#endif

// Writes one video's embedded bytes; returns the written path or "".
// Written holds the names written so far, in lower case: Windows sees
// names that differ in letter case alone as one file.
std::string ExtractVideo(FbxVideo *Video, std::string const &Folder, bool &FolderMade, std::set<std::string> &Written) {
  std::string Base = SafeBaseName(Video->GetRelativeFileName());
  if (Base.empty()) Base = SafeBaseName(Video->GetFileName());
  if (Base.empty()) {
    char const *Stored = *Video->GetRelativeFileName() ? Video->GetRelativeFileName() : Video->GetFileName();
    TorvexLog(WarningLog, PlatformLogOrigin,
              "FBX media \"%s\" has no usable file name (\"%s\") and was not extracted.", Video->GetName(), Stored);
    return std::string();
  }
  if (!FolderMade && !(FolderMade = MakeFolder(Folder))) {
    TorvexLog(ErrorLog, PlatformLogOrigin, "Unable to create the media folder \"%s\".", Folder.c_str());
    return std::string();
  }
  if (!Written.insert(AsciiLowerCase(Base)).second)
    TorvexLog(WarningLog, PlatformLogOrigin,
              "FBX media \"%s\" has the file name \"%s\" of earlier media: the earlier file is replaced.",
              Video->GetName(), Base.c_str());
  return WriteMediaFile(Folder, Base, Video->Content());
}

// "C:\x", "\\server\x", "/x": names that do not depend on a folder.
bool IsAbsolutePath(std::string const &Path) {
  if (!Path.empty() && (Path[0] == '/' || Path[0] == '\\')) return true;
  return Path.size() >= 2 && Path[1] == ':';
}

// A name from the file as the file system should see it: relative names
// are relative to the FBX file's folder, never to the working folder.
std::string InFbxFolder(std::string const &Name, std::string const &FbxFolder) {
  return Name.empty() || IsAbsolutePath(Name) ? Name : FbxFolder + Name;
}

// Names that would open a device are never tried (a serial port can block
// the read for good); the texture keeps its name and its reader refuses it.
std::string ResolveTextureName(FbxFileTexture *Texture, std::string const &FbxFolder,
                               std::map<FbxVideo *, std::string> const &Extracted) {
  std::string Stored = Texture->GetFileName();
  std::string StoredPath = InFbxFolder(Stored, FbxFolder);
  if (!PathNamesWindowsDevice(Stored) && FileExists(StoredPath)) return NativePath(StoredPath);
  std::string Relative = Texture->GetRelativeFileName();
  if (!Relative.empty() && !PathNamesWindowsDevice(Relative) && FileExists(FbxFolder + Relative))
    return NativePath(FbxFolder + Relative);
  for (int i = 0; i < Texture->GetSrcObjectCount<FbxVideo>(); ++i) {
    auto Found = Extracted.find(Texture->GetSrcObject<FbxVideo>(i));
    if (Found != Extracted.end()) return Found->second;
  }
  return PathNamesWindowsDevice(Stored) ? Stored : StoredPath;
}
}  // namespace

void AppendFbxMediaContent(fbx_document const &D, fbx_value const *Value, std::vector<torvex_uint8> &Out) {
  if (!Value) return;
  std::string_view Bytes = GetFbxText(D, Value);
  if (Value->Type == FbxValueRaw) {
    Out.insert(Out.end(), Bytes.begin(), Bytes.end());
    return;
  }
  // Decoded in place; text that is not base64 adds nothing.
  size_t Before = Out.size();
  if (!DecodeFbxBase64(Bytes, Out)) Out.resize(Before);
}

void ResolveFbxSceneMedia(FbxScene *Scene, std::string const &FbxPath) {
  std::string Folder = MediaFolderOf(FbxPath);
  bool FolderMade = false;
  std::set<std::string> Written;
  std::map<FbxVideo *, std::string> Extracted;
  // Each pass steps through the scene's objects once: asking for video or
  // texture i counts the objects up to it, the square of their number in a
  // scene of thousands of textures.
  for (int i = 0; i < Scene->GetSrcObjectCount(); ++i) {
    FbxVideo *Video = FbxCast<FbxVideo>(Scene->GetSrcObject(i));
    if (!Video || Video->Content().empty()) continue;
    std::string Path = ExtractVideo(Video, Folder, FolderMade, Written);
    if (!Path.empty()) Extracted[Video] = NativePath(Path);
  }
  std::string FbxFolder = FolderOf(FbxPath);
  for (int i = 0; i < Scene->GetSrcObjectCount(); ++i) {
    FbxFileTexture *Texture = FbxCast<FbxFileTexture>(Scene->GetSrcObject(i));
    if (Texture) Texture->SetFileName(ResolveTextureName(Texture, FbxFolder, Extracted).c_str());
  }
}
