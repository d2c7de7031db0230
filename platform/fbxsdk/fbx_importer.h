#ifndef FBX_IMPORTER_H
#define FBX_IMPORTER_H
// Reads an FBX file into a scene.
#include <memory>
#include <vector>

#include "fbx_object.h"

class FbxScene;

// Called during Import with the percentage done (0..100) and a status text;
// returning false cancels the import.
typedef bool (*FbxProgressCallback)(void *pArgs, float pPercentage, const char *pStatus);

class FbxImporter : public FbxObject {
  FBX_LAYER_CLASS(FbxImporter)
 public:
  // Opens the file (either separator, '/' or '\', is accepted), reads it into
  // memory and looks at its header. pFileFormat -1 detects the format; other
  // values are accepted and ignored. False, with the status set, when the
  // file cannot be read (eFailure) or announces an FBX version other than
  // 7.x (eInvalidFileVersion).
  bool Initialize(const char *pFileName, int pFileFormat = -1, FbxIOSettings *pSettings = nullptr);
  // The file's version (7.4.0 for 7400); 0.0.0 when unknown.
  void GetFileVersion(int &pMajor, int &pMinor, int &pRevision) const;
  // True when the initialised file is recognised as FBX (binary magic or a
  // version in its header).
  bool IsFBX() const { return mIsFbx; }
  // Reads the whole file into the scene. False with the status set when the
  // file is damaged (eInvalidFile), password protected (ePasswordError),
  // of an unsupported version (eInvalidFileVersion), too large for memory
  // (eInsufficientMemory) or cancelled by the progress callback (eFailure);
  // the scene then holds nothing from the file.
  bool Import(FbxScene *pScene, bool pNonBlocking = false);
  FbxStatus &GetStatus() { return mStatus; }
  const char *GetFileName() const { return mFileName.c_str(); }
  void SetProgressCallback(FbxProgressCallback pCallback, void *pArgs = nullptr) {
    mProgress = pCallback;
    mProgressArgs = pArgs;
  }
  // Layer addition: the progress callback runs on the importing thread and
  // only between steps of the import, so another thread can ask a running
  // Initialize or Import to stop through this flag instead. Once
  // *pCancelled is non-zero (written atomically), Initialize gives up
  // within a megabyte of the file it reads, and Import within one node,
  // object, job or megabyte of an inflated array, as if the callback had
  // cancelled it: false with eFailure and "Import cancelled.". pCancelled
  // must outlive both; null (the default): no flag.
  void SetCancelFlag(const torvex_uint8 *pCancelled) { mCancelFlag = pCancelled; }
  // Layer internal: reports progress; false when cancelled.
  bool ReportProgress(float pPercentage, const char *pStatus);

 private:
  FbxStatus mStatus;
  std::string mFileName;
  std::shared_ptr<const fbx_byte_buffer> mData;  // the file; the parsed document shares it
  bool mInitialized = false, mIsFbx = false;
  torvex_uint32 mVersion = 0;
  FbxProgressCallback mProgress = nullptr;
  void *mProgressArgs = nullptr;
  const torvex_uint8 *mCancelFlag = nullptr;
};

#endif
