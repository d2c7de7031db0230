/*
 * Reads a tab-separated text-key file into an arena array of torvex_text_key and attaches it to an
 * animation. ReadKeyLines gathers the key lines, FillKeys splits each at tabs, interns the texts
 * in the string table and parses the two numbers, and AddTextKeys wraps the array and its count in
 * a one-member variant that becomes the animation's extended data. Reading, interning and arena
 * allocation each report failure, and AddTextKeys stops before touching the animation when the
 * last two fail.
 */
#include "fbx_torvex_text_keys.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fbx_torvex_extended_data.h"
#include "torvex_data_model.h"
#include "torvex_log.h"
#include "torvex_memory_arena.h"
#include "torvex_string_table.h"
#include "torvex_variant_builder.h"

namespace {
// A line of nothing but blanks and tabs holds no key (a file of line feeds
// must not become millions of empty keys).
bool IsBlankLine(std::string const &Line) { return Line.find_first_not_of(" \t") == std::string::npos; }

// Every line after the header that is not blank, without its line end.
// False when the file cannot be opened.
bool ReadKeyLines(char const *Path, std::vector<std::string> &Lines) {
  // Binary mode keeps any carriage return, which is stripped below, so line ends read alike on
  // every platform.
  std::ifstream File(Path, std::ios::binary);
  if (!File) return false;
  std::string Line;
  // Header is true only on the first pass, so the first line is skipped even when it is blank.
  for (bool Header = true; std::getline(File, Line); Header = false) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (!Header && !IsBlankLine(Line)) Lines.push_back(Line);
  }
  return true;
}

std::vector<std::string> SplitAtTabs(std::string const &Line) {
  std::vector<std::string> Fields;
  size_t Start = 0;
  // "a\t\tb" gives "a", "", "b"; "a\t" gives only "a", because the loop ends when Start reaches
  // the end.
  while (Start < Line.size()) {
    size_t Tab = Line.find('\t', Start);
    if (Tab == std::string::npos) Tab = Line.size();
    Fields.push_back(Line.substr(Start, Tab - Start));
    Start = Tab + 1;
  }
  return Fields;
}

size_t SkipDigits(std::string const &Text, size_t At) {
  while (At < Text.size() && std::isdigit((unsigned char)Text[At])) ++At;
  return At;
}

// The longest decimal-number prefix after leading white space, or 0. Only
// that prefix reaches strtod, so "inf", "nan" and hexadecimal text read as 0.
torvex_real32 ReadNumber(std::string const &Field) {
  size_t Start = 0;
  while (Start < Field.size() && std::isspace((unsigned char)Field[Start])) ++Start;
  size_t At = Start;
  if (At < Field.size() && (Field[At] == '+' || Field[At] == '-')) ++At;
  size_t Digits = SkipDigits(Field, At);
  bool Whole = Digits > At;
  At = Digits;
  if (At < Field.size() && Field[At] == '.') {
    Digits = SkipDigits(Field, At + 1);
    // A point with no digits on either side is no number: "." and "-." read as 0.
    if (!Whole && Digits == At + 1) return 0.0f;
    At = Digits;
  } else if (!Whole) {
    return 0.0f;
  }
  if (At < Field.size() && (Field[At] == 'e' || Field[At] == 'E')) {
    size_t Exponent = At + 1;
    if (Exponent < Field.size() && (Field[Exponent] == '+' || Field[Exponent] == '-')) ++Exponent;
    Digits = SkipDigits(Field, Exponent);
    // An "e" with no digits after it is left out: "1e" reads as 1, and " -1.5e3x" as -1500.
    if (Digits > Exponent) At = Digits;
  }
  return (torvex_real32)std::strtod(Field.substr(Start, At - Start).c_str(), nullptr);
}

char const *FieldText(std::vector<std::string> const &Fields, size_t Index, string_table *Strings) {
  // MapString's result is passed through; FillKeys treats a null as a failed interning.
  return MapString(Strings, Index < Fields.size() ? Fields[Index].c_str() : "");
}

torvex_real32 FieldNumber(std::vector<std::string> const &Fields, size_t Index) {
  return Index < Fields.size() ? ReadNumber(Fields[Index]) : 0.0f;
}

// Fills Keys from Lines; false when a text cannot be interned.
bool FillKeys(std::vector<std::string> const &Lines, torvex_text_key *Keys, string_table *Strings) {
  // Keys holds exactly one entry per line, so i indexes both arrays.
  for (size_t i = 0; i < Lines.size(); ++i) {
    std::vector<std::string> Fields = SplitAtTabs(Lines[i]);
    Keys[i].Type = FieldText(Fields, 0, Strings);
    Keys[i].Time = FieldNumber(Fields, 1);
    Keys[i].Duration = FieldNumber(Fields, 2);
    Keys[i].Data = FieldText(Fields, 3, Strings);
    if (!Keys[i].Type || !Keys[i].Data) return false;
  }
  return true;
}
}  // namespace

void AddTextKeys(torvex_animation *Animation, memory_arena *Arena, string_table *Strings, char const *Path) {
  if (!Path) return;
  std::vector<std::string> Lines;
  // Only a warning: Lines stays empty, and the animation still gets a zero-entry array.
  if (!ReadKeyLines(Path, Lines))
    TorvexLog(WarningLog, ConverterLogOrigin, "Unable to open text key file %s", Path);
  // Keeps the byte size of the array within an int32, and with it the count stored below.
  if (Lines.size() > (size_t)INT32_MAX / sizeof(torvex_text_key)) {
    TorvexLog(ErrorLog, ConverterLogOrigin, "Text key file %s has too many lines", Path);
    return;
  }
  torvex_text_key *Keys = nullptr;
  // With no lines, Keys stays null and nothing is pushed on the arena.
  if (!Lines.empty()) {
    Keys = (torvex_text_key *)MemoryArenaPush(Arena, (torvex_int64)(sizeof(torvex_text_key) * Lines.size()));
    if (!Keys || !FillKeys(Lines, Keys, Strings)) {
      TorvexLog(ErrorLog, ConverterLogOrigin, "Unable to build the text keys of %s", Path);
      return;
    }
  }
  variant_builder *Builder = BeginVariant(Strings);
  if (!Builder) return;
  torvex_data_type_definition const Member = {ReferenceToArrayMember, MapString(Strings, "TextKeys"),
                                              torvex_text_key_type, 0, {0, 0, 0}, 0};
  // The member's value: the entry count, then the pointer, packed.
  unsigned char Array[sizeof(torvex_int32) + sizeof(Keys)];
  torvex_int32 const Count = (torvex_int32)Lines.size();
  // The count and pointer bytes are copied back to back, with no padding between them.
  std::memcpy(Array, &Count, sizeof(Count));
  std::memcpy(Array + sizeof(Count), &Keys, sizeof(Keys));
  AddVariantMember(Builder, &Member, Array);
  EndVariantIntoArena(Builder, Arena, &Animation->ExtendedData, "text key");
}
