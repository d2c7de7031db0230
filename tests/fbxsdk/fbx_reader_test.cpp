// The binary and ASCII readers: value types, header sizes, arrays, and the
// damaged inputs they must refuse.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fbx_document_internal.h"
#include "fbx_test_support.h"
#include "test_support.h"

namespace {
typedef std::vector<unsigned char> bytes;

// Runs the one parser entry point over a whole byte vector, with the fourth argument left as two
// null pointers. Binary and ASCII input both go through this call: the reader tells them apart
// itself.
bool Parse(bytes const &Data, fbx_document &Document, FbxStatus &Status) {
  return ParseFbxDocument(Data.data(), Data.size(), Document, {nullptr, nullptr}, Status);
}

// Passes exactly Text.size() bytes, so no terminating zero reaches the parser. The char pointer is
// cast to the unsigned byte type that the entry point takes.
bool ParseText(std::string const &Text, fbx_document &Document, FbxStatus &Status) {
  return ParseFbxDocument((const torvex_uint8 *)Text.data(), Text.size(), Document, {nullptr, nullptr}, Status);
}

// Header of version 7400, one node "A" holding value I 5, the end record.
const bytes Minimal = {
    'K', 'a', 'y', 'd', 'a', 'r', 'a', ' ', 'F', 'B', 'X', ' ', 'B', 'i', 'n', 'a', 'r', 'y', ' ', ' ', 0, 0x1A, 0,
    0xE8, 0x1C, 0, 0,            // 7400
    46, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 1, 'A', 'I', 5, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Parent index 0 is the document's top level. FindFbxChild gives a negative index when the name is
// absent, hence ASSERT_GE before the index is used.
TEST(FbxReader, ReadsGoldenMinimalFile) {
  fbx_document D;
  FbxStatus S;
  ASSERT_TRUE(Parse(Minimal, D, S)) << S.GetErrorString();
  EXPECT_TRUE(D.Binary);
  EXPECT_EQ(D.Version, 7400u);
  torvex_int32 A = FindFbxChild(D, 0, "A");
  ASSERT_GE(A, 0);
  EXPECT_EQ(GetFbxValueCount(D, A), 1u);
  EXPECT_EQ(GetFbxInteger(GetFbxValue(D, A, 0)), 5);
}

TEST(FbxReader, ReadsEveryValueType) {
  // One node with Y C F D L S R values and b c f d l i arrays (raw).
  bytes Values;
  // Appends V in little-endian order, using Size bytes. For example, Put(0xFFFE, 2) pushes 0xFE
  // and then 0xFF, which the reader must take as the 16-bit value -2.
  auto Put = [&Values](unsigned long long V, int Size) {
    for (int i = 0; i < Size; ++i) Values.push_back((unsigned char)(V >> (8 * i)));
  };
  Values.push_back('Y'); Put(0xFFFE, 2);           // -2
  Values.push_back('C'); Put('T', 1);
  // memcpy copies the float's bit pattern into an integer without breaking aliasing rules, so Put
  // can write it byte by byte.
  float F = 1.5f; unsigned F32; std::memcpy(&F32, &F, 4);
  Values.push_back('F'); Put(F32, 4);
  double Dv = -2.25; unsigned long long D64; std::memcpy(&D64, &Dv, 8);
  Values.push_back('D'); Put(D64, 8);
  Values.push_back('L'); Put(46186158000ULL, 8);
  // Taking only the first 8 of the 11 characters keeps "Cube", the two separator bytes and "Mo".
  // That is why the class read back further down is "Mo" and not "Model".
  Values.push_back('S'); Put(8, 4); for (char C : std::string("Cube\0\1Model", 11).substr(0, 8)) Values.push_back((unsigned char)C);
  Values.push_back('R'); Put(2, 4); Values.push_back(0xAB); Values.push_back(0xCD);
  // Each array is written as element count, encoding 0 (raw) and byte length, then the data. Here
  // that is 2 one-byte elements with a byte length of 2, and the 'i' array below is 2 four-byte
  // elements with a length of 8.
  Values.push_back('b'); Put(2, 4); Put(0, 4); Put(2, 4); Values.push_back(1); Values.push_back(0);
  Values.push_back('c'); Put(1, 4); Put(0, 4); Put(1, 4); Values.push_back(0xFF);
  Values.push_back('f'); Put(1, 4); Put(0, 4); Put(4, 4); Put(F32, 4);
  Values.push_back('d'); Put(1, 4); Put(0, 4); Put(8, 4); Put(D64, 8);
  Values.push_back('l'); Put(1, 4); Put(0, 4); Put(8, 4); Put((unsigned long long)-7LL, 8);
  Values.push_back('i'); Put(2, 4); Put(0, 4); Put(8, 4); Put((unsigned)-3, 4); Put(9, 4);
  // The first 27 bytes of Minimal are reused as the file header, so only the record that follows
  // is built by hand.
  bytes File(Minimal.begin(), Minimal.begin() + 27);
  // The record ends after the 27-byte header, the 13-byte record header, the 1-byte name and the
  // values. That end offset is the first of three 4-byte header fields.
  unsigned long long End = 27 + 13 + 1 + Values.size();
  for (int i = 0; i < 4; ++i) File.push_back((unsigned char)(End >> (8 * i)));
  // The value count is 13: seven scalars (Y C F D L S R) and six arrays (b c f d l i). It only
  // happens to equal the record header size.
  for (int i = 0; i < 4; ++i) File.push_back((unsigned char)(13 >> (8 * i)));
  for (int i = 0; i < 4; ++i) File.push_back((unsigned char)(Values.size() >> (8 * i)));
  File.push_back(1);
  File.push_back('V');
  File.insert(File.end(), Values.begin(), Values.end());
  // Thirteen zero bytes form the empty record that ends the top-level list. Without them the file
  // would be cut short.
  File.insert(File.end(), 13, 0);
  fbx_document D;
  FbxStatus S;
  ASSERT_TRUE(Parse(File, D, S)) << S.GetErrorString();
  torvex_int32 V = FindFbxChild(D, 0, "V");
  EXPECT_EQ(GetFbxInteger(GetFbxValue(D, V, 0)), -2);
  EXPECT_EQ(GetFbxInteger(GetFbxValue(D, V, 1)), 'T');
  EXPECT_EQ(GetFbxReal(GetFbxValue(D, V, 2)), 1.5);
  EXPECT_EQ(GetFbxReal(GetFbxValue(D, V, 3)), -2.25);
  EXPECT_EQ(GetFbxInteger(GetFbxValue(D, V, 4)), 46186158000LL);
  std::string_view Name, Class;
  // With true (the binary form), the name is split at the two-byte separator, giving "Cube" and
  // the truncated class "Mo".
  SplitFbxObjectName(GetFbxText(D, GetFbxValue(D, V, 5)), true, Name, Class);
  EXPECT_EQ(Name, "Cube");
  EXPECT_EQ(Class, "Mo");
  EXPECT_EQ(GetFbxText(D, GetFbxValue(D, V, 6)), std::string_view("\xAB\xCD", 2));
  EXPECT_EQ(GetFbxArrayCount(GetFbxValue(D, V, 7)), 2u);
  EXPECT_EQ(GetFbxArrayInteger(D, GetFbxValue(D, V, 7), 0), 1);
  // The 'c' element 0xFF reads as -1, so one-byte array elements are taken as signed.
  EXPECT_EQ(GetFbxArrayInteger(D, GetFbxValue(D, V, 8), 0), -1);
  EXPECT_EQ(GetFbxArrayReal(D, GetFbxValue(D, V, 9), 0), 1.5);
  EXPECT_EQ(GetFbxArrayReal(D, GetFbxValue(D, V, 10), 0), -2.25);
  EXPECT_EQ(GetFbxArrayInteger(D, GetFbxValue(D, V, 11), 0), -7);
  std::vector<torvex_int32> Ints;
  // The 'i' element written as the unsigned form of -3 must come back as -3 after the 9 that
  // follows it is read too.
  CopyFbxArrayInt32(D, GetFbxValue(D, V, 12), Ints);
  EXPECT_EQ(Ints, (std::vector<torvex_int32>{-3, 9}));
}

// Each version is written and read back both raw and compressed. The reader must therefore agree
// with the writer on record header width and array layout for all three versions.
TEST(FbxReader, ReadsWideHeadersAndCompressedArrays) {
  for (unsigned Version : {7400u, 7500u, 7700u})
    for (bool Compress : {false, true}) {
      fbx_binary_writer W(Version);
      W.Open("Geometry");
      W.Open("Vertices");
      W.Real64Array({1, 2, 3, 4.5}, Compress);
      W.Close();
      W.Open("Index");
      W.Int32Array({0, 1, -3}, Compress);
      W.Close();
      W.Close();
      fbx_document D;
      FbxStatus S;
      ASSERT_TRUE(Parse(W.Finish(), D, S)) << Version << " " << S.GetErrorString();
      std::vector<double> V;
      // GetFbxChildArray finds the child "Vertices" of "Geometry" and returns its array value.
      // CopyFbxArrayReal64 then fills V, inflating the array first when it was compressed.
      CopyFbxArrayReal64(D, GetFbxChildArray(D, FindFbxChild(D, 0, "Geometry"), "Vertices"), V);
      EXPECT_EQ(V, (std::vector<double>{1, 2, 3, 4.5}));
      EXPECT_EQ(GetFbxArrayInteger(D, GetFbxChildArray(D, FindFbxChild(D, 0, "Geometry"), "Index"), 2), -3);
    }
}

// A valid file with one compressed array, then single-byte corruptions of
// its structure: each must be refused with eInvalidFile.
TEST(FbxReader, RejectsDamagedRecords) {
  fbx_binary_writer W(7400);
  W.Open("N");
  W.Real64Array({1, 2, 3, 4, 5, 6, 7, 8}, true);
  W.Close();
  bytes Good = W.Finish();
  // Layout: 27 header, 13 record header, 1 name, then 'd', count, encoding, length, data.
  const size_t Record = 27, Array = 27 + 13 + 1;
  // Offsets follow the layout above. Record is the first record header. Array (41) is the type
  // code 'd', followed by the count at +1, the encoding at +5, the compressed length at +9 and the
  // stream at +13. +13+2 skips the stream's two-byte zlib header. For example, writing 0x40 into
  // the second byte of EndOffset makes it at least 16384, far past this small file.
  struct corruption {
    const char *What;
    size_t Offset;
    unsigned char Value;
  } Cases[] = {
      {"EndOffset past the file", Record + 1, 0x40},
      {"EndOffset before the properties", Record, 30},
      {"property list length too short", Record + 8, 3},
      {"more values than property bytes", Record + 4, 0xFF},
      {"unknown type code", Array, 'Z'},
      {"unknown array encoding", Array + 5, 2},
      {"declared count larger than the inflated data", Array + 1, 9},
      {"declared count smaller than the inflated data", Array + 1, 7},
      {"zlib stream damaged", Array + 13 + 2, 0xFF},
      {"compressed length past the list", Array + 9, 0xF0},
  };
  fbx_document D;
  FbxStatus S;
  // The undamaged file must parse first, so each later refusal comes from its one changed byte
  // alone.
  ASSERT_TRUE(Parse(Good, D, S)) << S.GetErrorString();
  for (auto const &Case : Cases) {
    // Each case starts from a fresh copy of Good, so corruptions never accumulate. D is reused
    // across the failing parses.
    bytes Bad = Good;
    Bad[Case.Offset] = Case.Value;
    FbxStatus Status;
    EXPECT_FALSE(Parse(Bad, D, Status)) << Case.What;
    EXPECT_EQ(Status.GetCode(), FbxStatus::eInvalidFile) << Case.What;
  }
}

TEST(FbxReader, RejectsRawArrayWhoseLengthDisagreesWithCount) {
  fbx_binary_writer W(7400);
  W.Open("N");
  W.Int32Array({1, 2, 3});
  W.Close();
  bytes Bad = W.Finish();
  // Three int32 values need 12 bytes. Setting the low byte of the length field to 11 makes the
  // declared length disagree with count × 4.
  Bad[27 + 13 + 1 + 9] = 11;  // byte length 11 instead of 12
  fbx_document D;
  FbxStatus S;
  EXPECT_FALSE(Parse(Bad, D, S));
}

TEST(FbxReader, RejectsEveryTruncation) {
  fbx_binary_writer W(7500);
  W.Open("Objects");
  W.Open("Model");
  W.Int64(7);
  W.String("A\x00\x01Model");
  W.Real64Array({1, 2, 3}, true);
  W.Close();
  W.Close();
  bytes Good = W.Finish();
  // Every proper prefix is tried, from the empty file up to one byte short. Even a file missing
  // only the last byte of its end record must be refused.
  for (size_t Length = 0; Length < Good.size(); ++Length) {
    // The cast to long gives a signed offset for the iterator arithmetic.
    bytes Cut(Good.begin(), Good.begin() + (long)Length);
    fbx_document D;
    FbxStatus S;
    EXPECT_FALSE(Parse(Cut, D, S)) << Length;
  }
}

TEST(FbxReader, RejectsDeepNesting) {
  fbx_binary_writer W(7400);
  // A hundred nested levels must be refused as too deep. The message is checked for "nested" so
  // that a generic failure does not pass.
  for (int i = 0; i < 100; ++i) W.Open("N");
  fbx_document D;
  FbxStatus S;
  EXPECT_FALSE(Parse(W.Finish(), D, S));
  EXPECT_NE(std::string(S.GetErrorString()).find("nested"), std::string::npos);
  std::string Text = "; FBX 7.4.0 project file\n";
  // The text form nests a hundred levels too, with every brace balanced, so depth alone causes the
  // refusal.
  for (int i = 0; i < 100; ++i) Text += "N: {\n";
  for (int i = 0; i < 100; ++i) Text += "}\n";
  EXPECT_FALSE(ParseText(Text, D, S));
}

TEST(FbxReader, RefusesOtherVersionsAndFormats) {
  fbx_document D;
  FbxStatus S;
  bytes Old = Minimal;
  Old[23] = 0xD4;  // 6100
  Old[24] = 0x17;
  EXPECT_FALSE(Parse(Old, D, S));
  EXPECT_EQ(S.GetCode(), FbxStatus::eInvalidFileVersion);
  bytes BigEndian = Minimal;
  // Only refusal is checked for this changed header byte, not the status code.
  BigEndian[22] = 1;
  EXPECT_FALSE(Parse(BigEndian, D, S));
  EXPECT_FALSE(ParseText("; FBX 6.1.0 project file\nFBXHeaderExtension: {\n FBXVersion: 6100\n}\n", D, S));
  EXPECT_EQ(S.GetCode(), FbxStatus::eInvalidFileVersion);
  EXPECT_FALSE(ParseText("solid cube\nfacet normal 0 0 1\n", D, S));
  EXPECT_EQ(S.GetCode(), FbxStatus::eInvalidFile);
  // Empty input is refused as well.
  EXPECT_FALSE(ParseText("", D, S));
}

// A file without the binary magic is read as ASCII; when it is not text
// either (a binary file whose header is damaged), it is refused as neither,
// while a text file keeps the ASCII reader's line.
TEST(FbxReader, DamagedBinaryHeaderIsRefusedAsNeitherBinaryNorAscii) {
  // Turning every zero byte into a space removes the binary magic. The input is then tried as text
  // and fails there too.
  bytes ZerosAsSpaces = Minimal;  // as a text-mode copy damages a binary file
  for (unsigned char &B : ZerosAsSpaces)
    if (B == 0) B = ' ';
  bytes Lowercase = Minimal, Misspelt = Minimal;
  Lowercase[0] = 'k';
  Misspelt[12] = 'b';
  // All three damages must end with the same message, which names neither reader's own error.
  for (bytes const &Damaged : {ZerosAsSpaces, Lowercase, Misspelt}) {
    fbx_document D;
    FbxStatus S;
    EXPECT_FALSE(Parse(Damaged, D, S));
    EXPECT_EQ(S.GetCode(), FbxStatus::eInvalidFile);
    EXPECT_STREQ(S.GetErrorString(), "Damaged FBX file: it is neither a valid binary nor a valid ASCII FBX file.");
  }
  struct {
    const char *Text, *Line;
  } const Texts[] = {{"FBXHeaderExtension: { FBXVersion: 7400 }\n}\n", "(line 2)"},
                     {"solid cube\nfacet normal 0 0 1\n", "(line 1)"}};
  for (auto const &Text : Texts) {
    fbx_document D;
    FbxStatus S;
    EXPECT_FALSE(ParseText(Text.Text, D, S));
    EXPECT_EQ(S.GetCode(), FbxStatus::eInvalidFile);
    EXPECT_NE(std::string(S.GetErrorString()).find(Text.Line), std::string::npos) << S.GetErrorString();
  }
}

// The sample covers several awkward cases: a bare T, a real array split across lines with a
// trailing comma, a value list that opens with a comma, an integer of 2^53+1, -1.#INF, a node with
// no values, and a real with far more digits than a double holds.
const char *const AsciiSample =
    "; FBX 7.5.0 project file\n"
    "FBXHeaderExtension:  {\n\tFBXVersion: 7500\n}\n"
    "Objects:  {\n"
    "\tModel: 123, \"Model::Cube\", \"Mesh\" {\n"
    "\t\tShading: T\n"
    "\t\tCulling: \"CullingOff\"\n"
    "\t\tVertices: *4 {\n\t\t\ta: 1,2.5,\n-3e2,0\n\t\t}\n"
    "\t\tContent: ,\n\t\t\t\"QUJD\"\n"
    "\t\tBig: 9007199254740993, -1.#INF\n"
    "\t\tEmpty: \n"
    "\t\tLong: 1.00000000000000000000000000000000000000000000000000000000000000000000000001\n"
    "\t}\n"
    "}\n";

TEST(FbxReader, ReadsAsciiNodesValuesAndArrays) {
  fbx_document D;
  FbxStatus S;
  ASSERT_TRUE(ParseText(AsciiSample, D, S)) << S.GetErrorString();
  EXPECT_EQ(D.Version, 7500u);
  // FindFbxPath walks names separated by "/" from the given parent, here Objects and then Model.
  torvex_int32 Model = FindFbxPath(D, 0, "Objects/Model");
  ASSERT_GE(Model, 0);
  EXPECT_EQ(GetFbxInteger(GetFbxValue(D, Model, 0)), 123);
  std::string_view Name, Class;
  // With false (the ASCII form), "Model::Cube" splits with the class first, giving Name "Cube" and
  // Class "Model".
  SplitFbxObjectName(GetFbxText(D, GetFbxValue(D, Model, 1)), false, Name, Class);
  EXPECT_EQ(Name, "Cube");
  EXPECT_EQ(Class, "Model");
  // A bare T is stored as the character code, just as the binary 'C' type is.
  EXPECT_EQ(GetFbxChildInteger(D, Model, "Shading", 0), 'T');
  EXPECT_EQ(GetFbxChildText(D, Model, "Culling"), "CullingOff");
  std::vector<double> V;
  CopyFbxArrayReal64(D, GetFbxChildArray(D, Model, "Vertices"), V);
  EXPECT_EQ(V, (std::vector<double>{1, 2.5, -300, 0}));
  EXPECT_EQ(GetFbxChildText(D, Model, "Content"), "QUJD");
  torvex_int32 Big = FindFbxChild(D, Model, "Big");
  // 9007199254740993 is 2^53+1, which a double would round to 2^53. Equality here proves the value
  // is kept as an integer.
  EXPECT_EQ(GetFbxInteger(GetFbxValue(D, Big, 0)), 9007199254740993LL);
  EXPECT_TRUE(std::isinf(GetFbxReal(GetFbxValue(D, Big, 1))));
  EXPECT_EQ(GetFbxValueCount(D, FindFbxChild(D, Model, "Empty")), 0u);
  // The overlong literal must still parse, rounding to 1.0, and must not be refused as malformed.
  EXPECT_EQ(GetFbxChildReal(D, Model, "Long", 0), 1.0);
}

// The spellings writers use for values that are not finite read the same
// in a real array as in a scalar.
TEST(FbxReader, AsciiArraysReadTheNumberWordsScalarsRead) {
  enum kind { NotANumber, PlusInfinity, MinusInfinity };
  struct {
    const char *Word;
    kind Kind;
  } const Cases[] = {{"nan", NotANumber},     {"-nan", NotANumber},   {"inf", PlusInfinity},
                     {"-inf", MinusInfinity}, {"1.#INF", PlusInfinity}, {"1.#QNAN", NotANumber},
                     {"-1.#INF", MinusInfinity}};
  for (auto const &Case : Cases) {
    // The same word appears once as a scalar and once as the middle element of a three-element
    // real array, so both paths read identical spellings.
    std::string Text = std::string("FBXHeaderExtension: { FBXVersion: 7400 }\nScalar: ") + Case.Word +
                       "\nNormals: *3 {\n a: 0.5," + Case.Word + ",1\n}\n";
    fbx_document D;
    FbxStatus S;
    ASSERT_TRUE(ParseText(Text, D, S)) << Case.Word << ": " << S.GetErrorString();
    double Scalar = GetFbxReal(GetFbxValue(D, FindFbxChild(D, 0, "Scalar"), 0));
    std::vector<double> Array;
    CopyFbxArrayReal64(D, GetFbxChildArray(D, 0, "Normals"), Array);
    ASSERT_EQ(Array.size(), 3u) << Case.Word;
    EXPECT_EQ(Array[0], 0.5);
    EXPECT_EQ(Array[2], 1.0);
    // NaN never compares equal, so NaN cases are checked with isnan. Infinities are compared
    // exactly, sign included.
    for (double Value : {Scalar, Array[1]}) {
      if (Case.Kind == NotANumber) EXPECT_TRUE(std::isnan(Value)) << Case.Word << " " << Value;
      else EXPECT_EQ(Value, Case.Kind == PlusInfinity ? INFINITY : -INFINITY) << Case.Word;
    }
  }
}

TEST(FbxReader, RejectsDamagedAscii) {
  // Each text is otherwise valid after its header line, so the one fault noted beside it is what
  // must yield eInvalidFile.
  const char *Cases[] = {
      "FBXHeaderExtension: { FBXVersion: 7400 }\nVertices: *3 { a: 1,2 }\n",     // fewer than declared
      "FBXHeaderExtension: { FBXVersion: 7400 }\nVertices: *1 { a: 1,2 }\n",     // more than declared
      "FBXHeaderExtension: { FBXVersion: 7400 }\nName: \"unterminated\n",
      "FBXHeaderExtension: { FBXVersion: 7400 }\nNode: {\n",                     // missing }
      "FBXHeaderExtension: { FBXVersion: 7400 }\n}\n",                           // stray }
      "FBXHeaderExtension: { FBXVersion: 7400 }\nNode: 1x2\n",                   // malformed number
      "FBXHeaderExtension: { FBXVersion: 7400 }\nNode: \x01\n",                 // control byte
  };
  for (const char *Text : Cases) {
    fbx_document D;
    FbxStatus S;
    EXPECT_FALSE(ParseText(Text, D, S)) << Text;
    EXPECT_EQ(S.GetCode(), FbxStatus::eInvalidFile) << Text;
  }
}

TEST(FbxReader, EmbeddedContentDecodesFromRawAndBase64) {
  fbx_document D;
  FbxStatus S;
  // The Content value list opens with an empty slot. The two strings that follow are decoded one
  // after another: "QUJD" gives "ABC" and "RA==" gives "D", making "ABCD".
  ASSERT_TRUE(ParseText("FBXHeaderExtension: { FBXVersion: 7400 }\nContent: ,\n \"QUJD\", \"RA==\"\nBad: \"QU*D\"\n", D, S));
  std::vector<torvex_uint8> Out;
  ASSERT_TRUE(ReadFbxContent(D, FindFbxChild(D, 0, "Content"), Out));
  EXPECT_EQ(std::string(Out.begin(), Out.end()), "ABCD");
  EXPECT_FALSE(ReadFbxContent(D, FindFbxChild(D, 0, "Bad"), Out));
  // A failed decode must leave Out empty, with no partly decoded bytes.
  EXPECT_TRUE(Out.empty());
  fbx_binary_writer W;
  W.Open("Content");
  // The raw 'R' value is pushed by hand: a 4-byte length of 3, then the bytes 1, 2 and 3.
  // ValueCount is raised by hand because these bytes bypass the writer's value helpers, and the
  // record's count must match them.
  W.Bytes.push_back('R');
  for (unsigned char B : {3, 0, 0, 0, 1, 2, 3}) W.Bytes.push_back(B);
  W.Stack.back().ValueCount++;
  W.Close();
  ASSERT_TRUE(Parse(W.Finish(), D, S)) << S.GetErrorString();
  ASSERT_TRUE(ReadFbxContent(D, FindFbxChild(D, 0, "Content"), Out));
  EXPECT_EQ(Out, (std::vector<torvex_uint8>{1, 2, 3}));
}

// The one base64 decoder behind embedded content of documents and media.
TEST(DecodeFbxBase64, PaddingOnlyEndsTheTextAndWhiteSpaceIsSkipped) {
  // Padding may only end the text, so anything after "==" fails, and so does a third "=". Unpadded
  // "QUI" is accepted. Whitespace anywhere is skipped. A lone "Q" fails because one character
  // cannot complete a byte. The empty text decodes to nothing.
  struct decode_case {
    const char *Text;
    bool Valid;
    const char *Bytes;
  } const Cases[] = {
      {"QUJD", true, "ABC"},          {"QUI=", true, "AB"},         {"QQ==", true, "A"},
      {"QUI", true, "AB"},            {" QU\r\nJD\t", true, "ABC"}, {"", true, ""},
      {"QQ==QUJD", false, nullptr},   {"Q", false, nullptr},        {"QUJD===", false, nullptr},
      {"QU*D", false, nullptr},
  };
  for (decode_case const &Case : Cases) {
    std::vector<torvex_uint8> Out;
    ASSERT_EQ(Case.Valid, DecodeFbxBase64(Case.Text, Out)) << Case.Text;
    // For invalid cases only the return value is checked, not what Out holds.
    if (!Case.Valid) continue;
    EXPECT_EQ(std::string(Case.Bytes), std::string(Out.begin(), Out.end())) << Case.Text;
  }
}

// Both samples with embedded textures decode to PNG files.
TEST(FbxReader, EmbeddedSampleTexturesArePng) {
  for (const char *Name : {"embedded_ascii/box.FBX", "embedded_ascii/box_embedded_texture_fragmented.fbx"}) {
    bytes File = ReadTestFile(AssimpFbxPath(Name));
    fbx_document D;
    FbxStatus S;
    ASSERT_TRUE(Parse(File, D, S)) << Name;
    int Found = 0;
    torvex_int32 Objects = FindFbxChild(D, 0, "Objects");
    for (torvex_int32 E = GetFbxFirstChild(D, Objects); E >= 0; E = GetFbxNextSibling(D, E)) {
      torvex_int32 Content = FindFbxChild(D, E, "Content");
      // Only Video elements whose Content holds at least one value are decoded. Each file must
      // hold exactly one, even the one whose content is stored in fragments.
      if (GetFbxElementName(D, E) != "Video" || GetFbxValueCount(D, Content) == 0) continue;
      std::vector<torvex_uint8> Out;
      ASSERT_TRUE(ReadFbxContent(D, Content, Out)) << Name;
      ASSERT_GT(Out.size(), 8u);
      // The PNG signature has "PNG" at bytes 1 to 3, after its first byte.
      EXPECT_EQ(std::string(Out.begin() + 1, Out.begin() + 4), "PNG") << Name;
      ++Found;
    }
    EXPECT_EQ(Found, 1) << Name;
  }
}

TEST(FbxReader, InflateRequiresTheExactSize) {
  fbx_binary_writer W;
  W.Open("N");
  W.Int32Array({5, 6, 7, 8}, true);
  W.Close();
  bytes File = W.Finish();
  // The stream starts at Array+13 in the layout used above. Reading only the low byte of the
  // length works because this stream is shorter than 256 bytes.
  const unsigned char *Stream = File.data() + 27 + 13 + 1 + 13;
  unsigned Length = File[27 + 13 + 1 + 9];
  unsigned char Out[17];
  // Four int32 values inflate to exactly 16 bytes. A 15- or 17-byte target fails even though Out
  // has room for 17, and so does an input one byte short.
  EXPECT_TRUE(InflateFbxArray(Stream, Length, Out, 16));
  EXPECT_FALSE(InflateFbxArray(Stream, Length, Out, 15));
  EXPECT_FALSE(InflateFbxArray(Stream, Length, Out, 17));
  EXPECT_FALSE(InflateFbxArray(Stream, Length - 1, Out, 16));
}

// A stream is sound only when it inflates to exactly its declared size;
// checking it keeps none of what it inflates, so a claim far past what the
// stream holds costs nothing.
TEST(FbxReader, CheckedStreamsInflateToExactlyTheirSize) {
  // Three megabytes of zeros compress to a tiny stream, so declaring 1100 times the stream's
  // length claims far more than it holds.
  bytes Zeros(3u << 20, 0);
  bytes Stream(compressBound((uLong)Zeros.size()));
  uLongf Length = (uLongf)Stream.size();
  ASSERT_EQ(compress2(Stream.data(), &Length, Zeros.data(), (uLong)Zeros.size(), 9), Z_OK);
  bytes Garbage(Length);
  for (size_t i = 0; i < Garbage.size(); ++i) Garbage[i] = (unsigned char)(i * 151 + 7);
  // A valid zlib header in front of patterned bytes gets past any header-only check, so refusal
  // must come from inflating.
  Garbage[0] = 0x78, Garbage[1] = 0x9C;
  bytes BadChecksum(Stream.begin(), Stream.begin() + Length);
  // Flipping one bit of the final byte damages the stream's trailing checksum and leaves the
  // inflated size right.
  BadChecksum[Length - 1] ^= 1;
  bytes Dictionary(Stream.begin(), Stream.begin() + Length);
  Dictionary[1] = 0xBB;  // 0x78BB: a preset dictionary, header check still sound
  struct check_case {
    const char *What;
    const unsigned char *Input;
    uLongf InputSize;
    torvex_uint64 Declared;
    bool Sound;
  } Cases[] = {
      {"exact", Stream.data(), Length, Zeros.size(), true},
      {"declares one byte more", Stream.data(), Length, Zeros.size() + 1, false},
      {"declares one byte less", Stream.data(), Length, Zeros.size() - 1, false},
      {"declares 1100 times its stream", Stream.data(), Length, (torvex_uint64)Length * 1100, false},
      {"stream cut short", Stream.data(), Length - 4, Zeros.size(), false},
      {"garbage after a zlib header", Garbage.data(), Length, (torvex_uint64)Length * 1100, false},
      {"checksum damaged", BadChecksum.data(), Length, Zeros.size(), false},
      {"asks for a preset dictionary", Dictionary.data(), Length, Zeros.size(), false},
  };
  // Each case is also collected for the batch check below, in the same order as Cases.
  std::vector<fbx_packed_array> All;
  for (check_case const &Case : Cases) {
    EXPECT_EQ(CheckFbxArrayStream(Case.Input, Case.InputSize, Case.Declared), Case.Sound) << Case.What;
    All.push_back({Case.Input, Case.InputSize, Case.Declared});
  }
  // Checked side by side, the first unsound one in order is named.
  EXPECT_EQ(CheckFbxArrayStreams(All), 1u);
  // Only the sound stream remains, and the result is still 1, equal to All.size(). The count
  // itself therefore signals that every stream is sound.
  All.erase(All.begin() + 1, All.end());
  EXPECT_EQ(CheckFbxArrayStreams(All), 1u);
}

// Our checksum of inflated bytes is zlib's, for any length and alignment,
// bytes at their largest included.
TEST(FbxReader, AdlerChecksumIsZlibs) {
  bytes Data(3u << 20);
  unsigned State = 12345;
  // A linear congruential step fills 3 MB with its top byte. Ones, all 0xFF, drive the running
  // sums to their largest values.
  for (unsigned char &Byte : Data) Byte = (unsigned char)((State = State * 1103515245u + 12345u) >> 24);
  bytes Ones(200000, 0xFF);
  for (bytes const *Source : {&Data, &Ones})
    for (size_t Offset : {0, 1, 7, 15})
      for (size_t Length : {0, 1, 15, 16, 17, 255, 5552, 5553, 65536, 65551, 70000})
        EXPECT_EQ(ComputeFbxAdler32(1, Source->data() + Offset, Length),
                  (torvex_uint32)adler32(1, Source->data() + Offset, (uInt)Length))
            << Offset << " " << Length;
  EXPECT_EQ(ComputeFbxAdler32(1, Data.data(), Data.size()), (torvex_uint32)adler32(1, Data.data(), (uInt)Data.size()));
  // Continued from an earlier sum, as pieces are checked.
  torvex_uint32 Pieces = ComputeFbxAdler32(ComputeFbxAdler32(1, Data.data(), 1000), Data.data() + 1000, 99000);
  EXPECT_EQ(Pieces, (torvex_uint32)adler32(1, Data.data(), 100000));
}

// Compressed arrays are kept as their streams and inflated when read: large
// and small ones, of every element type, read whole, element by element and
// as reals, give what was written; a damaged stream among many is refused
// at its own position.
TEST(FbxReader, CompressedArraysReadAsWritten) {
  // 300001 elements make the count odd and large enough that the arrays are read in several
  // pieces. Ints uses unsigned multiplication, so the wrap is defined before the cast to int.
  std::vector<double> Reals(300001);
  std::vector<int> Ints(Reals.size());
  for (size_t i = 0; i < Reals.size(); ++i) Reals[i] = std::sin((double)i) * 1000.0, Ints[i] = (int)(i * 7919u);
  fbx_binary_writer W(7400);
  W.Open("N");
  W.Real64Array(Reals, true);
  W.Int32Array(Ints, true);
  W.Real32Array({1.5f, -2.0f}, true);
  W.Int64Array({5, -6, 7}, true);
  W.Close();
  bytes Good = W.Finish();
  fbx_document D;
  FbxStatus S;
  ASSERT_TRUE(Parse(Good, D, S)) << S.GetErrorString();
  torvex_int32 N = FindFbxChild(D, 0, "N");
  std::vector<double> R;
  CopyFbxArrayReal64(D, GetFbxValue(D, N, 0), R);
  EXPECT_EQ(R, Reals);
  std::vector<torvex_int32> I;
  CopyFbxArrayInt32(D, GetFbxValue(D, N, 1), I);
  EXPECT_EQ(I, std::vector<torvex_int32>(Ints.begin(), Ints.end()));
  // Reading the int32 array as reals converts each element on the way, and R is overwritten with
  // the result.
  CopyFbxArrayReal64(D, GetFbxValue(D, N, 1), R);  // converted piece by piece
  for (size_t i = 0; i < Ints.size(); ++i) ASSERT_EQ(R[i], (double)Ints[i]) << i;
  std::vector<double> Streamed;
  ForEachFbxArrayReals(D, GetFbxValue(D, N, 1), [&](torvex_real64 const *Piece, torvex_uint64 Count) {
    // Every piece except the last must hold a multiple of 12 elements. A piece is the last exactly
    // when it brings the total up to Ints.size().
    if (Streamed.size() + Count < Ints.size()) {
      EXPECT_EQ(Count % 12, 0u);
    }
    Streamed.insert(Streamed.end(), Piece, Piece + Count);
  });
  EXPECT_EQ(Streamed, R);
  // Indices 299999 and 7 read single elements from the middle of a compressed array without
  // copying it out.
  EXPECT_EQ(GetFbxArrayReal(D, GetFbxValue(D, N, 0), 299999), Reals[299999]);
  EXPECT_EQ(GetFbxArrayReal(D, GetFbxValue(D, N, 2), 1), -2.0);
  EXPECT_EQ(GetFbxArrayInteger(D, GetFbxValue(D, N, 3), 1), -6);
  EXPECT_EQ(GetFbxArrayReal(D, GetFbxValue(D, N, 0), 7), Reals[7]);
  std::vector<torvex_int64> L;
  CopyFbxArrayInt64(D, GetFbxValue(D, N, 3), L);
  EXPECT_EQ(L, (std::vector<torvex_int64>{5, -6, 7}));
  // The third array's stream damaged: refused at the third array's data.
  const torvex_uint8 *Third = GetFbxValue(D, N, 2)->Bytes;
  bytes Bad = Good;
  // At is taken before Parse(Bad, D, ...) reuses D. The refusal message must cite this same byte
  // offset of the third array's data.
  size_t At = (size_t)(Third - D.File->data());
  Bad[At + 3] ^= 0xFF;
  FbxStatus Status;
  ASSERT_FALSE(Parse(Bad, D, Status));
  EXPECT_EQ(Status.GetCode(), FbxStatus::eInvalidFile);
  EXPECT_NE(std::string(Status.GetErrorString()).find("at byte " + std::to_string(At) + ")"), std::string::npos)
      << Status.GetErrorString();
}
// A compressed array whose count claims far more than its stream gives
// (junk after a zlib header, or a short sound stream followed by junk) is
// refused by every reader of every element type, and the storage the read
// filled grew only with what the stream gave: a 64 KB stream claiming
// 70 MB leaves a few megabytes at most, never the claim.
TEST(FbxReader, ArraysClaimingMoreThanTheirStreamNeverTakeTheClaim) {
  bytes Junk(64u << 10);
  for (size_t i = 0; i < Junk.size(); ++i) Junk[i] = (unsigned char)(i * 151 + 7);
  // A valid zlib header followed by 64 KB of patterned bytes. Short is a sound stream of a
  // 4000-byte ramp, with the junk after the header appended.
  Junk[0] = 0x78, Junk[1] = 0x9C;
  bytes Short(compressBound(4000));
  bytes Ramp(4000);
  for (size_t i = 0; i < Ramp.size(); ++i) Ramp[i] = (unsigned char)i;
  uLongf ShortLength = (uLongf)Short.size();
  ASSERT_EQ(compress2(Short.data(), &ShortLength, Ramp.data(), (uLong)Ramp.size(), 9), Z_OK);
  Short.resize(ShortLength);
  Short.insert(Short.end(), Junk.begin() + 2, Junk.end());
  const torvex_uint64 MostKept = 8u << 20;
  struct stream_case {
    const char *What;
    bytes const *Stream;
  } Streams[] = {{"junk after a zlib header", &Junk}, {"short sound stream, then junk", &Short}};
  const char Types[] = {'d', 'f', 'l', 'i'};
  for (stream_case const &Case : Streams) {
    fbx_binary_writer W(7400);
    W.Open("N");
    for (char Type : Types) {
      unsigned Size = Type == 'd' || Type == 'l' ? 8 : 4;
      W.PackedArray(Type, (unsigned)(Case.Stream->size() * FbxMaxInflateRatio / Size), *Case.Stream);
    }
    W.Close();
    bytes File = W.Finish();
    fbx_document D;
    FbxStatus S;
    // With FbxCheckStreamsWhenRead, parsing succeeds and the damaged streams surface only when
    // they are read, so each reader below meets them.
    ASSERT_TRUE(ParseFbxDocument(std::make_shared<const fbx_byte_buffer>(File.begin(), File.end()), D,
                                 {nullptr, nullptr}, S, FbxCheckStreamsWhenRead))
        << S.GetErrorString();
    torvex_int32 N = FindFbxChild(D, 0, "N");
    for (torvex_uint32 v = 0; v < 4; ++v) {
      fbx_value const *Value = GetFbxValue(D, N, v);
      ASSERT_GT(GetFbxArrayCount(Value) * (Types[v] == 'd' || Types[v] == 'l' ? 8 : 4), 64u << 20);
      std::string Where = std::string(Case.What) + ", type " + Types[v];
      std::vector<torvex_real64> Reals;
      std::vector<torvex_int64> Int64s;
      std::vector<torvex_int32> Int32s;
      std::vector<torvex_real32> Real32s;
      std::vector<torvex_uint32> Bits;
      // Every reader, whole-array, single-element or piecewise, must throw fbx_damaged_stream for
      // every element type.
      EXPECT_THROW(CopyFbxArrayReal64(D, Value, Reals), fbx_damaged_stream) << Where;
      EXPECT_THROW(CopyFbxArrayInt64(D, Value, Int64s), fbx_damaged_stream) << Where;
      EXPECT_THROW(CopyFbxArrayInt32(D, Value, Int32s), fbx_damaged_stream) << Where;
      EXPECT_THROW(CopyFbxArrayReal32(D, Value, Real32s), fbx_damaged_stream) << Where;
      EXPECT_THROW(CopyFbxArrayBits32(D, Value, Bits), fbx_damaged_stream) << Where;
      EXPECT_THROW(GetFbxArrayReal(D, Value, 0), fbx_damaged_stream) << Where;
      EXPECT_THROW(ForEachFbxArrayReals(D, Value, [](torvex_real64 const *, torvex_uint64) {}), fbx_damaged_stream)
          << Where;
      // After the throw, no destination may have reserved more than 8 MB, far below the claimed
      // size. That includes the document's own D.Unpacked storage.
      EXPECT_LE(Reals.capacity() * 8, MostKept) << Where;
      EXPECT_LE(Int64s.capacity() * 8, MostKept) << Where;
      EXPECT_LE(Int32s.capacity() * 4, MostKept) << Where;
      EXPECT_LE(Real32s.capacity() * 4, MostKept) << Where;
      EXPECT_LE(Bits.capacity() * 4, MostKept) << Where;
      EXPECT_LE(D.Unpacked.capacity(), MostKept) << Where;
      // GetFbxArrayFirstRoom stays at or below one sixteenth of the claimed count.
      EXPECT_LE(GetFbxArrayFirstRoom(Value), GetFbxArrayCount(Value) / 16) << Where;
    }
  }
}
}  // namespace
