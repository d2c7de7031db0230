/*
 * Builds and drives the converter's main window: two file pickers, three option boxes, a status
 * line, and Export and Close buttons. The window procedure creates the controls on WM_CREATE and
 * starts the export there when unattended. It loads the pickers' stored paths on the first WM_SIZE
 * and lays the controls out on every size. RunMainMessageLoop pumps wide messages and, while an
 * export thread runs, also wakes when that thread ends. After each wake UpdateMainWindow refreshes
 * the title, the state of Export and the explore buttons, and the status text. Picker paths and
 * histories round-trip through the registry, and ForgetMainWindow resets the file-level state on
 * WM_DESTROY.
 */
#include "winxx_fbx_torvex_main_window.h"

#include <commdlg.h>
#include <shellapi.h>

#include <cstdio>
#include <vector>

#include "fbx_torvex_chooser_paths.h"
#include "fbx_torvex_converter_ui.h"
#include "fbx_torvex_program.h"
#include "fbx_torvex_resources.h"
#include "torvex_log.h"
#include "winxx_fbx_torvex_export.h"
#include "winxx_fbx_torvex_registry.h"
#include "winxx_file_io.h"
#include "winxx_torvex_window_layout.h"

// RegisterMainWindowClass and CreateMainWindow both use this name, so they refer to the same
// class.
char const MainWindowClassName[] = "TorvexFBXExporter";

file_chooser InputChooser = {
    nullptr, 0, nullptr, "Input fbx: ", "InputFile", "InputFiles", "Choose file to read",
    "FBX Files (*.fbx)", "fbx", "Browse", nullptr, nullptr, nullptr, nullptr, 10};
// The output picker links to the input picker, so GetChooserPath derives the output path from the
// output text and the input picker's text.
file_chooser OutputChooser = {
    nullptr, 1, &InputChooser, std::string("Output ") + "kmf" + ":", "OutputFile", "OutputFiles",
    "Choose file to write", std::string("kmf") + " Files (*." + "kmf" + ")", "kmf", "Browse",
    nullptr, nullptr, nullptr, nullptr, 10};
// Zero until WM_CREATE makes the controls, and zero again after WM_DESTROY, so code running with
// no window finds null handles.
main_window_controls MainControls = {};

namespace {
// Handle of the running export thread. It is non-null from a started export until UpdateMainWindow
// sees the thread end and closes it, and it decides the status text, the title and how the message
// loop waits.
HANDLE RunningExport = nullptr;
// True until the first WM_SIZE loads the stored picker paths; ForgetMainWindow sets it again for a
// new window.
bool FirstSize = true;

// What a file looked like, so the end of an export can tell whether it
// wrote its output: the progress window that said so is gone by then.
struct file_stamp {
  // False for a missing path or a folder, and the other fields are then zero.
  bool Exists;
  FILETIME Written;
  DWORD SizeHigh, SizeLow;
};
file_stamp ReadFileStamp(std::string const &Path) {
  WIN32_FILE_ATTRIBUTE_DATA Data;
  // Reads attributes by path without opening the file, so a file held open by the writer can still
  // be stamped.
  if (!GetFileAttributesExA(Path.c_str(), GetFileExInfoStandard, &Data) ||
      (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return {false, {}, 0, 0};
  return {true, Data.ftLastWriteTime, Data.nFileSizeHigh, Data.nFileSizeLow};
}
bool StampsDiffer(file_stamp const &A, file_stamp const &B) {
  // A file that appeared, vanished, or changed its write time or its 64-bit size counts as
  // different.
  return A.Exists != B.Exists || CompareFileTime(&A.Written, &B.Written) != 0 || A.SizeHigh != B.SizeHigh ||
         A.SizeLow != B.SizeLow;
}

// The running export's output as it was before the export, and the last
// ended export's result, which the status line keeps until the next export
// starts: a cancelled or failed export must not look like one never made.
std::string RunningOutput;
// Taken just before StartExport, so a refused or failed export that left the output alone compares
// equal to it.
file_stamp RunningOutputBefore = {};
// Empty while an export runs and before the first one ends; otherwise it is put in front of the
// status text.
std::string LastExportResult;

std::string DescribeEndedExport() {
  std::string const Name = GetPathFileName(RunningOutput);
  file_stamp const Now = ReadFileStamp(RunningOutput);
  // Example: before, report.kmf had 1000 bytes; after, it has the same size but a newer write
  // time, so the text is "Last export wrote report.kmf". A missing output always reads as not
  // written.
  if (Now.Exists && StampsDiffer(Now, RunningOutputBefore)) return "Last export wrote " + Name;
  return "Last export ended without writing " + Name;
}
// Converter title, input file name and output file name, shown as the window title while an export
// runs.
char const ExportTitleFormat[] = "%s - %s -> %s\n";

bool FileExists(std::string const &Path) {
  DWORD Attributes = GetFileAttributesA(Path.c_str());
  return Attributes != INVALID_FILE_ATTRIBUTES && !(Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(std::string const &Path) {
  DWORD Attributes = GetFileAttributesA(Path.c_str());
  return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// True for files and folders alike.
bool PathExists(std::string const &Path) { return GetFileAttributesA(Path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The extension argument the pickers are given: the input's ".fbx", the
// output's the output extension.
char const *ChooserExtension(file_chooser const *Chooser) {
  return Chooser->IsOutput ? GetOutputExtension() : ".fbx";
}

// Whether the input picker's text names an existing file (not a folder)
// within the path limit: the condition for Export.
bool InputNamesFile() {
  std::string const Input = GetWindowTextString(InputChooser.ComboBox);
  // The length test runs first, so an overlong text is never looked up in the file system.
  return PathLengthFits(Input) && FileExists(Input);
}

std::wstring ReadWideWindowText(HWND Control) {
  if (!Control) return std::wstring();
  int const Length = GetWindowTextLengthW(Control);
  // A zero length or a failed query gives an empty string without allocating.
  if (Length <= 0) return std::wstring();
  // One more element for the terminator that GetWindowTextW writes.
  std::vector<wchar_t> Text(Length + 1);
  int const Copied = GetWindowTextW(Control, Text.data(), Length + 1);
  // Built from the count actually copied, which can be smaller than the length asked for.
  return std::wstring(Text.data(), Copied > 0 ? Copied : 0);
}

// A control's text, false when the code page cannot hold it exactly. The
// pickers are wide controls fed by a wide message loop, so what was typed
// is still whole here and is refused rather than best-fitted.
bool ReadExactWindowText(HWND Control, std::string *Text) {
  return WideToExactAnsi(ReadWideWindowText(Control).c_str(), Text);
}

// The first picker whose text the code page cannot hold, as shown text; empty when both fit.
std::string RefusedChooserText() {
  std::string Text;
  // The input picker is tested first, so when both texts are refused the input's text is the one
  // named.
  for (file_chooser const *Chooser : {&InputChooser, &OutputChooser})
    if (!ReadExactWindowText(Chooser->ComboBox, &Text)) return GetWindowTextString(Chooser->ComboBox);
  return std::string();
}

std::string RefusedNameText(std::string const &Name) {
  return "The name '" + Name + "' cannot be passed on exactly in this system's code page: refused.";
}

std::string PathTooLongText(char const *Which, std::string const &Path) {
  return std::string(Which) + " path longer than " + std::to_string(MaximumPathLength) +
         " characters refused: '" + Path + "'";
}

HWND MakeControl(HWND Owner, char const *Class, char const *Text, DWORD Style) {
  // Controls start as 10 by 10 at the origin; LayoutMainWindow places them on each WM_SIZE.
  return CreateWindowExA(0, Class, Text, WS_CHILD | WS_VISIBLE | Style, 0, 0, 10, 10, Owner, nullptr,
                         (HINSTANCE)GetWindowLongPtrA(Owner, GWLP_HINSTANCE), nullptr);
}

HWND MakeCheckbox(HWND Owner, char const *Text, bool Checked) {
  HWND Box = MakeControl(Owner, "BUTTON", Text, BS_AUTOCHECKBOX | WS_TABSTOP);
  SendMessageA(Box, BM_SETCHECK, Checked ? BST_CHECKED : BST_UNCHECKED, 0);
  return Box;
}

// An indeterminate box counts as unchecked.
bool IsChecked(HWND Box) { return SendMessageA(Box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// ---------------------------------------------------------------------------
// Measuring and layout

// Measures texts in the main window's device context with the dialog font.
struct text_measure {
  HWND Window;
  HDC Context;
  HGDIOBJ OldFont;
  explicit text_measure(HWND Of) : Window(Of), Context(GetDC(Of)), OldFont(nullptr) {
    // The dialog font is selected only when both the context and the font exist. Otherwise OldFont
    // stays null, and the destructor restores only what was changed.
    if (Context && GetDialogFont()) OldFont = SelectObject(Context, GetDialogFont());
  }
  ~text_measure() {
    if (!Context) return;
    if (OldFont) SelectObject(Context, OldFont);
    ReleaseDC(Window, Context);
  }
  torvex_int32 Width(std::string const &Text) const {
    SIZE Size = {};
    // A failed measure reads as width 0, so layout and status fitting go on with it.
    if (!Context || !GetTextExtentPoint32A(Context, Text.c_str(), (int)Text.size(), &Size)) return 0;
    return Size.cx;
  }
};

void Place(HWND Control, torvex_int32 X, torvex_int32 Y, torvex_int32 Width, torvex_int32 Height) {
  MoveWindow(Control, X, Y, Width, Height, TRUE);
}

// Both pickers measure against the output picker's label, so each label is at least that wide and
// the rows line up when it is the wider one. The row's bounds are returned so that the next row
// can go below them.
RECT LayoutChooser(torvex_int32 X, torvex_int32 Y, text_measure const &Measure, torvex_int32 Height,
                   file_chooser const *Chooser, std::string const &WidestLabel) {
  torvex_int32 LabelWidth = Measure.Width(Chooser->Label);
  torvex_int32 const Widest = Measure.Width(WidestLabel);
  if (Widest > LabelWidth) LabelWidth = Widest;
  Place(Chooser->LabelControl, X, Y, LabelWidth, Height);
  // A combo box's height includes its drop-down list, so the 206 extra pixels are the list's
  // height. Browse and the explore button follow at fixed offsets after the 560-pixel combo box.
  Place(Chooser->ComboBox, X + LabelWidth + 4, Y - 2, 560, Height + 206);
  Place(Chooser->BrowseButton, X + LabelWidth + 568, Y - 2, 60, 22);
  Place(Chooser->ExploreButton, X + LabelWidth + 632, Y - 2, 40, 22);
  // Example: X 8, Y 20, label width 70, height 16 gives bounds from (8,18) to (750,40). The row is
  // always at least 20 pixels tall.
  RECT Bounds = {X, Y - 2, X + LabelWidth + 672, Y + (Height > 20 ? Height : 20)};
  return Bounds;
}

// Buttons and the status line are placed from the bottom up and the pickers from the top down.
// Every gap is derived from the text height H.
void LayoutMainWindow(HWND Window) {
  RECT Client;
  if (!GetClientRect(Window, &Client)) return;
  torvex_int32 const H = GetFontTextHeight(Window);
  // Button height is 5H/3. Example: H 15 gives buttons 25 pixels high whose bottom edge sits 7
  // pixels above the client area's bottom.
  torvex_int32 const B = 5 * H / 3;
  text_measure const Measure(Window);
  torvex_int32 const Top = Client.bottom - H / 2 - B;
  torvex_int32 const CloseWidth = Measure.Width("Close") + 40;
  torvex_int32 const CloseLeft = Client.right - H / 3 - CloseWidth;
  Place(MainControls.Close, CloseLeft, Top, CloseWidth, B);
  torvex_int32 const ExportWidth = Measure.Width("Export") + 40;
  torvex_int32 const ExportLeft = CloseLeft - H / 2 - ExportWidth;
  Place(MainControls.Export, ExportLeft, Top, ExportWidth, B);
  torvex_int32 const StatusLeft = Client.left + H / 2;
  // The status line is one text line high, shares the buttons' bottom edge, and fills the width
  // left of Export minus a half-line gap.
  Place(MainControls.Status, StatusLeft, Client.bottom - H / 2 - H, ExportLeft - H / 2 - StatusLeft, H);

  torvex_int32 const X = Client.left + H / 2;
  // Masking with ~1 rounds the first row's top down to an even pixel.
  RECT const Input = LayoutChooser(X, (Client.top + H) & ~1, Measure, H, &InputChooser, OutputChooser.Label);
  RECT const Output = LayoutChooser(X, Input.bottom + H / 2, Measure, H, &OutputChooser, OutputChooser.Label);
  // The option boxes sit one pixel below the output row, left to right, each as wide as its text
  // plus 30 pixels for the box itself.
  torvex_int32 const RowTop = Output.bottom + 1;
  torvex_int32 Left = X;
  HWND const Boxes[] = {MainControls.Overwrite, MainControls.ViewResult, MainControls.ShowExportDialog};
  for (HWND Box : Boxes) {
    torvex_int32 const Width = Measure.Width(GetWindowTextString(Box)) + 30;
    Place(Box, Left, RowTop, Width, B);
    Left += Width + H / 2;
  }
}

// ---------------------------------------------------------------------------
// Pickers: browsing, exploring, commands

// Takes a name the system handed over as wide text: set on the picker when
// the code page holds it exactly, else refused on the status line.
void TakeWideName(file_chooser *Chooser, wchar_t const *Name) {
  // A refused name is kept in ProgramState.RefusedName. The status line shows it, and BeginExport
  // refuses every export until a picker is edited or a name is taken here.
  std::string Path;
  if (!WideToExactAnsi(Name, &Path)) {
    ProgramState.RefusedName = WideToShownAnsi(Name);
    TorvexLog(ErrorLog, ConverterLogOrigin, "%s\n", RefusedNameText(ProgramState.RefusedName).c_str());
    return;
  }
  ProgramState.RefusedName.clear();
  SetChooserPath(Chooser, Path.c_str());
}

bool BrowseForChooserFile(file_chooser *Chooser) {
  std::string Path;
  // The dialog opens in the folder of the picker's current path. For the output picker that is the
  // path GetChooserPath derives from the input.
  GetChooserPath(Chooser, ChooserExtension(Chooser), &Path);
  std::wstring Folder, WideFilter, Title, Extension;
  MultiByteToWide(0, GetPathDirectory(Path), &Folder);
  // The filter is pairs of description and pattern, each ended by a null. The nulls appended here,
  // plus the terminator c_str adds, give the double null that ends the list.
  std::string Filter = Chooser->FilterDescription;
  Filter += '\0';
  Filter += std::string("*.") + Chooser->Extension;
  Filter += '\0';
  Filter += "All Files (*.*)";
  Filter += '\0';
  Filter += "*.*";
  Filter += '\0';
  MultiByteToWide(0, Filter, &WideFilter);
  MultiByteToWide(0, Chooser->DialogTitle, &Title);
  MultiByteToWide(0, Chooser->Extension, &Extension);
  // Starts empty, so the dialog shows no preset name; MAX_PATH limits the chosen name.
  wchar_t File[MAX_PATH] = L"";
  OPENFILENAMEW Dialog = {};
  Dialog.lStructSize = sizeof(Dialog);
  Dialog.hwndOwner = Chooser->Owner;
  Dialog.lpstrFilter = WideFilter.c_str();
  Dialog.lpstrFile = File;
  Dialog.nMaxFile = MAX_PATH;
  Dialog.lpstrInitialDir = Folder.empty() ? nullptr : Folder.c_str();
  Dialog.lpstrTitle = Title.c_str();
  Dialog.lpstrDefExt = Extension.c_str();
  // OFN_NOCHANGEDIR keeps the process's current folder, so relative paths still resolve as they
  // did before browsing.
  Dialog.Flags = OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
  BOOL Chosen;
  if (Chooser->IsOutput) {
    // The save dialog rejects read-only files, and the open dialog requires an existing file.
    Dialog.Flags |= OFN_NOREADONLYRETURN;
    Chosen = GetSaveFileNameW(&Dialog);
  } else {
    Dialog.Flags |= OFN_FILEMUSTEXIST;
    Chosen = GetOpenFileNameW(&Dialog);
  }
  // Cancel or a dialog error leaves the picker as it was.
  if (!Chosen) return false;
  TakeWideName(Chooser, File);
  return true;
}

// Opens the explorer on Path: a folder is explored, a file is shown
// selected in its folder. The path goes to the explorer as one argument of
// its own; a path with a quote (never a valid Windows path) is refused.
bool ExploreToFile(HWND Owner, std::string const &Path) {
  std::string Target = Path;
  // A path that names nothing falls back to its folder when that folder exists; otherwise Target
  // keeps the missing path.
  if (!PathExists(Target)) {
    std::string const Folder = GetPathDirectory(Path);
    if (FolderExists(Folder)) Target = Folder;
  }
  if (Target.empty() || Target.find('"') != std::string::npos) return false;
  HINSTANCE Result;
  if (FolderExists(Target)) {
    Result = ShellExecuteA(Owner, "explore", Target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  } else {
    std::string const Arguments = "/select,\"" + Target + "\"";
    Result = ShellExecuteA(Owner, "open", "explorer.exe", Arguments.c_str(), nullptr, SW_SHOWNORMAL);
  }
  // ShellExecute reports success with a value greater than 32.
  return (INT_PTR)Result > 32;
}

void ChooserCommand(file_chooser *Chooser, HWND Control, WPARAM WParam) {
  if (!Control) return;
  if (Control == Chooser->BrowseButton) {
    BrowseForChooserFile(Chooser);
  } else if (Control == Chooser->ExploreButton) {
    std::string Path;
    if (GetChooserPath(Chooser, ChooserExtension(Chooser), &Path)) ExploreToFile(Chooser->Owner, Path);
  } else if (Control == Chooser->ComboBox && HIWORD(WParam) == CBN_SELCHANGE) {
    LRESULT const Selected = SendMessageA(Chooser->ComboBox, CB_GETCURSEL, 0, 0);
    if (Selected == CB_ERR) return;
    LRESULT const Length = SendMessageA(Chooser->ComboBox, CB_GETLBTEXTLEN, Selected, 0);
    if (Length == CB_ERR) return;
    std::vector<char> Text(Length + 1);
    SendMessageA(Chooser->ComboBox, CB_GETLBTEXT, Selected, (LPARAM)Text.data());
    // SetChooserPath also records the item in the history and reloads the list.
    SetChooserPath(Chooser, Text.data());
  }
}

void UpdateChooserButtons(file_chooser *Chooser) {
  std::string Path;
  // Explore is enabled when the path or its folder exists, which is what ExploreToFile can open.
  bool Enable = GetChooserPath(Chooser, ChooserExtension(Chooser), &Path) && !Path.empty() &&
                (PathExists(Path) || FolderExists(GetPathDirectory(Path)));
  // This runs after every message, so EnableWindow is called only when the state changes.
  if ((IsWindowEnabled(Chooser->ExploreButton) != FALSE) != Enable) EnableWindow(Chooser->ExploreButton, Enable);
}

// ---------------------------------------------------------------------------
// Export, drops and the status line

void StoreOption(HWND Box, bool *Option, char const *ValueName) {
  *Option = IsChecked(Box);
  // Written to the registry on every change, as 0 or 1.
  SetRegistryDword(ValueName, *Option ? 1 : 0);
}

void SetControlText(HWND Control, std::string const &Text) {
  // Setting only changed text keeps controls and the title from redrawing after every message.
  if (GetWindowTextString(Control) != Text) SetWindowTextA(Control, Text.c_str());
}

// Before + Path + After, with Path shortened from its start behind "..."
// while the text is wider than the status line.
std::string FitPathToStatus(HWND Window, std::string const &Before, std::string Path, std::string const &After) {
  std::string Text = Before + Path + After;
  RECT Status;
  // Without a status control there is no width to fit, so the whole text is returned.
  if (!MainControls.Status || !GetClientRect(MainControls.Status, &Status)) return Text;
  text_measure const Measure(Window);
  // One character is cut from the path's start on each pass. Example: "C:\out\b.kmf", after three
  // passes, shows as "Ready to export ...out\b.kmf". The loop stops when the text fits or the path
  // is empty.
  while (Measure.Width(Text) > Status.right - Status.left && !Path.empty()) {
    Path.erase(0, 1);
    Text = Before + "..." + Path + After;
  }
  return Text;
}

void RefreshStatus(HWND Window) { SetControlText(MainControls.Status, GetStatusText(Window)); }

// Adds both paths of an accepted export to the pickers' histories and shows
// them again.
void AcceptExportPaths(void *) {
  file_chooser *const Choosers[] = {&InputChooser, &OutputChooser};
  for (file_chooser *Chooser : Choosers) {
    // Skipped once the window's controls are gone.
    if (!Chooser->ComboBox) continue;
    // AddChooserHistory stores the text and the history; LoadChooserText then refills the list and
    // sets the stored path back.
    AddChooserHistory(Chooser);
    LoadChooserText(Chooser);
  }
}

// Refuses an export request as given: unattended, an error line and the
// run ends with exit code 2; interactive, a box.
void RefuseExport(HWND Window, char const *Caption, std::string const &Text) {
  // Unattended, the message becomes an error line rather than a box.
  ShowConverterMessage(ProgramState.Unattended, Text.c_str(), Caption, ConverterMessageOk);
  if (ProgramState.Unattended) {
    RecordExportFailure();
    DestroyWindow(Window);
  }
}

// Starts an export with the paths of the command line (unattended) or the
// pickers (interactive). Either way an empty output is derived from the
// input as the output picker does. Refused, naming what is wrong: a path
// over the limit, and a command line that held a name the code page cannot
// hold exactly.
void BeginExport(HWND Window) {
  // A name refused earlier, on the command line or from a drop or a dialog, blocks every export
  // until it is cleared.
  if (!ProgramState.RefusedName.empty()) {
    RefuseExport(Window, "Name Refused", RefusedNameText(ProgramState.RefusedName));
    return;
  }
  std::string Input, OutputText, Output;
  // Unattended runs take the command-line paths and ignore the pickers.
  if (ProgramState.Unattended) {
    Input = ProgramState.InputOption;
    OutputText = ProgramState.OutputOption;
  } else {
    std::string const Refused = RefusedChooserText();
    if (!Refused.empty()) {
      RefuseExport(Window, "Name Refused", RefusedNameText(Refused));
      return;
    }
    Input = GetWindowTextString(InputChooser.ComboBox);
    OutputText = GetWindowTextString(OutputChooser.ComboBox);
  }
  if (!PathLengthFits(Input)) {
    RefuseExport(Window, "Path Too Long", PathTooLongText("Input", Input));
    return;
  }
  // When no output path fits, the text named as too long is the one the user gave, or for a blank
  // picker the name derived from the input.
  if (!DeriveOutputPath(OutputText, Input, GetOutputExtension(), &Output)) {
    // A blank output picker stands for the input's path with the output extension.
    bool const Blank = OutputText.find_first_not_of(" \t") == std::string::npos;
    RefuseExport(Window, "Path Too Long",
                 PathTooLongText("Output", Blank ? ReplacePathExtension(Input, GetOutputExtension()) : OutputText));
    return;
  }
  export_request Request = {};
  Request.MainWindow = Window;
  Request.Unattended = ProgramState.Unattended;
  Request.Overwrite = ProgramState.Overwrite;
  Request.OpenResult = ProgramState.ViewResult;
  Request.ShowExportDialog = ProgramState.ShowExportDialog;
  // Request points into these locals and into ProgramState. StartExport copies every path into its
  // job before returning, so they need to live only through this call.
  Request.InputPath = Input.c_str();
  Request.OutputPath = Output.c_str();
  Request.SettingsPath = ProgramState.SettingsOption.c_str();
  Request.TakeName = ProgramState.TakeOption.c_str();
  Request.TextKeyPath = ProgramState.TextKeyOption.c_str();
  Request.PathsAccepted = AcceptExportPaths;
  // The stamp is compared when the thread ends, to tell whether this export wrote the output.
  file_stamp const Before = ReadFileStamp(Output);
  HANDLE Thread = StartExport(&Request);
  if (!Thread) {
    // An unattended run with no export thread would wait for ever.
    if (ProgramState.Unattended && IsWindow(Window)) {
      RecordExportFailure();
      DestroyWindow(Window);
    }
    return;
  }
  // From here the loop waits on the thread, and Export stays off until UpdateMainWindow sees the
  // thread end.
  RunningExport = Thread;
  RunningOutput = Output;
  RunningOutputBefore = Before;
  // Cleared so an older result cannot show once this export ends.
  LastExportResult.clear();
  if (MainControls.Export) EnableWindow(MainControls.Export, FALSE);
  RefreshStatus(Window);
}

void DropFiles(HDROP Drop) {
  // An index of 0xFFFFFFFF asks for the number of dropped files.
  UINT const Count = DragQueryFileW(Drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT Index = 0; Index < Count; ++Index) {
    // Length excludes the terminator, hence the extra element.
    UINT const Length = DragQueryFileW(Drop, Index, nullptr, 0);
    std::vector<wchar_t> Buffer(Length + 1);
    DragQueryFileW(Drop, Index, Buffer.data(), Length + 1);
    std::string const Shown = WideToShownAnsi(Buffer.data());
    file_chooser *Chooser = nullptr;
    // The output extension is tested second, so a name matching both goes to the output picker; a
    // name matching neither is skipped.
    if (PathHasExtension(Shown, ".fbx")) Chooser = &InputChooser;
    if (PathHasExtension(Shown, GetOutputExtension())) Chooser = &OutputChooser;
    if (!Chooser) continue;
    // Overlong names are logged and skipped, and the remaining files are still taken.
    if (!PathLengthFits(Shown)) {
      TorvexLog(ErrorLog, ConverterLogOrigin, "%s\n", PathTooLongText("Dropped", Shown).c_str());
      continue;
    }
    TakeWideName(Chooser, Buffer.data());
  }
  // The drop's memory is released only after every file has been read.
  DragFinish(Drop);
}

void CreateMainControls(HWND Window) {
  CreateChooserControls(Window, &InputChooser);
  CreateChooserControls(Window, &OutputChooser);
  MainControls.Overwrite = MakeCheckbox(Window, "Overwrite", ProgramState.Overwrite);
  MainControls.ViewResult = MakeCheckbox(Window, "View result", ProgramState.ViewResult);
  MainControls.ShowExportDialog = MakeCheckbox(Window, "Show export dialog", ProgramState.ShowExportDialog);
  MainControls.Status = MakeControl(Window, "STATIC", "", SS_LEFT);
  MainControls.Export = MakeControl(Window, "BUTTON", "Export", BS_PUSHBUTTON | WS_TABSTOP);
  MainControls.Close = MakeControl(Window, "BUTTON", "Close", BS_PUSHBUTTON | WS_TABSTOP);
  SetControlText(MainControls.Status, GetStatusText(Window));
  // Done last, so every child control exists when the dialog font is applied.
  SetChildFonts(Window, GetDialogFont());
}

void Command(HWND Window, WPARAM WParam, LPARAM LParam) {
  HWND const Control = (HWND)LParam;
  // Close destroys the window, and WM_DESTROY then posts the quit.
  if (Control && Control == MainControls.Close) {
    DestroyWindow(Window);
    return;
  }
  if (Control && Control == MainControls.Export) {
    BeginExport(Window);
  } else if (Control && Control == MainControls.Overwrite) {
    StoreOption(Control, &ProgramState.Overwrite, "OverwriteFiles");
  } else if (Control && Control == MainControls.ViewResult) {
    StoreOption(Control, &ProgramState.ViewResult, "AutoOpenOutput");
  } else if (Control && Control == MainControls.ShowExportDialog) {
    StoreOption(Control, &ProgramState.ShowExportDialog, "ShowExportDialog");
  }
  // Typing or picking in either picker clears a refused name, so the status line and Export judge
  // the new text.
  bool const Edited = HIWORD(WParam) == CBN_EDITCHANGE || HIWORD(WParam) == CBN_SELCHANGE;
  if (Control && Edited && (Control == InputChooser.ComboBox || Control == OutputChooser.ComboBox))
    ProgramState.RefusedName.clear();
  // Every command is offered to both pickers, and each acts only on its own controls.
  ChooserCommand(&InputChooser, Control, WParam);
  ChooserCommand(&OutputChooser, Control, WParam);
}

void ForgetMainWindow() {
  // The handles die with the window. Clearing them keeps later code from using stale handles, and
  // FirstSize makes a new window load the stored paths again.
  MainControls = {};
  file_chooser *const Choosers[] = {&InputChooser, &OutputChooser};
  for (file_chooser *Chooser : Choosers) {
    Chooser->Owner = Chooser->LabelControl = Chooser->ComboBox = Chooser->BrowseButton = Chooser->ExploreButton =
        nullptr;
  }
  FirstSize = true;
}
}  // namespace

// ---------------------------------------------------------------------------

std::string GetWindowTextString(HWND Control) {
  std::string Text;
  // Text the code page cannot hold exactly comes back as shown text, which is meant for display.
  if (!ReadExactWindowText(Control, &Text)) return WideToShownAnsi(ReadWideWindowText(Control).c_str());
  return Text;
}

void CreateChooserControls(HWND Owner, file_chooser *Chooser) {
  Chooser->Owner = Owner;
  Chooser->LabelControl = MakeControl(Owner, "STATIC", Chooser->Label.c_str(), SS_LEFT);
  // Wide, so typed text is kept whole whatever the code page.
  Chooser->ComboBox =
      CreateWindowExW(0, L"COMBOBOX", L"",
                      WS_CHILD | WS_VISIBLE | CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP, 0,
                      0, 10, 10, Owner, nullptr, (HINSTANCE)GetWindowLongPtrA(Owner, GWLP_HINSTANCE), nullptr);
  // No selection is made here, so the edit text stays empty until the first WM_SIZE loads the
  // stored path.
  FillChooserHistory(Chooser, true);
  Chooser->BrowseButton = MakeControl(Owner, "BUTTON", Chooser->BrowseText, BS_PUSHBUTTON | WS_TABSTOP);
  Chooser->ExploreButton = MakeControl(Owner, "BUTTON", "->", BS_PUSHBUTTON | WS_TABSTOP);
}

void FillChooserHistory(file_chooser *Chooser, bool SelectNone) {
  SendMessageA(Chooser->ComboBox, CB_RESETCONTENT, 0, 0);
  std::string Stored;
  ReadRegistryString(Chooser->HistoryValueName, &Stored);
  std::vector<std::string> const Entries = SplitChooserHistory(Stored);
  // The list has no sorting, so adding in reverse puts the last stored entry first.
  for (auto Entry = Entries.rbegin(); Entry != Entries.rend(); ++Entry) {
    SendMessageA(Chooser->ComboBox, CB_ADDSTRING, 0, (LPARAM)Entry->c_str());
  }
  // With a selection, index 0 is the last stored entry.
  if (!SelectNone) SendMessageA(Chooser->ComboBox, CB_SETCURSEL, 0, 0);
}

void LoadChooserText(file_chooser *Chooser) {
  FillChooserHistory(Chooser, false);
  std::string Path;
  ReadRegistryString(Chooser->PathValueName, &Path);
  // The stored path replaces whatever selecting the first entry put in the edit field.
  SetWindowTextA(Chooser->ComboBox, Path.c_str());
}

void AddChooserHistory(file_chooser *Chooser) {
  std::string const Text = GetWindowTextString(Chooser->ComboBox);
  // The current text becomes the stored path even when it is empty; an empty text is kept out of
  // the list.
  SetRegistryString(Chooser->PathValueName, Text.c_str());
  std::string Stored;
  ReadRegistryString(Chooser->HistoryValueName, &Stored);
  std::vector<std::string> Entries = SplitChooserHistory(Stored);
  if (!Text.empty()) SendMessageA(Chooser->ComboBox, CB_ADDSTRING, 0, (LPARAM)Text.c_str());
  AddHistoryEntry(&Entries, Text, Chooser->HistorySize);
  SetRegistryString(Chooser->HistoryValueName, JoinChooserHistory(Entries).c_str());
}

bool SetChooserPath(file_chooser *Chooser, char const *Path) {
  // History and reload run even when setting the text failed, and they then save whatever text the
  // picker holds.
  bool const Set = SetWindowTextA(Chooser->ComboBox, Path) != FALSE;
  AddChooserHistory(Chooser);
  LoadChooserText(Chooser);
  return Set;
}

bool GetChooserPath(file_chooser const *Chooser, char const *Extension, std::string *Path) {
  std::string const Text = GetWindowTextString(Chooser->ComboBox);
  if (!Chooser->LinkedInput) {
    Path->clear();
    // The input picker's path is its own text, or empty with false when the text is over the
    // length limit.
    if (!PathLengthFits(Text)) return false;
    *Path = Text;
    return true;
  }
  // The output picker's path comes from its own text and the input picker's text.
  return DeriveOutputPath(Text, GetWindowTextString(Chooser->LinkedInput->ComboBox), Extension, Path);
}

bool GetOutputPath(std::string *Path) { return GetChooserPath(&OutputChooser, GetOutputExtension(), Path); }

void SaveWindowSettings(HWND Window) {
  RECT Rectangle;
  if (GetWindowRect(Window, &Rectangle)) {
    bool const Maximised = IsZoomed(Window) != FALSE;
    // Only a normal window's rectangle is stored, so the saved bounds stay the restored ones while
    // the window is maximised.
    if (!Maximised) {
      SetRegistryDword("WindowL", (torvex_uint32)Rectangle.left);
      SetRegistryDword("WindowR", (torvex_uint32)Rectangle.right);
      SetRegistryDword("WindowT", (torvex_uint32)Rectangle.top);
      SetRegistryDword("WindowB", (torvex_uint32)Rectangle.bottom);
    }
    SetRegistryDword("WindowStyle", Maximised ? MaximisedMainWindowStyle : MainWindowStyle);
  }
  // Skipped before the controls exist and after ForgetMainWindow has cleared them.
  if (MainControls.Overwrite) {
    StoreOption(MainControls.Overwrite, &ProgramState.Overwrite, "OverwriteFiles");
    StoreOption(MainControls.ViewResult, &ProgramState.ViewResult, "AutoOpenOutput");
    StoreOption(MainControls.ShowExportDialog, &ProgramState.ShowExportDialog, "ShowExportDialog");
  }
  // Before the first size the pickers do not show their stored paths yet.
  if (!FirstSize) AcceptExportPaths(nullptr);
}

std::string GetStatusText(HWND Window) {
  std::string const Input = GetWindowTextString(InputChooser.ComboBox);
  // While an export runs, the status names only the input, whatever else holds.
  if (RunningExport) return "Exporting " + GetPathFileName(Input);
  // The last result is put in front of whatever follows. Example: "Last export wrote a.kmf. Ready
  // to export C:\x\a.kmf".
  std::string const Result = LastExportResult.empty() ? std::string() : LastExportResult + ". ";
  if (!ProgramState.RefusedName.empty()) return Result + RefusedNameText(ProgramState.RefusedName);
  std::string const Refused = RefusedChooserText();
  if (!Refused.empty()) return Result + RefusedNameText(Refused);
  std::string Output;
  // Checks run in order: refused names, then path lengths, then existence. The first failing check
  // decides the text.
  if (!PathLengthFits(Input) || !GetOutputPath(&Output)) return Result + "A path is longer than 259 characters";
  // A path that names nothing is named, so the user sees why Export is off.
  bool const Blank = Input.find_first_not_of(" \t") == std::string::npos;
  if (!Blank && !PathExists(Input)) return FitPathToStatus(Window, Result + "Input file '", Input, "' not found");
  // A blank input, a name without .fbx, or a folder all ask for an fbx file.
  if (!PathHasExtension(Input, ".fbx") || !FileExists(Input)) return Result + "Enter an fbx file to export";
  return FitPathToStatus(Window, Result + "Ready to export ", Output, "");
}

HANDLE GetRunningExport() { return RunningExport; }

void UpdateMainWindow(HWND Window) {
  std::string const Input = GetWindowTextString(InputChooser.ComboBox);
  if (RunningExport) {
    std::string Output;
    GetOutputPath(&Output);
    char Title[1024];
    std::snprintf(Title, sizeof(Title), ExportTitleFormat, ConverterTitle, GetPathFileName(Input).c_str(),
                  GetPathFileName(Output).c_str());
    SetControlText(Window, Title);
    // A 1 ms wait only polls whether the thread has ended.
    if (WaitForSingleObject(RunningExport, 1) != WAIT_TIMEOUT) {
      CloseHandle(RunningExport);
      RunningExport = nullptr;
      // Judged from the output's stamp against the one taken before the start.
      LastExportResult = DescribeEndedExport();
      EnableWindow(MainControls.Export, TRUE);
    }
  }
  // Also right after the thread ended, so nothing waits for the next message.
  if (!RunningExport) {
    SetControlText(Window, ConverterTitle);
    bool const Ready = InputNamesFile();
    bool const Enabled = IsWindowEnabled(MainControls.Export) != FALSE;
    // Export is on exactly when the input picker names an existing file, and it is toggled only
    // when that changes.
    if (Ready != Enabled) EnableWindow(MainControls.Export, Ready);
    UpdateChooserButtons(&InputChooser);
    UpdateChooserButtons(&OutputChooser);
  }
  RefreshStatus(Window);
}

LRESULT CALLBACK MainWindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_CREATE:
      CreateMainControls(Window);
      // The export starts while the window is being made. A refusal destroys the window inside
      // WM_CREATE, and CreateMainWindow then returns null.
      if (ProgramState.Unattended) BeginExport(Window);
      return 0;
    case WM_MOVE:
      // Every move and every size rewrites the window's registry settings.
      SaveWindowSettings(Window);
      return 0;
    case WM_SIZE:
      // Stored paths are loaded once, on the first size after creation.
      if (FirstSize) {
        LoadChooserText(&InputChooser);
        LoadChooserText(&OutputChooser);
        FirstSize = false;
      }
      SaveWindowSettings(Window);
      LayoutMainWindow(Window);
      return 0;
    case WM_CLOSE:
      SaveWindowSettings(Window);
      FlushRegistryCache();
      // break hands WM_CLOSE on to DefWindowProc, which destroys the window.
      break;
    case WM_DESTROY:
      // The settings are saved and the registry flushed while the controls still exist;
      // ForgetMainWindow comes last because it drops their handles.
      PostQuitMessage(0);
      SaveWindowSettings(Window);
      FlushRegistryCache();
      ForgetMainWindow();
      break;
    case WM_COMMAND:
      Command(Window, WParam, LParam);
      return 0;
    case WM_DROPFILES:
      DropFiles((HDROP)WParam);
      return 0;
  }
  return DefWindowProcA(Window, Message, WParam, LParam);
}

bool RegisterMainWindowClass(HINSTANCE Instance) {
  WNDCLASSEXA Class = {};
  Class.cbSize = sizeof(Class);
  Class.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  Class.lpfnWndProc = MainWindowProc;
  Class.hInstance = Instance;
  Class.hIcon = LoadIconA(Instance, MAKEINTRESOURCEA(ConverterIconResource));
  Class.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
  Class.hbrBackground = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  Class.lpszClassName = MainWindowClassName;
  // A class that is already registered also counts as success, so a second registration still
  // returns true.
  return RegisterClassExA(&Class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateMainWindow(HINSTANCE Instance, RECT const &Rectangle, torvex_uint32 Style) {
  // Only the stored position is used: the size is 800 by 160, and the stored style goes through
  // MaskWindowStyle.
  return CreateWindowExA(0, MainWindowClassName, ConverterTitle, MaskWindowStyle(Style), Rectangle.left,
                         Rectangle.top, 800, 160, nullptr, nullptr, Instance, nullptr);
}

int RunMainMessageLoop(HWND Window) {
  MSG Message;
  for (;;) {
    if (RunningExport) {
      // Wake for a message or for the end of the export thread, so the title
      // and Export follow the thread's end without any input.
      HANDLE Thread = RunningExport;
      // Returns when the thread ends or when any input is queued; PeekMessageW then tells which of
      // the two happened.
      MsgWaitForMultipleObjects(1, &Thread, FALSE, INFINITE, QS_ALLINPUT);
      // No message means the thread ended. UpdateMainWindow closes the handle, and the next pass
      // blocks in GetMessageW.
      if (!PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
        UpdateMainWindow(Window);
        continue;
      }
    } else {
      BOOL const Got = GetMessageW(&Message, nullptr, 0, 0);
      // -1 is a GetMessage error, and the loop then ends with 0.
      if (Got == -1) return 0;
      if (!Got) return (int)Message.wParam;
    }
    // A peeked WM_QUIT is not signalled by a return value, so it is tested here; its wParam
    // carries the exit code.
    if (Message.message == WM_QUIT) return (int)Message.wParam;
    // Wide, so typed characters reach the wide pickers whole.
    if (!IsWindow(Window) || !IsDialogMessageW(Window, &Message)) {
      TranslateMessage(&Message);
      DispatchMessageW(&Message);
    }
    // Once the window is destroyed no update runs, and the loop goes on until WM_QUIT arrives.
    if (IsWindow(Window)) UpdateMainWindow(Window);
  }
}
