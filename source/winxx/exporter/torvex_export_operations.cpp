#include "torvex_export_operations.h"

#include <new>

#include "fbx_torvex_tool_interface.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_export_platform.h"
#include "torvex_file_builder.h"
#include "torvex_file_io.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_progress_window.h"
#include "torvex_requester.h"
#include "torvex_scene_parser.h"
#include "torvex_settings_tree.h"
#include "torvex_settings_window.h"

namespace {

enum : torvex_uint32 {
  FilePlatformSettingId = 212,
  FileCompressionSettingId = 70,
  ObjectAlignmentSettingId = 74,
  VertexObjectAlignmentSettingId = 87,
  ThirtyTwoBitLittleEndianOptionId = 215,
  ThirtyTwoBitBigEndianOptionId = 216,
  SixtyFourBitLittleEndianOptionId = 217,
  SixtyFourBitBigEndianOptionId = 218,
  NoCompressionOptionId = 72,
  LegacyPelko1OptionId = 73,
  Pelko1OptionId = 133,
  TressleOptionId = 299,
  Tressle2OptionId = 300,
};

char const ProgressTitle[] = "Quillmoor Exporter (v2.12.0.0) is exporting a kmf File";

// Sets the compression and alignment of every section but 5, which keeps
// no compression and alignment 4.
void SetSectionFormats(file_builder *Builder, settings_node const *FileSettings) {
  torvex_uint32 Compression = GetCompressionTypeForOption(GetSettingOptionId(FileSettings, FileCompressionSettingId));
  torvex_uint32 ObjectAlignment = (torvex_uint32)GetSettingInt(FileSettings, ObjectAlignmentSettingId);
  torvex_uint32 VertexAlignment = (torvex_uint32)GetSettingInt(FileSettings, VertexObjectAlignmentSettingId);
  static torvex_int32 const Sections[] = {0, 1, 2, 3, 4, 6, 7};
  for (torvex_int32 Section : Sections) {
    bool Vertex = Section == 1 || Section == 3;
    SetFileSectionFormat(Builder, Section, Compression, Vertex ? VertexAlignment : ObjectAlignment);
  }
}

// Builds the whole file in memory and creates the output only afterwards.
bool WriteThroughMemory(file_builder *Builder, char const *OutputPath) {
  void *Buffer = nullptr;
  torvex_uint32 Size = 0;
  bool Written = false;
  try {
    Written = EndFileToMemory(Builder, &Buffer, &Size) && WriteWholeExportFile(OutputPath, Buffer, Size);
  } catch (...) {
    // Memory ran out while the file was written: the packaged file goes too.
    TorvexDeallocate(Buffer);
    throw;
  }
  if (Buffer) TorvexDeallocate(Buffer);
  return Written;
}

// A file being packaged while the progress window stays responsive.
struct packaging {
  file_builder *Builder;
  char const *OutputPath;
  void *Buffer;
  torvex_uint32 Size;
  bool Built, Written;
};

void PackageInMemory(void *Data) {
  packaging *Package = (packaging *)Data;
  Package->Built = EndFileToMemory(Package->Builder, &Package->Buffer, &Package->Size);
}

void WritePackage(void *Data) {
  packaging *Package = (packaging *)Data;
  Package->Written = WriteWholeExportFile(Package->OutputPath, Package->Buffer, Package->Size);
}

// Packages the builder's file and writes it; frees the builder. With a
// window the work runs while the window answers, and the file is made in
// memory first, so a Cancel pressed while it is made still writes nothing;
// once writing has begun the file is finished, and the log says so.
// *Cancelled: the user stopped the export before anything was written.
bool PackageAndWrite(file_builder *Builder, progress_window *Window, char const *OutputPath,
                     export_options const *Options, bool *Cancelled) {
  *Cancelled = false;
  if (!Window)
    return Options->WriteThroughMemory ? WriteThroughMemory(Builder, OutputPath) : WriteExportFile(Builder, OutputPath);
  packaging Package = {Builder, OutputPath, nullptr, 0, false, false};
  try {
    RunWhileResponsive(Window, PackageInMemory, &Package);
    if (!KeepGoing(Window)) {
      *Cancelled = true;
      TorvexLog(InfoLog, ExporterLogOrigin, "Export cancelled while packaging: %s was not written", OutputPath);
    } else if (Package.Built) {
      SetProgressFinishing(Window);
      RunWhileResponsive(Window, WritePackage, &Package);
      if (Package.Written && !KeepGoing(Window))
        TorvexLog(WarningLog, ExporterLogOrigin,
                  "%s was written in spite of the cancel: Cancel came while the file was being finished", OutputPath);
    }
  } catch (...) {
    // Memory ran out: the packaging freed the builder; the file goes too.
    if (Package.Buffer) TorvexDeallocate(Package.Buffer);
    throw;
  }
  if (Package.Buffer) TorvexDeallocate(Package.Buffer);
  return Package.Written;
}

// Parses into a new builder and writes the file; true only when the file
// was written. Every failure ends with "Export Aborted" and leaves an
// existing output as it was.
bool BuildAndWrite(scene_parser *Parser, progress_window *Window, char const *OutputPath,
                   export_options const *Options) {
  settings_node const *FileSettings = FindFileSettingsNode(Parser->RootSettings);
  torvex_file_magic_block const Magic =
      GetPlatformMagicBlock(GetSettingOptionId(FileSettings, FilePlatformSettingId));
  file_builder *Builder = BeginFile(&Magic);
  bool Written = false;
  if (!Builder) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to create file writing buffer.");
  } else {
    SetSectionFormats(Builder, FileSettings);
    Builder->PackingThreads = GetCurveFitWorkerCount();
    // A Cancel press makes the data tree's writing give up at its next
    // object and the packaging at its next block.
    if (Window) Builder->Stop = &Window->Cancelled;
    try {
      if (ParseScene(Parser, Options->EmbedFilePath, Builder, Window, Options->TextKeyFilePath) && KeepGoing(Window)) {
        BeginStage(Window, "Packaging file");
        NextItem(Window, "");
        bool Cancelled = false;
        // The builder holds the whole tree: the packaging gets the memory
        // of the parse and, when the caller allows, of the scene.
        ReleaseSceneParseWork(Parser);
        if (Options->ReleaseToolScene) ReleaseToolScene(Parser->Tool);
        file_builder *Packaged = Builder;
        Builder = nullptr;  // freed by the write, even when memory runs out in it
        Written = PackageAndWrite(Packaged, Window, OutputPath, Options, &Cancelled);
        if (!Written && !Cancelled) TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to write %s", OutputPath);
      }
    } catch (std::bad_alloc const &) {
      LogMemoryRanOut();
      Written = false;
    }
  }
  AbandonFile(Builder);
  BeginStage(Window, Written ? "Export Complete" : "Export Aborted");
  NextItem(Window, "");
  return Written;
}

// ExportFile's work once the parser is made: the settings, the settings
// window, the progress window (left in *Window for the caller to destroy),
// the parse and the write.
bool ExportParsedScene(scene_parser *Parser, tool_context *Context, HWND Owner, char const *OutputPath,
                       export_options const *Options, progress_window **Window) {
  requester *RootRequester = Parser->RootSettings ? Parser->RootSettings->Requester : nullptr;
  SetSettingValue(FindSettingById(RootRequester, AutoCloseSettingId), Options->AutoClose);
  SetSettingValue(FindSettingById(RootRequester, AutoOpenSettingId), Options->AutoOpen);
  // The user asked for these settings: exporting with others would hand
  // back a file that is not what was asked for.
  if (Options->SettingsFilePath && !LoadExportSettingsFile(Parser->RootSettings, Options->SettingsFilePath)) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to read settings file");
    return false;
  }

  torvex_uint8 CloseWhenComplete = 1;
  torvex_uint8 Open = Options->AutoOpen;
  if (Options->ShowSettingsWindow) {
    settings_window_params Params = {Parser->RootSettings, Parser->Strings, Parser->Graph, Context, Parser->Arena,
                                     Owner, 0, 0, 0, 1};
    settings_window_result Answer = RunRootSettingsWindow(&Params);
    // A cancel is the user's choice; a window that could not be made is a
    // failure (it was logged).
    if (Answer != SettingsWindowAccepted) return Answer == SettingsWindowCancelled;
    CloseWhenComplete = Params.AutoClose;
    Open = Params.AutoOpen;
  }

  if (Options->ShowProgressWindow) {
    *Window = CreateProgressWindow(Owner, CloseWhenComplete, Open);
    SetProgressTitle(*Window, ProgressTitle);
    UpdateProgress(*Window);
  }
  bool Written = BuildAndWrite(Parser, *Window, OutputPath, Options);
  WaitForProgressClose(*Window);
  if (*Window) {
    Open = GetProgressViewResult(*Window);
    DestroyProgressWindow(*Window);
    *Window = nullptr;
  }
  // Only a file just written is opened: after a failure the name may hold
  // an old file.
  if (Written && Open && Options->ShowProgressWindow) OpenExportedFile(OutputPath);
  return Written;
}

}  // namespace

bool EndFileToMemory(file_builder *Builder, void **Buffer, torvex_uint32 *Size) {
  *Buffer = nullptr;
  *Size = 0;
  file_writer *Memory = CreateMemoryWriter(4096);
  if (!Memory) {
    AbandonFile(Builder);
    return false;
  }
  bool Built;
  try {
    Built = EndFileToWriter(Builder, Memory) && StealMemoryWriterBuffer(Memory, Buffer, Size);
  } catch (...) {
    CloseFileWriter(Memory);
    throw;
  }
  CloseFileWriter(Memory);
  return Built;
}

torvex_file_magic_block GetPlatformMagicBlock(torvex_uint32 PlatformOptionId) {
  torvex_int32 Entry = NativeMagicValueIndex;
  switch (PlatformOptionId) {
    case ThirtyTwoBitLittleEndianOptionId: Entry = 4; break;
    case ThirtyTwoBitBigEndianOptionId: Entry = 5; break;
    case SixtyFourBitLittleEndianOptionId: Entry = 6; break;
    case SixtyFourBitBigEndianOptionId: Entry = 7; break;
    default: break;
  }
  torvex_file_magic_block Block = {};
  Block.Magic = KnownMagicValues[Entry].Magic;
  return Block;
}

torvex_uint32 GetCompressionTypeForOption(torvex_uint32 CompressionOptionId) {
  switch (CompressionOptionId) {
    case LegacyPelko1OptionId:
    case Pelko1OptionId: return Pelko1Compression;
    case TressleOptionId: return TressleCompression;
    case Tressle2OptionId: return Tressle2Compression;
    default: return NoCompression;
  }
}

bool ExportFile(tool_context *Context, HWND Owner, char const *OutputPath, export_options const *Options) {
  CheckParameter(OutputPath && Options, ExporterLogOrigin, false);
  scene_parser *Parser = BeginSceneParse(Context);
  if (!Parser) return false;
  progress_window *Window = nullptr;
  bool Written = false;
  try {
    Written = ExportParsedScene(Parser, Context, Owner, OutputPath, Options, &Window);
  } catch (std::bad_alloc const &) {
    // Memory ran out outside the parse (the settings file, a window).
    LogMemoryRanOut();
    Written = false;
  }
  DestroyProgressWindow(Window);
  EndSceneParse(Parser);
  return Written;
}
