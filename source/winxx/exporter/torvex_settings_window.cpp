/*
 * Derives what the settings window's list shows from settings nodes and their requesters alone:
 * the inclusion score behind both the "Included" text and its sort, the counts of locked settings
 * and children, the column comparators built on those values, and a node's path. Nothing here
 * touches a window, so both builds share it.
 */
#include "torvex_settings_window.h"

#include "torvex_requester.h"
#include "torvex_settings_tree.h"

char const *GetInclusionText(settings_node const *Node) {
  switch (GetInclusionScore(Node)) {
    case 2: return "yes";
    case 1: return "name only";
    default: return "";
  }
}

torvex_int32 GetInclusionScore(settings_node const *Node) {
  if (!Node || !Node->Requester) return 0;
  requester_setting const *Reference = FindSettingById(Node->Requester, IncludeReferenceSettingId);
  // Without setting 75, setting 2 alone chooses between "yes" and blank; "name only" needs 75
  // present and on while IsItemIncluded finds setting 2 off.
  if (!Reference) return GetSettingValue(FindSettingById(Node->Requester, IncludeDataSettingId)) ? 2 : 0;
  if (!GetSettingValue(Reference)) return 0;
  return IsItemIncluded(Node) ? 2 : 1;
}

torvex_int32 CountLockedSettings(settings_node const *Node) {
  torvex_int32 Count = 0;
  if (Node && Node->Requester)
    for (requester_setting const *Setting = Node->Requester->FirstSetting; Setting; Setting = Setting->Next)
      if (Setting->Locked) ++Count;
  return Count;
}

torvex_int32 CountSubItems(settings_node const *Node) {
  torvex_int32 Count = 0;
  if (Node)
    for (settings_node const *Child = Node->FirstChild; Child; Child = Child->NextSibling) ++Count;
  return Count;
}

namespace {
// Only ASCII A-Z are folded; every other byte, those above 127 included, compares by its unsigned
// value.
torvex_int32 FoldCase(char Character) {
  unsigned char Byte = (unsigned char)Character;
  return (Byte >= 'A' && Byte <= 'Z') ? Byte - 'A' + 'a' : Byte;
}

// Larger first.
torvex_int32 CompareDescending(torvex_int32 A, torvex_int32 B) { return (A > B) ? -1 : (A < B) ? 1 : 0; }
}  // namespace

torvex_int32 CompareItemNames(settings_node const *A, settings_node const *B) {
  char const *NameA = (A && A->Name) ? A->Name : "";
  char const *NameB = (B && B->Name) ? B->Name : "";
  // Stops at the first differing character or the shared terminator, so a prefix sorts first:
  // "bone" before "Bone2", since 0 minus '2' is negative.
  for (;; ++NameA, ++NameB) {
    torvex_int32 Difference = FoldCase(*NameA) - FoldCase(*NameB);
    if (Difference || !*NameA) return Difference;
  }
}

torvex_int32 CompareItemInclusion(settings_node const *A, settings_node const *B) {
  return CompareDescending(GetInclusionScore(A), GetInclusionScore(B));
}

torvex_int32 CompareLockedCounts(settings_node const *A, settings_node const *B) {
  return CompareDescending(CountLockedSettings(A), CountLockedSettings(B));
}

torvex_int32 CompareSubItemCounts(settings_node const *A, settings_node const *B) {
  return CompareDescending(CountSubItems(A), CountSubItems(B));
}

namespace {
// Writes Node's path at Buffer + Written and returns the new count; the
// recursion depth is the tree's depth (a handful of levels).
torvex_uint32 AppendNodePath(settings_node const *Node, char *Buffer, torvex_uint32 Size,
                             torvex_uint32 Written) {
  if (Node->Parent) {
    Written = AppendNodePath(Node->Parent, Buffer, Size, Written);
    // The separator and each character are written only while a byte stays free for the
    // terminator, so a cut path may end in "\".
    if (Written + 1 < Size) Buffer[Written++] = '\\';
  }
  for (char const *Name = Node->Name ? Node->Name : ""; *Name && Written + 1 < Size; ++Name)
    Buffer[Written++] = *Name;
  return Written;
}
}  // namespace

torvex_uint32 BuildNodePath(settings_node const *Node, char *Buffer, torvex_uint32 Size) {
  if (!Buffer || Size == 0) return 0;
  torvex_uint32 Written = Node ? AppendNodePath(Node, Buffer, Size, 0) : 0;
  // Written is at most Size - 1 here, because each write above kept one byte free; a null Node
  // gives an empty string.
  Buffer[Written] = 0;
  return Written;
}
