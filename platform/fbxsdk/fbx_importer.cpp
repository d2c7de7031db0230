// The importer: reads the file, parses it and builds the scene, reporting
// progress and failures through its status.
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>

#include "fbx_geometry_internal.h"
#include "fbx_importer.h"
#include "fbx_scene.h"
#include "fbx_scene_internal.h"

FBX_LAYER_CLASS_IMPLEMENT(FbxImporter, FbxObject)

namespace {
// Both separators are accepted; the C library of each platform gets its own.
std::string NativePath(const char *pPath) {
  std::string Path = pPath ? pPath : "";
#ifndef _WIN32
  for (char &C : Path)
    if (C == '\\') C = '/';
#endif
  return Path;
}

// Reads the file in one call of its known size; files whose size cannot be
// told beforehand (pipes) are read in pieces.
bool ReadWholeFile(std::string const &Path, fbx_byte_buffer &Out) {
  std::FILE *File = std::fopen(Path.c_str(), "rb");
  if (!File) return false;
  Out.clear();
#ifdef _WIN32
  bool Sized = _fseeki64(File, 0, SEEK_END) == 0;
  long long Size = Sized ? _ftelli64(File) : -1;
  Sized = Sized && Size >= 0 && _fseeki64(File, 0, SEEK_SET) == 0;
#else
  bool Sized = fseeko(File, 0, SEEK_END) == 0;
  long long Size = Sized ? (long long)ftello(File) : -1;
  Sized = Sized && Size >= 0 && fseeko(File, 0, SEEK_SET) == 0;
#endif
  bool Ok = true;
  if (Sized && (unsigned long long)Size == (size_t)Size) {
    Out.resize((size_t)Size);
    Ok = std::fread(Out.data(), 1, Out.size(), File) == Out.size();
  }
  // What the size did not tell (pipes, a file that grew meanwhile) in pieces.
  torvex_uint8 Chunk[65536];
  size_t Read;
  while (Ok && (Read = std::fread(Chunk, 1, sizeof(Chunk), File)) > 0) Out.insert(Out.end(), Chunk, Chunk + Read);
  Ok = Ok && !std::ferror(File);
  std::fclose(File);
  return Ok;
}

// The importer's progress for the parse (0..70 %) and the build (70..100 %).
struct progress_span {
  FbxImporter *Importer;
  float Start, Length;
  const char *Text;
};

bool ReportSpan(void *UserData, double Fraction) {
  progress_span *Span = (progress_span *)UserData;
  return Span->Importer->ReportProgress(Span->Start + Span->Length * (float)Fraction, Span->Text);
}

bool IsEncrypted(fbx_document const &Document) {
  torvex_int32 Header = FindFbxChild(Document, 0, "FBXHeaderExtension");
  return GetFbxChildInteger(Document, Header, "EncryptionType", 0) != 0;
}
}  // namespace

bool FbxImporter::ReportProgress(float pPercentage, const char *pStatus) {
  if (!mProgress) return true;
  return mProgress(mProgressArgs, pPercentage, pStatus);
}

bool FbxImporter::Initialize(const char *pFileName, int, FbxIOSettings *) {
  mStatus.Clear();
  mInitialized = mIsFbx = false;
  mVersion = 0;
  mData.reset();
  mFileName = NativePath(pFileName);
  try {
    auto Data = std::make_shared<fbx_byte_buffer>();
    if (mFileName.empty() || !ReadWholeFile(mFileName, *Data)) {
      std::string Text = "Unable to open file \"" + mFileName + "\".";
      mStatus.SetCode(FbxStatus::eFailure, Text.c_str());
      return false;
    }
    mData = std::move(Data);
  } catch (std::bad_alloc const &) {
    mStatus.SetCode(FbxStatus::eInsufficientMemory, "Out of memory while reading the file.");
    return false;
  }
  mVersion = PeekFbxVersion(mData->data(), mData->size());
  mIsFbx = IsFbxBinaryMagic(mData->data(), mData->size()) || mVersion != 0;
  if (mVersion != 0 && (mVersion < 7000 || mVersion > 7999)) {
    char Text[128];
    std::snprintf(Text, sizeof(Text), "Unsupported FBX file version %u.%u.%u (only FBX 7.x files can be read).",
                  mVersion / 1000, mVersion / 100 % 10, mVersion / 10 % 10);
    mStatus.SetCode(FbxStatus::eInvalidFileVersion, Text);
    return false;
  }
  mInitialized = true;
  return true;
}

void FbxImporter::GetFileVersion(int &pMajor, int &pMinor, int &pRevision) const {
  pMajor = (int)(mVersion / 1000);
  pMinor = (int)(mVersion / 100 % 10);
  pRevision = (int)(mVersion / 10 % 10);
}

bool FbxImporter::Import(FbxScene *pScene, bool) {
  mStatus.Clear();
  if (!mInitialized || !pScene) {
    mStatus.SetCode(FbxStatus::eInvalidParameter, "The importer is not initialised or has no scene.");
    return false;
  }
  // What the scene held before, so a failed import leaves it as it was.
  int ObjectsBefore = pScene->GetSrcObjectCount();
  std::vector<fbx_property_data> InfoBefore = pScene->GetDocumentInfo()->PropertyData();
  std::vector<fbx_property_data> SettingsBefore = pScene->GetGlobalSettings().PropertyData();
  bool Ok = false;
  try {
    auto Document = std::make_shared<fbx_document>();
    progress_span Parse = {this, 0.0f, 70.0f, "Reading file"};
    Ok = ReportProgress(0.0f, "Reading file") &&
         ParseFbxDocument(mData, *Document, {ReportSpan, &Parse}, mStatus, FbxCheckStreamsWhenRead);
    // A password-protected file may fail to parse past its header: say so.
    if (IsEncrypted(*Document)) {
      mStatus.SetCode(FbxStatus::ePasswordError, "File is password protected.");
      Ok = false;
    }
    if (Ok) {
      mVersion = Document->Version;
      mIsFbx = true;
      progress_span Build = {this, 70.0f, 30.0f, "Building scene"};
      Ok = BuildFbxScene(Document, pScene, mStatus, {ReportSpan, &Build});
      if (Ok) ResolveFbxSceneMedia(pScene, mFileName);
    }
  } catch (std::bad_alloc const &) {
    mStatus.SetCode(FbxStatus::eInsufficientMemory, "Out of memory while importing the file.");
    Ok = false;
  } catch (std::length_error const &) {
    mStatus.SetCode(FbxStatus::eInsufficientMemory, "Out of memory while importing the file.");
    Ok = false;
  }
  if (!Ok) {
    std::vector<FbxObject *> Added;
    for (int i = ObjectsBefore; i < pScene->GetSrcObjectCount(); ++i) Added.push_back(pScene->GetSrcObject(i));
    for (auto It = Added.rbegin(); It != Added.rend(); ++It) (*It)->Destroy();
    pScene->GetDocumentInfo()->PropertyData() = InfoBefore;
    pScene->GetGlobalSettings().PropertyData() = SettingsBefore;
    pScene->SetCurrentAnimationStack(nullptr);
    if (!mStatus.Error()) mStatus.SetCode(FbxStatus::eFailure, "Import failed.");
    return false;
  }
  // Frame counts in the default mode are the scene's own frames.
  FbxGlobalSettings &Settings = pScene->GetGlobalSettings();
  FbxTime::SetGlobalTimeMode(Settings.GetTimeMode(), Settings.GetCustomFrameRate());
  ReportProgress(100.0f, "Done");
  return true;
}
