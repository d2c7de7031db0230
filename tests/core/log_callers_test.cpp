// Every format handed to the runtime's formatter in the sources, read as the
// formatter reads it: a conversion it prints nothing for ("%g" once left a
// blank where a unit scale belonged), one it prints as a bare letter, or
// counted text where a C size was meant ("%lld" once read a count and a
// pointer from one number) is a wrong caller, and so is a call whose
// arguments are not the ones its conversions take. The format attribute of
// printf cannot say this: the formatter's sizes and letters are its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The calls that format, and which of their arguments is the format.
struct formatting_call {
  char const *Name;
  size_t FormatArgument;
};
formatting_call const FormattingCalls[] = {
    {"Log", 4}, {"TorvexLog", 2}, {"FormatString", 2}, {"ShowFatalError", 1}};

// The text with comments blanked out (strings and characters kept), so
// calls named in comments are not read as calls.
std::string WithoutComments(std::string const &Text) {
  std::string Out = Text;
  for (size_t i = 0; i < Out.size(); ++i) {
    char const C = Out[i];
    if (C == '"' || C == '\'') {
      for (++i; i < Out.size() && Out[i] != C; ++i)
        if (Out[i] == '\\') ++i;
    } else if (C == '/' && i + 1 < Out.size() && Out[i + 1] == '/') {
      for (; i < Out.size() && Out[i] != '\n'; ++i) Out[i] = ' ';
    } else if (C == '/' && i + 1 < Out.size() && Out[i + 1] == '*') {
      for (; i + 1 < Out.size() && !(Out[i] == '*' && Out[i + 1] == '/'); ++i)
        if (Out[i] != '\n') Out[i] = ' ';
      if (i + 1 < Out.size()) Out[i] = Out[i + 1] = ' ';
    }
  }
  return Out;
}

bool IsIdentifierCharacter(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_';
}

// The top-level arguments of the call whose "(" is at Open; false when the
// call does not close.
bool SplitArguments(std::string const &Text, size_t Open, std::vector<std::string> *Arguments) {
  int Depth = 0;
  std::string Current;
  for (size_t i = Open; i < Text.size(); ++i) {
    char const C = Text[i];
    if (C == '"' || C == '\'') {
      size_t const Start = i;
      for (++i; i < Text.size() && Text[i] != C; ++i)
        if (Text[i] == '\\') ++i;
      Current += Text.substr(Start, i - Start + 1);
      continue;
    }
    if (C == '(' || C == '[' || C == '{') {
      if (Depth++ == 0) continue;
    } else if (C == ')' || C == ']' || C == '}') {
      if (--Depth == 0) {
        Arguments->push_back(Current);
        return true;
      }
    } else if (C == ',' && Depth == 1) {
      Arguments->push_back(Current);
      Current.clear();
      continue;
    }
    Current += C;
  }
  return false;
}

// The text of an argument made only of string literals; false for any other.
bool ReadLiteral(std::string const &Argument, std::string *Literal) {
  Literal->clear();
  bool Any = false;
  for (size_t i = 0; i < Argument.size(); ++i) {
    char const C = Argument[i];
    if (C == ' ' || C == '\n' || C == '\t' || C == '\r') continue;
    if (C != '"') return false;
    for (++i; i < Argument.size() && Argument[i] != '"'; ++i) {
      if (Argument[i] == '\\' && i + 1 < Argument.size()) *Literal += Argument[i++];
      *Literal += Argument[i];
    }
    Any = true;
  }
  return Any;
}

// Reads Format as the formatter does; returns the arguments it takes, or
// -1 with Problem set for a conversion no message should hold.
int CountFormatArguments(std::string const &Format, std::string *Problem) {
  int Count = 0;
  for (size_t i = 0; i < Format.size(); ++i) {
    if (Format[i] != '%') continue;
    size_t const Start = i++;
    while (i < Format.size() && std::string(" #+-0123456789*").find(Format[i]) != std::string::npos)
      if (Format[i++] == '*') ++Count;
    if (i < Format.size() && Format[i] == '.')
      for (++i; i < Format.size() && Format[i] >= '0' && Format[i] <= '9';) ++i;
    std::string const Integers = "diuoxX";
    if (Format.compare(i, 3, "I64") == 0 || Format.compare(i, 3, "I32") == 0) {
      i += 3;
    } else if (i + 1 < Format.size() && Format[i] == 'l' &&
               (Format[i + 1] == 'l' || Integers.find(Format[i + 1]) != std::string::npos)) {
      *Problem = Format.substr(Start, i - Start + 1) + " is counted text (a count and a pointer), not C's size: use %I64d";
      return -1;
    } else if (i < Format.size() && Format[i] == 'I') {
      if (i + 1 < Format.size() && Format[i + 1] >= '0' && Format[i + 1] <= '9') {
        *Problem = Format.substr(Start, i - Start + 2) + " is a size the formatter does not know";
        return -1;
      }
      ++i;  // a bare I is the 64-bit size
    }
    if (i >= Format.size()) {
      *Problem = "a format ending in %";
      return -1;
    }
    char const Conversion = Format[i];
    std::string const Text = Format.substr(Start, i - Start + 1);
    if (Conversion == '%') continue;
    if (std::string("diuoxXcsf").find(Conversion) != std::string::npos) {
      ++Count;
    } else if (Conversion == 'l') {
      *Problem = Text + " is counted text (a count and a pointer)";
      return -1;
    } else if (std::string("eEgGCSn").find(Conversion) != std::string::npos) {
      *Problem = Text + " prints nothing";
      return -1;
    } else {
      *Problem = Text + " prints the letter, not a value";
      return -1;
    }
  }
  return Count;
}

struct checked_calls {
  int Literal = 0;  // calls whose format is a string literal, all checked
  std::vector<std::string> Wrong;
};

void CheckFile(std::filesystem::path const &Path, checked_calls *Checked) {
  std::ifstream Stream(Path, std::ios::binary);
  std::string const Text = WithoutComments(std::string(std::istreambuf_iterator<char>(Stream), {}));
  for (formatting_call const &Call : FormattingCalls) {
    std::string const Name = Call.Name;
    for (size_t At = Text.find(Name); At != std::string::npos; At = Text.find(Name, At + 1)) {
      if (At > 0 && IsIdentifierCharacter(Text[At - 1])) continue;
      size_t Open = At + Name.size();
      while (Open < Text.size() && Text[Open] == ' ') ++Open;
      if (Open >= Text.size() || Text[Open] != '(') continue;
      std::vector<std::string> Arguments;
      std::string Format;
      if (!SplitArguments(Text, Open, &Arguments) || Arguments.size() <= Call.FormatArgument ||
          !ReadLiteral(Arguments[Call.FormatArgument], &Format))
        continue;
      ++Checked->Literal;
      std::string Problem;
      int const Wanted = CountFormatArguments(Format, &Problem);
      int const Given = (int)(Arguments.size() - Call.FormatArgument - 1);
      if (Wanted >= 0 && Wanted != Given)
        Problem = "takes " + std::to_string(Wanted) + " arguments, given " + std::to_string(Given);
      if (!Problem.empty()) {
        size_t const Line = std::count(Text.begin(), Text.begin() + At, '\n') + 1;
        Checked->Wrong.push_back(Path.filename().string() + ":" + std::to_string(Line) + ": \"" + Format + "\": " + Problem);
      }
    }
  }
}

checked_calls CheckFolders(std::vector<std::string> const &Folders) {
  checked_calls Checked;
  for (std::string const &Folder : Folders)
    for (auto const &Entry : std::filesystem::recursive_directory_iterator(std::filesystem::u8path(SourcePath(Folder)))) {
      std::string const Extension = Entry.path().extension().string();
      if (Entry.is_regular_file() && (Extension == ".cpp" || Extension == ".h")) CheckFile(Entry.path(), &Checked);
    }
  return Checked;
}

TEST(LogCallers, ReaderOfFormatsTellsWrongOnesFromRight) {
  struct {
    char const *Format;
    int Arguments;  // -1: a wrong format
  } const Cases[] = {
      {"plain", 0},      {"%s(%d): %%", 2},  {"%I64d %I64u %I32d %Id", 4}, {"%lld", -1},
      {"%llx", -1},      {"%ld", -1},         {"%lu", -1},
      {"%*d %-8.3f %c", 4}, {"scale %g", -1}, {"%e", -1},                     {"%lls", -1},
      {"%l", -1},        {"%p", -1},          {"%zu", -1},                    {"%hd", -1},
      {"%I5d", -1},      {"50%", -1},
  };
  for (auto const &C : Cases) {
    std::string Problem;
    EXPECT_EQ(CountFormatArguments(C.Format, &Problem), C.Arguments) << C.Format << ": " << Problem;
  }
  std::vector<std::string> Arguments;
  ASSERT_TRUE(SplitArguments("(a, f(b, c), \"x, (y\", ')', {d, e})", 0, &Arguments));
  EXPECT_EQ(Arguments.size(), 5u);
  std::string Literal;
  EXPECT_TRUE(ReadLiteral(" \"a%d\"\n  \"b\\\"c\"", &Literal));
  EXPECT_EQ(Literal, "a%db\\\"c");
  EXPECT_FALSE(ReadLiteral("Message", &Literal));
}

TEST(LogCallers, EveryFormatInTheSourcesTakesTheArgumentsItIsGiven) {
  checked_calls Checked = CheckFolders({"source", "platform"});
  EXPECT_GT(Checked.Literal, 200) << "the calls were not found";
  std::ostringstream Wrong;
  for (std::string const &Line : Checked.Wrong) Wrong << Line << "\n";
  EXPECT_TRUE(Checked.Wrong.empty()) << Wrong.str();
}

}  // namespace
