/*
 * Converts vertex arrays between member layouts, transforms their spatial members and writes
 * single named channels. ConvertVertexLayouts first tries a byte-copy plan: one run per
 * destination member, or a single memcpy when the layouts coincide. Otherwise it converts each
 * vertex member by member through the object conversion. That conversion uses ConvertPackedNormal
 * as its callback, so real32[3] normals and tangents pack into and out of a 10:10:10 uint32, and
 * it synthesises a QTangent from the tangent frame when the destination asks for one.
 * TransformVertices round-trips each vertex through a fixed float layout. PairVertexMembers
 * computes the member pairing once, and ConvertPairedVertex reuses it for each vertex.
 */
#include "torvex_vertex_data.h"

#include <cmath>
#include <cstring>

#include "torvex_data_model.h"
#include "torvex_log.h"
#include "torvex_math.h"
#include "torvex_math_decompose.h"
#include "torvex_object_conversion.h"
#include "torvex_string.h"

namespace {

// One real32 member of Width floats; name matching in the conversion decides which vertex member
// feeds it.
#define TORVEX_REAL32_MEMBER(Name, Width) {Real32Member, Name, nullptr, Width, {0, 0, 0}, 0}
torvex_data_type_definition const EndOfLayout = {EndMember, nullptr, nullptr, 0, {0, 0, 0}, 0};

// The working layout of TransformVertices.
struct transform_working_vertex {
  // Fifteen floats in the same order as TransformWorkingLayout, which ConvertSingleObject uses to
  // fill and read this struct. The two must change together.
  torvex_real32 Position[3];
  torvex_real32 Directions[4][3];  // Normal, Tangent, Binormal, TangentBinormalCross
};
// Member order and widths must match transform_working_vertex field by field.
torvex_data_type_definition const TransformWorkingLayout[] = {
    TORVEX_REAL32_MEMBER("Position", 3), TORVEX_REAL32_MEMBER("Normal", 3),
    TORVEX_REAL32_MEMBER("Tangent", 3), TORVEX_REAL32_MEMBER("Binormal", 3),
    TORVEX_REAL32_MEMBER("TangentBinormalCross", 3), EndOfLayout};

// Frame layouts of QTangent synthesis: T, B and the normal.
torvex_data_type_definition const FrameLayoutWithNormal[] = {
    TORVEX_REAL32_MEMBER("Tangent", 3), TORVEX_REAL32_MEMBER("Binormal", 3), TORVEX_REAL32_MEMBER("Normal", 3),
    EndOfLayout};
// Used when the source has no Normal; the cross product member fills the third frame row instead.
torvex_data_type_definition const FrameLayoutWithoutNormal[] = {
    TORVEX_REAL32_MEMBER("Tangent", 3), TORVEX_REAL32_MEMBER("Binormal", 3),
    TORVEX_REAL32_MEMBER("TangentBinormalCross", 3), EndOfLayout};
// Four floats read from the local Q array when the synthesised quaternion is written into the
// destination.
torvex_data_type_definition const QTangentLayout[] = {TORVEX_REAL32_MEMBER("QTangent", 4), EndOfLayout};

// Every conversion in this file installs ConvertPackedNormal, so packed and float normals
// interconvert wherever a layout pairs them.
object_conversion_state VertexConversionState(bool ClearUnmatched) {
  object_conversion_state State = {};
  State.ClearUnmatched = ClearUnmatched ? 1 : 0;
  State.MemberCallback = ConvertPackedNormal;
  return State;
}

// Counts records up to the EndMember terminator; a null type counts as 0.
torvex_int32 CountMembers(torvex_data_type_definition const *Type) {
  torvex_int32 Count = 0;
  for (; Type && Type->Type != EndMember; ++Type) ++Count;
  return Count;
}

// Goes through FindVertexMember, so the name match is the same case-insensitive one used
// everywhere here.
bool HasMember(torvex_data_type_definition const *Type, char const *Name) {
  torvex_int32 Offset;
  return FindVertexMember(Type, Name, &Offset) != nullptr;
}

bool NeedsQTangentSynthesis(torvex_data_type_definition const *SourceType,
                            torvex_data_type_definition const *DestType) {
  // Synthesis requires that the destination wants a QTangent the source lacks, and that the source
  // has Tangent, Binormal and a third axis (Normal or TangentBinormalCross).
  return HasMember(DestType, "QTangent") && !HasMember(SourceType, "QTangent") &&
         (HasMember(SourceType, "Normal") || HasMember(SourceType, "TangentBinormalCross")) &&
         HasMember(SourceType, "Tangent") && HasMember(SourceType, "Binormal");
}

// A byte run of the fast copy: one per destination member.
struct copy_run {
  torvex_int32 SourceOffset;
  torvex_int32 CopySize;         // 0 when the member has no source counterpart
  torvex_int32 DestinationSize;
};
// Destination layouts with more members than this fall back to the per-member conversion.
enum : torvex_int32 { MaxCopyRuns = 32 };

struct copy_plan {
  torvex_int32 RunCount;
  copy_run Runs[MaxCopyRuns];
  // True only when every destination member sits at the same offset and size as its source and
  // both totals match, so one memcpy per array suffices.
  bool Identical;
};

// A range test over the member_type enumeration, so it depends on the order of those enumerators.
bool IsFastCopyKind(member_type Kind) { return Kind >= StringMember && Kind <= Real16Member; }

// False when the layouts need the member-by-member conversion.
bool MakeCopyPlan(torvex_data_type_definition const *SourceType, torvex_data_type_definition const *DestType,
                  copy_plan *Plan) {
  // QTangent synthesis needs the slow path, so the fast plan is refused outright.
  if (CountMembers(DestType) > MaxCopyRuns || NeedsQTangentSynthesis(SourceType, DestType)) return false;
  Plan->RunCount = 0;
  // Starts from the total sizes and is cleared by any moved, resized or missing member below.
  // Example: source Position(12 bytes), Normal(12) and destination Normal, Position differ at
  // Normal's offset (12 against 0), so the copy goes by runs.
  Plan->Identical = GetTotalObjectSize(SourceType) == GetTotalObjectSize(DestType);
  torvex_int32 DestinationOffset = 0;
  for (torvex_data_type_definition const *Member = DestType; Member->Type != EndMember; ++Member) {
    // Any destination member of another kind needs real conversion, and so does a same-named
    // source member of a different kind (below), such as a packed normal.
    if (!IsFastCopyKind(Member->Type)) return false;
    copy_run &Run = Plan->Runs[Plan->RunCount++];
    Run.DestinationSize = GetMemberTypeSize(Member);
    torvex_int32 SourceOffset;
    torvex_data_type_definition const *Source = FindVertexMember(SourceType, Member->Name, &SourceOffset);
    if (Source && Source->Type != Member->Type) return false;
    if (Source) {
      torvex_int32 const SourceSize = GetMemberTypeSize(Source);
      Run.SourceOffset = SourceOffset;
      // When the sizes differ, only the common prefix is copied; the rest of the destination
      // member stays zero from CopyByRuns' memset.
      Run.CopySize = SourceSize < Run.DestinationSize ? SourceSize : Run.DestinationSize;
      if (SourceOffset != DestinationOffset || SourceSize != Run.DestinationSize) Plan->Identical = false;
    } else {
      Run.SourceOffset = 0;
      Run.CopySize = 0;
      Plan->Identical = false;
    }
    DestinationOffset += Run.DestinationSize;
  }
  return true;
}

void CopyByRuns(copy_plan const &Plan, torvex_int32 VertexCount, char const *Source, torvex_int64 SourceSize,
                char *Destination, torvex_int64 DestinationSize) {
  // Clears the whole destination first, so members without a source and tails of shortened members
  // read as zero.
  std::memset(Destination, 0, (size_t)(VertexCount * DestinationSize));
  for (torvex_int32 Vertex = 0; Vertex < VertexCount; ++Vertex) {
    char const *From = Source + Vertex * SourceSize;
    char *To = Destination + Vertex * DestinationSize;
    for (torvex_int32 RunIndex = 0; RunIndex < Plan.RunCount; ++RunIndex) {
      copy_run const &Run = Plan.Runs[RunIndex];
      // Runs follow destination order; To advances by the full destination size even for runs that
      // copy nothing.
      if (Run.CopySize > 0) std::memcpy(To, From + Run.SourceOffset, (size_t)Run.CopySize);
      To += Run.DestinationSize;
    }
  }
}

// The quantisation step of a QTangent member's kind: the smallest |w| whose
// sign survives storage.
torvex_real32 QTangentStep(member_type Kind) {
  // An int8 component is stored in steps of 1/127, so any smaller |w| would round to zero and lose
  // its sign; the other cases follow the same rule.
  if (Kind == BinormalInt8Member) return 1.0f / 127.0f;
  if (Kind == BinormalInt16Member) return 1.0f / 32767.0f;
  return 1e-5f;
}

// The orthonormalised frame as a rotation; returns the handedness s.
torvex_real32 FrameToQuaternion(torvex_real32 *T, torvex_real32 *B, torvex_real32 *N, torvex_real32 *Q) {
  // N is normalised before the basis is orthonormalised, and the handedness is then measured on
  // the adjusted vectors.
  NormalizeOrZero3(N);
  OrthonormalizeTangentBasis(T, B, N);
  torvex_real32 Cross[3];
  Cross3(Cross, B, N);
  // s is the sign of T·(B×N): -1 for a left-handed frame.
  torvex_real32 const Handedness = Dot3(T, Cross) < 0.0f ? -1.0f : 1.0f;
  // Read row by row, the columns are T, B and s·N. Scaling N by s makes the determinant s·T·(B×N)
  // non-negative, so the matrix is a rotation.
  torvex_real32 const M[9] = {T[0], B[0], Handedness * N[0], T[1], B[1], Handedness * N[1],
                              T[2], B[2], Handedness * N[2]};
  MatrixToQuaternion(Q, M);
  // A non-finite w becomes a zero that keeps its sign bit, so StoreHandednessInW can still read
  // the sign.
  if (!std::isfinite(Q[3])) Q[3] = std::copysign(0.0f, Q[3]);
  return Handedness;
}

// Normalises Q and makes the sign of w carry the handedness with |w| of at
// least Step.
void StoreHandednessInW(torvex_real32 *Q, torvex_real32 Handedness, torvex_real32 Step) {
  torvex_real32 const Length = SquareRoot(Q[0] * Q[0] + Q[1] * Q[1] + Q[2] * Q[2] + Q[3] * Q[3]);
  // The negated test also catches a NaN length; both fall back to the identity quaternion.
  if (!(Length > 1e-5f)) {
    Q[0] = Q[1] = Q[2] = 0.0f;
    Q[3] = 1.0f;
    return;
  }
  for (torvex_int32 Index = 0; Index < 4; ++Index) Q[Index] /= Length;
  bool const Negative = std::signbit(Q[3]);
  // q and -q are the same rotation, so negating all four components below changes only the sign of
  // w, which is made to match the handedness.
  bool const Flip = Negative != (Handedness < 0.0f);
  // When w will end up negative and is smaller than one step, it is raised to Step and xyz are
  // shrunk to compensate. Example for int8: w = +0.003 with s = -1 becomes 1/127 ≈ 0.00787, then
  // -0.00787 after the flip, which stores as -1.
  if ((Negative || Flip) && AbsoluteValue(Q[3]) < Step) {
    Q[3] = std::copysign(Step, Q[3]);
    torvex_real32 const Shrink = SquareRoot(1.0f - Step * Step);
    for (torvex_int32 Index = 0; Index < 3; ++Index) Q[Index] *= Shrink;
  }
  if (Flip)
    for (torvex_int32 Index = 0; Index < 4; ++Index) Q[Index] = -Q[Index];
}

void SynthesizeQTangent(torvex_data_type_definition const *SourceType, void const *Source,
                        torvex_data_type_definition const *DestType, void *Destination) {
  // Frame[2] receives either Normal or TangentBinormalCross, whichever layout is chosen here.
  torvex_data_type_definition const *FrameLayout =
      HasMember(SourceType, "Normal") ? FrameLayoutWithNormal : FrameLayoutWithoutNormal;
  torvex_real32 Frame[3][3];
  object_conversion_state State = VertexConversionState(true);
  // Converts the source's frame members into floats; packed normals are unpacked by the callback.
  ConvertSingleObject(&State, SourceType, Source, FrameLayout, Frame);
  torvex_real32 Q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  torvex_real32 Handedness = 1.0f;
  // If any frame row is shorter than 1e-5, the identity quaternion with handedness +1 is kept.
  if (VectorLength3(Frame[0]) > 1e-5f && VectorLength3(Frame[1]) > 1e-5f && VectorLength3(Frame[2]) > 1e-5f)
    Handedness = FrameToQuaternion(Frame[0], Frame[1], Frame[2], Q);
  torvex_int32 Offset;
  // The lookup cannot fail here, because this runs only when NeedsQTangentSynthesis found QTangent
  // in DestType.
  StoreHandednessInW(Q, Handedness, QTangentStep(FindVertexMember(DestType, "QTangent", &Offset)->Type));
  // The second pass writes only QTangent and leaves the members converted earlier untouched.
  State.ClearUnmatched = 0;
  ConvertSingleObject(&State, QTangentLayout, Q, DestType, Destination);
}

// Writes three floats into the member Prefix + Channel by name.
void SetVertexChannel(torvex_data_type_definition const *VertexType, void *Vertex, char const *Prefix,
                      torvex_int32 Channel, torvex_real32 const *Values) {
  char Name[64];
  // For example, Prefix "TextureCoordinates" and Channel 1 give the member name
  // "TextureCoordinates1".
  FormatString(sizeof(Name), Name, "%s%d", Prefix, Channel);
  torvex_data_type_definition const Source[] = {TORVEX_REAL32_MEMBER(Name, 3), EndOfLayout};
  // ClearUnmatched off, so every other member of the vertex keeps its value.
  object_conversion_state State = VertexConversionState(false);
  ConvertSingleObject(&State, Source, Values, VertexType, Vertex);
}

// Values are read and written one by one: a member inside a packed vertex
// need not be aligned.
template <class T> torvex_int64 ReadWeight(void const *Values, torvex_int32 Index) {
  T Value;
  // Widened to 64 bits, so sums and differences over the weights cannot overflow the element type.
  std::memcpy(&Value, (char const *)Values + sizeof(T) * (size_t)Index, sizeof(T));
  return Value;
}
template <class T> void AddToWeight(void *Values, torvex_int32 Index, torvex_int32 Step) {
  // Narrowed back to T; the callers' bounds checks keep the result within 0 to FullScale.
  T const Value = (T)(ReadWeight<T>(Values, Index) + Step);
  std::memcpy((char *)Values + sizeof(T) * (size_t)Index, &Value, sizeof(T));
}

template <class T> void FixUpIntegerWeights(torvex_int32 Count, void *Values, torvex_int32 FullScale) {
  // Difference is FullScale minus the current sum.
  torvex_int64 Difference = FullScale;
  for (torvex_int32 Index = 0; Index < Count; ++Index) Difference -= ReadWeight<T>(Values, Index);
  // A shortfall is spread one unit at a time, round-robin from the first weight, skipping weights
  // already at FullScale. Example: uint8 {85, 85, 84} has Difference 1, so the first weight
  // becomes 86.
  while (Difference > 0)
    for (torvex_int32 Index = 0; Index < Count && Difference > 0; ++Index)
      if (ReadWeight<T>(Values, Index) < FullScale) AddToWeight<T>(Values, Index, 1), --Difference;
  // An excess is removed from the last weight backwards, skipping zeros. Example: {128, 128, 0}
  // has Difference -1; index 2 is skipped and index 1 becomes 127.
  while (Difference < 0)
    for (torvex_int32 Index = Count - 1; Index >= 0 && Difference < 0; --Index)
      if (ReadWeight<T>(Values, Index) > 0) AddToWeight<T>(Values, Index, -1), ++Difference;
}

// Matrix is read row-major: row Row is the three floats at Matrix + 3 * Row.
torvex_real32 RowLength(torvex_real32 const *Matrix, torvex_int32 Row) { return VectorLength3(Matrix + 3 * Row); }

// The mean row length of Linear; warns when the rows differ by more than 0.1%.
torvex_real32 UniformScaleOf(torvex_real32 const *Linear) {
  torvex_real32 const Scale = (RowLength(Linear, 0) + RowLength(Linear, 1) + RowLength(Linear, 2)) / 3.0f;
  for (torvex_int32 Row = 0; Row < 3; ++Row)
    if (Scale > 0.0f && AbsoluteValue(1.0f - RowLength(Linear, Row) / Scale) > 0.001f) {
      TorvexLog(WarningLog, VertexDataLogOrigin, "It appears that the scale in TransformVertices is non-uniform\n");
      break;
    }
  return Scale;
}

void TransformWorkingVertex(transform_working_vertex *Vertex, torvex_real32 const *Affine3,
                            torvex_real32 const *Linear, torvex_real32 const *InverseLinear, bool Renormalize,
                            bool TreatAsDeltas, torvex_real32 DeltaScale) {
  // Positions use Linear. Deltas get no translation because they are differences between
  // positions.
  VectorTransform3x3InPlace(Vertex->Position, Linear);
  if (!TreatAsDeltas)
    for (torvex_int32 Axis = 0; Axis < 3; ++Axis) Vertex->Position[Axis] += Affine3[Axis];
  for (torvex_real32 *Direction : Vertex->Directions) {
    // A copy of the input is needed because Direction is overwritten axis by axis below.
    torvex_real32 const V[3] = {Direction[0], Direction[1], Direction[2]};
    for (torvex_int32 Axis = 0; Axis < 3; ++Axis)
      Direction[Axis] = InverseLinear[Axis] * V[0] + InverseLinear[3 + Axis] * V[1] + InverseLinear[6 + Axis] * V[2];
    // Delta directions are also multiplied by the mean row length of Linear, computed once per
    // call.
    if (TreatAsDeltas) VectorScale3(Direction, DeltaScale);
    if (Renormalize) NormalizeOrZero3(Direction);
  }
}

}  // namespace

torvex_uint32 PackNormal101010(torvex_real32 const *Vector) {
  torvex_uint32 Packed = 0;
  for (torvex_int32 Axis = 0; Axis < 3; ++Axis) {
    torvex_real32 Value = Vector[Axis];
    // NaN is the only value unequal to itself; it packs as 0.
    if (Value != Value) Value = 0.0f;
    // Clamped so the code below stays within 0 to 1023.
    Value = Value < -1.0f ? -1.0f : (Value > 1.0f ? 1.0f : Value);
    // Codes 511 and 512 meet at exactly 0, where a component of an axis-
    // aligned normal lies, give or take a rounding error of either sign:
    // such values take 0's code, so that one direction is stored as one
    // code whatever the sign of its rounding errors.
    if (Value > -PackedNormalZeroTolerance && Value < PackedNormalZeroTolerance) Value = 0.0f;
    // The nearest code, so that a value unpacked from a code packs back to
    // that code (truncation lost a step on a twelfth of them).
    Packed |= (torvex_uint32)((Value * 0.5f + 0.5f) * 1023.0f + 0.5f) << (10 * Axis);
  }
  return Packed;
}

void UnpackNormal101010(torvex_uint32 Packed, torvex_real32 *Vector) {
  for (torvex_int32 Axis = 0; Axis < 3; ++Axis)
    Vector[Axis] = (torvex_real32)((Packed >> (10 * Axis)) & 0x3FFu) / 1023.0f * 2.0f - 1.0f;
}

bool ConvertPackedNormal(torvex_data_type_definition const *SourceMember, void const *SourceData,
                         torvex_data_type_definition const *DestinationMember, void *DestinationData) {
  // Packing takes a real32[3] source into a single uint32; unpacking is the reverse. Any other
  // pairing returns false so that the default member conversion handles it.
  bool const Packs = SourceMember->Type == Real32Member && SourceMember->ArrayWidth == 3 &&
                     DestinationMember->Type == UInt32Member && GetMemberArrayWidth(DestinationMember) == 1;
  bool const Unpacks = SourceMember->Type == UInt32Member && GetMemberArrayWidth(SourceMember) == 1 &&
                       DestinationMember->Type == Real32Member && DestinationMember->ArrayWidth == 3;
  if (!Packs && !Unpacks) return false;
  // Only the source name is tested, so on unpacking, the packed member's own name must contain
  // normal or tangent; Binormal and TangentBinormalCross qualify as well.
  if (!FindLowercaseSubstring(SourceMember->Name, "normal") && !FindLowercaseSubstring(SourceMember->Name, "tangent"))
    return false;
  if (Packs) {
    torvex_real32 Vector[3];
    // Copied through memcpy because members inside a packed vertex need not be aligned.
    std::memcpy(Vector, SourceData, sizeof(Vector));
    torvex_uint32 const Packed = PackNormal101010(Vector);
    std::memcpy(DestinationData, &Packed, sizeof(Packed));
  } else {
    torvex_uint32 Packed;
    std::memcpy(&Packed, SourceData, sizeof(Packed));
    torvex_real32 Vector[3];
    UnpackNormal101010(Packed, Vector);
    std::memcpy(DestinationData, Vector, sizeof(Vector));
  }
  return true;
}

torvex_data_type_definition const *FindVertexMember(torvex_data_type_definition const *Type, char const *Name,
                                                    torvex_int32 *Offset) {
  *Offset = 0;
  // Names match case-insensitively and the first match wins; Offset accumulates the sizes of the
  // members before it.
  for (; Type && Type->Type != EndMember; ++Type) {
    if (StringsAreEqualLowercase(Type->Name, Name)) return Type;
    *Offset += GetMemberTypeSize(Type);
  }
  *Offset = 0;
  return nullptr;
}

bool IsSpatialVertexMember(char const *Name) {
  static char const *const SpatialNames[] = {"Position", "Normal",      "Tangent",    "Binormal",
                                             "TangentBinormalCross", "BoneIndices", "BoneWeights"};
  if (!Name) return false;
  // Unlike FindVertexMember, this comparison is exact and case-sensitive.
  for (char const *Spatial : SpatialNames)
    if (std::strcmp(Name, Spatial) == 0) return true;
  return false;
}

torvex_int32 GetVertexBoneCount(torvex_data_type_definition const *VertexType) {
  torvex_int32 Offset;
  torvex_data_type_definition const *Member = FindVertexMember(VertexType, "BoneWeights", &Offset);
  // BoneWeights take precedence; without either member, the vertex is unskinned and the count is
  // 0.
  if (!Member) Member = FindVertexMember(VertexType, "BoneIndices", &Offset);
  return Member ? GetMemberArrayWidth(Member) : 0;
}

torvex_int32 PairVertexMembers(torvex_data_type_definition const *SourceType,
                               torvex_data_type_definition const *DestType, vertex_member_pair *Pairs) {
  torvex_int32 Count = 0;
  torvex_int32 DestinationOffset = 0;
  for (; DestType && DestType->Type != EndMember; ++DestType) {
    vertex_member_pair &Pair = Pairs[Count++];
    Pair.Destination = DestType;
    // A destination member without a source gets a null Source and SourceOffset 0.
    Pair.Source = FindVertexMember(SourceType, DestType->Name, &Pair.SourceOffset);
    Pair.DestinationOffset = DestinationOffset;
    Pair.DestinationSize = GetMemberTypeSize(DestType);
    // Same plain kinds are copied by ConvertMember as bytes, and the packed
    // normal callback only acts between different kinds.
    bool const Plain = Pair.Source && Pair.Source->Type == DestType->Type && IsFastCopyKind(DestType->Type) &&
                       DestType->Type != TransformMember;
    torvex_int32 const SourceSize = Pair.Source ? GetMemberTypeSize(Pair.Source) : 0;
    // -1 marks a pair that needs ConvertMember; otherwise this is the size of the common prefix of
    // the two members.
    Pair.ByteCopySize = Plain ? (SourceSize < Pair.DestinationSize ? SourceSize : Pair.DestinationSize) : -1;
    DestinationOffset += Pair.DestinationSize;
  }
  return Count;
}

void ConvertPairedVertex(vertex_member_pair const *Pairs, torvex_int32 PairCount, bool ClearUnmatched,
                         void const *Source, void *Destination) {
  // One state serves all pairs of the vertex; ClearUnmatched decides whether unfilled destination
  // bytes are zeroed.
  object_conversion_state State = VertexConversionState(ClearUnmatched);
  for (torvex_int32 Index = 0; Index < PairCount; ++Index) {
    vertex_member_pair const &Pair = Pairs[Index];
    char *To = (char *)Destination + Pair.DestinationOffset;
    char const *From = (char const *)Source + Pair.SourceOffset;
    // Only pairs with a source reach this; an inline destination without one falls through to the
    // clearing below.
    if (Pair.Source && (Pair.Source->Type == InlineMember || Pair.Destination->Type == InlineMember)) {
      // Inline objects go through the object conversion's own element walk.
      torvex_data_type_definition const SourceType[] = {*Pair.Source, EndOfLayout};
      torvex_data_type_definition const DestType[] = {*Pair.Destination, EndOfLayout};
      ConvertSingleObject(&State, SourceType, From, DestType, To);
      continue;
    }
    if (Pair.ByteCopySize >= 0) {
      // Zeroes the tail of a destination longer than its source; without ClearUnmatched, the tail
      // keeps what it held.
      if (ClearUnmatched && Pair.ByteCopySize < Pair.DestinationSize)
        std::memset(To + Pair.ByteCopySize, 0, (size_t)(Pair.DestinationSize - Pair.ByteCopySize));
      std::memcpy(To, From, (size_t)Pair.ByteCopySize);
      continue;
    }
    // Clearing comes first, so whatever ConvertMember leaves unwritten reads as empty, and an
    // unmatched member ends up empty.
    if (ClearUnmatched) MakeEmptyDataTypeMember(Pair.Destination, To);
    if (Pair.Source) ConvertMember(&State, Pair.Source, From, Pair.Destination, To);
  }
}

void ConvertVertexLayouts(torvex_int32 VertexCount, torvex_data_type_definition const *SourceType,
                          void const *SourceVertices, torvex_data_type_definition const *DestType,
                          void *DestVertices) {
  torvex_int64 const SourceSize = GetTotalObjectSize(SourceType);
  torvex_int64 const DestinationSize = GetTotalObjectSize(DestType);
  // A non-positive count or an empty destination layout writes nothing, not even zeros.
  if (VertexCount <= 0 || DestinationSize == 0) return;
  copy_plan Plan;
  if (MakeCopyPlan(SourceType, DestType, &Plan)) {
    // The layouts are identical, so the whole array is one contiguous block in both.
    if (Plan.Identical)
      std::memcpy(DestVertices, SourceVertices, (size_t)(VertexCount * DestinationSize));
    else
      CopyByRuns(Plan, VertexCount, (char const *)SourceVertices, SourceSize, (char *)DestVertices, DestinationSize);
    return;
  }
  // Reached whenever MakeCopyPlan refused, which always happens when synthesis is needed, so
  // synthesis lives only on this path.
  bool const QTangent = NeedsQTangentSynthesis(SourceType, DestType);
  object_conversion_state State = VertexConversionState(true);
  for (torvex_int32 Vertex = 0; Vertex < VertexCount; ++Vertex) {
    char const *Source = (char const *)SourceVertices + Vertex * SourceSize;
    char *Destination = (char *)DestVertices + Vertex * DestinationSize;
    ConvertSingleObject(&State, SourceType, Source, DestType, Destination);
    // Runs after the full conversion, which cleared the destination's QTangent, and overwrites
    // just that member.
    if (QTangent) SynthesizeQTangent(SourceType, Source, DestType, Destination);
  }
}

void CopyVertex(torvex_data_type_definition const *SourceType, void const *SourceVertices, torvex_int32 Index,
                torvex_data_type_definition const *DestType, void *DestVertex) {
  object_conversion_state State = VertexConversionState(true);
  // Index is widened before the multiply, so large arrays are not limited by 32-bit byte offsets.
  char const *Source = (char const *)SourceVertices + (torvex_int64)Index * GetTotalObjectSize(SourceType);
  ConvertSingleObject(&State, SourceType, Source, DestType, DestVertex);
}

void TransformVertices(torvex_int32 VertexCount, torvex_data_type_definition const *VertexType, void *Vertices,
                       torvex_real32 const *Affine3, torvex_real32 const *Linear3x3,
                       torvex_real32 const *InverseLinear3x3, torvex_uint8 Renormalize, torvex_uint8 TreatAsDeltas) {
  // The scale is computed, and any warning about it is given, once per call rather than per
  // vertex.
  torvex_real32 const DeltaScale = TreatAsDeltas ? UniformScaleOf(Linear3x3) : 1.0f;
  if (Renormalize && TreatAsDeltas)
    TorvexLog(WarningLog, VertexDataLogOrigin, "Really unlikely that you want to renormalize morph deltas.\n");
  torvex_int64 const VertexSize = GetTotalObjectSize(VertexType);
  // Working members the vertex lacks are zeroed on the way in, and the way out does not clear
  // anything. Only members the vertex has are written back, so a missing Position gets translated
  // but never stored.
  object_conversion_state ToWorking = VertexConversionState(true);
  object_conversion_state FromWorking = VertexConversionState(false);
  for (torvex_int32 Index = 0; Index < VertexCount; ++Index) {
    char *Vertex = (char *)Vertices + Index * VertexSize;
    transform_working_vertex Working;
    // Packed normals and tangents are unpacked into floats here and repacked on the way back by
    // the callback.
    ConvertSingleObject(&ToWorking, VertexType, Vertex, TransformWorkingLayout, &Working);
    TransformWorkingVertex(&Working, Affine3, Linear3x3, InverseLinear3x3, Renormalize != 0, TreatAsDeltas != 0,
                           DeltaScale);
    ConvertSingleObject(&FromWorking, TransformWorkingLayout, &Working, VertexType, Vertex);
  }
}

void EnsureExactOneNorm(torvex_data_type_definition const *Member, void *Values) {
  // Width 0 stands for one value, as everywhere in the member-type system.
  torvex_int32 const Count = GetMemberArrayWidth(Member);
  switch (Member->Type) {
    case Real32Member:
    case Real16Member: return;
    // Each integer kind is forced to sum exactly to its full-scale value: 127, 255, 32767 or
    // 65535.
    case BinormalInt8Member: FixUpIntegerWeights<torvex_int8>(Count, Values, 127); return;
    case NormalUInt8Member: FixUpIntegerWeights<torvex_uint8>(Count, Values, 255); return;
    case BinormalInt16Member: FixUpIntegerWeights<torvex_int16>(Count, Values, 32767); return;
    case NormalUInt16Member: FixUpIntegerWeights<torvex_uint16>(Count, Values, 65535); return;
    default:
      TorvexLog(ErrorLog, MeshLogOrigin, "EnsureExactOneNorm called on unsupported type %d\n", (torvex_int32)Member->Type);
      return;
  }
}

void SetVertexDiffuseColor(torvex_data_type_definition const *VertexType, void *Vertex, torvex_int32 Channel,
                           torvex_real32 const *Colour) {
  // Writes three floats into the member named DiffuseColor followed by the channel number.
  SetVertexChannel(VertexType, Vertex, "DiffuseColor", Channel, Colour);
}

void SetVertexTextureCoordinates(torvex_data_type_definition const *VertexType, void *Vertex,
                                 torvex_int32 Channel, torvex_real32 const *Coordinates) {
  // Writes three floats into the member named TextureCoordinates followed by the channel number.
  SetVertexChannel(VertexType, Vertex, "TextureCoordinates", Channel, Coordinates);
}

void CopyMeshVertices(torvex_mesh const *Mesh, torvex_int32 MorphTargetIndex,
                      torvex_data_type_definition const *DestType, void *DestVertices) {
  // An out-of-range morph target index logs both the parameter check and the missing-vertex error,
  // then writes nothing.
  if (MorphTargetIndex < 0 || MorphTargetIndex >= Mesh->MorphTargetCount) {
    LogParameterCheck(MeshLogOrigin);
    TorvexLog(ErrorLog, MeshLogOrigin, "Mesh \"%s\" has no vertices.", Mesh->Name);
    return;
  }
  torvex_vertex_data const *Data = Mesh->MorphTargets[MorphTargetIndex].VertexData;
  // A missing vertex data block, an empty count or null items leave DestVertices untouched.
  if (!Data || Data->Vertices.Count <= 0 || !Data->Vertices.Items) {
    TorvexLog(ErrorLog, MeshLogOrigin, "Mesh \"%s\" has no vertices.", Mesh->Name);
    return;
  }
  // The morph target's vertices go through the same fast-or-converted path as any layout
  // conversion.
  ConvertVertexLayouts(Data->Vertices.Count, Data->Vertices.Type, Data->Vertices.Items, DestType, DestVertices);
}
