// The importer: reads the file, parses it and builds the scene, reporting
// progress and failures through its status.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

#include "fbx_geometry_internal.h"
#include "fbx_importer.h"
#include "fbx_scene.h"
#include "fbx_scene_internal.h"
#include "torvex_side_by_side.h"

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

// Seeks to a 64-bit offset.
bool SeekFile(std::FILE *File, long long Offset) {
#ifdef _WIN32
  return _fseeki64(File, Offset, SEEK_SET) == 0;
#else
  return fseeko(File, (off_t)Offset, SEEK_SET) == 0;
#endif
}

// The file's size, or -1 when it cannot be told (pipes).
long long FileSize(std::FILE *File) {
#ifdef _WIN32
  long long Size = _fseeki64(File, 0, SEEK_END) == 0 ? _ftelli64(File) : -1;
#else
  long long Size = fseeko(File, 0, SEEK_END) == 0 ? (long long)ftello(File) : -1;
#endif
  return Size >= 0 && SeekFile(File, 0) ? Size : -1;
}

// Files of PieceReadBytes and more are read in up to ReadPieces pieces side
// by side, each through a handle of its own, so the fresh memory they fill
// is taken on several threads (more pieces than that measured slower);
// smaller ones in one call.
const long long PieceReadBytes = 4ll << 20;
const unsigned ReadPieces = 4;

// Whether the import was asked to stop (FbxImporter::SetCancelFlag).
bool IsCancelled(const torvex_uint8 *Cancelled) {
  return Cancelled && __atomic_load_n(Cancelled, __ATOMIC_ACQUIRE) != 0;
}

// Reads Size bytes into Out a megabyte at a time, so that a stop asked
// meanwhile is seen; false when the file gives fewer or the import stops.
bool ReadChunked(std::FILE *File, torvex_uint8 *Out, long long Size, const torvex_uint8 *Cancelled) {
  const long long Chunk = 1ll << 20;
  for (long long Done = 0; Done < Size; Done += Chunk) {
    size_t Part = (size_t)(Size - Done < Chunk ? Size - Done : Chunk);
    if (IsCancelled(Cancelled) || std::fread(Out + Done, 1, Part, File) != Part) return false;
  }
  return true;
}

struct read_piece {
  std::string const *Path;
  torvex_uint8 *Into;
  long long Offset, Size;
  const torvex_uint8 *Cancelled;
  bool Ok;
};

void ReadPiece(read_piece *Piece) {
  std::FILE *File = std::fopen(Piece->Path->c_str(), "rb");
  Piece->Ok = File && SeekFile(File, Piece->Offset) && ReadChunked(File, Piece->Into, Piece->Size, Piece->Cancelled);
  if (File) std::fclose(File);
}

// Reads Size bytes from the start of File into Out, leaving File after them.
bool ReadKnownSize(std::string const &Path, std::FILE *File, long long Size, torvex_uint8 *Out,
                   const torvex_uint8 *Cancelled) {
  unsigned Pieces = Size < PieceReadBytes ? 1u : (unsigned)GetSideBySideThreadCount((torvex_int32)ReadPieces);
  if (Pieces <= 1) return ReadChunked(File, Out, Size, Cancelled);
  read_piece Piece[ReadPieces];
  std::thread Readers[ReadPieces];
  long long Step = Size / Pieces;
  for (unsigned i = 0; i < Pieces; ++i)
    Piece[i] = {&Path, Out + Step * i, Step * i, i + 1 == Pieces ? Size - Step * i : Step, Cancelled, false};
  unsigned Started = 1;
  for (; Started < Pieces; ++Started) {
    try {
      Readers[Started] = std::thread(ReadPiece, &Piece[Started]);
    } catch (std::exception const &) {
      break;
    }
  }
  for (unsigned i = Started; i < Pieces; ++i) ReadPiece(&Piece[i]);  // no thread: read them here
  Piece[0].Ok = ReadChunked(File, Out, Piece[0].Size, Cancelled);
  for (unsigned i = 1; i < Started; ++i) Readers[i].join();
  for (unsigned i = 0; i < Pieces; ++i)
    if (!Piece[i].Ok) return false;
  return SeekFile(File, Size);
}

// Reads the file at its known size; what the size did not tell (pipes, a
// file that grew meanwhile) is read in pieces after it. False also when
// *Cancelled (may be null) becomes non-zero meanwhile.
bool ReadWholeFile(std::string const &Path, fbx_byte_buffer &Out, const torvex_uint8 *Cancelled) {
  std::FILE *File = std::fopen(Path.c_str(), "rb");
  if (!File) return false;
  Out.clear();
  long long Size = FileSize(File);
  bool Ok = true;
  if (Size >= 0 && (unsigned long long)Size == (size_t)Size) {
    Out.resize((size_t)Size);
    Ok = ReadKnownSize(Path, File, Size, Out.data(), Cancelled);
  }
  torvex_uint8 Chunk[65536];
  size_t Read;
  while (Ok && !IsCancelled(Cancelled) && (Read = std::fread(Chunk, 1, sizeof(Chunk), File)) > 0)
    Out.insert(Out.end(), Chunk, Chunk + Read);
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
    if (mFileName.empty() || !ReadWholeFile(mFileName, *Data, mCancelFlag)) {
      std::string Text = "Unable to open file \"" + mFileName + "\".";
      mStatus.SetCode(FbxStatus::eFailure, IsCancelled(mCancelFlag) ? "Import cancelled." : Text.c_str());
      return false;
    }
    mData = std::move(Data);
  } catch (std::bad_alloc const &) {
    mStatus.SetCode(FbxStatus::eInsufficientMemory, "Memory ran out while reading the file.");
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
  std::shared_ptr<fbx_document> Document;
  try {
    Document = std::make_shared<fbx_document>();
    Document->Stop = mCancelFlag;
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
      Ok = ReportProgress(70.0f, "Building scene") && BuildFbxScene(Document, pScene, mStatus, {ReportSpan, &Build});
      if (Ok) ResolveFbxSceneMedia(pScene, mFileName);
    }
  } catch (std::bad_alloc const &) {
    mStatus.SetCode(FbxStatus::eInsufficientMemory, "Memory ran out while importing the file.");
    Ok = false;
  } catch (std::length_error const &) {
    mStatus.SetCode(FbxStatus::eInsufficientMemory, "Memory ran out while importing the file.");
    Ok = false;
  } catch (fbx_import_stopped const &) {
    mStatus.SetCode(FbxStatus::eFailure, "Import cancelled.");
    Ok = false;
  }
  // The scene keeps the document; the flag is the caller's only while Import runs.
  if (Document) Document->Stop = nullptr;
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
