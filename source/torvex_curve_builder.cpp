/*
 * Builds torvex_curve2 curves from a curve_builder, which records a format, degree, dimension,
 * knot count and either knot and control arrays or a source curve to copy. PlanCurve lays out one
 * block: an optional curve head, then the data and arrays that the format table's AggrCurveData
 * plans. GetPlannedSize runs that plan only to measure it, and LayOutCurve runs the same plan over
 * caller memory and fills the result through FillCurve, so measured and laid-out sizes agree.
 * EndCurve allocates a block of the measured size and lays the curve out in it. The predicates at
 * the end classify a finished curve by its header format and, for the DaK32fC32f format, by its
 * knot and control counts.
 */
#include "torvex_curve_builder.h"

#include "torvex_aggr_allocation.h"
#include "torvex_curve_formats.h"
#include "torvex_log.h"
#include "torvex_memory.h"

namespace {

// The knot of a builder that has controls but no knots.
torvex_real32 const SingleKnotZero[1] = {0.0f};

// Logs at error level under the curve origin, tagged with the calling file and line.
#define CURVE_ERROR(...) Log(ErrorLog, CurveLogOrigin, __FILE__, __LINE__, __VA_ARGS__)

// Only builders made by BeginCurve have Owned set; a builder set up by InitializeCurveBuilder in
// caller memory is never freed here. Null is ignored.
void FreeOwnedBuilder(curve_builder *Builder) {
  if (Builder && Builder->Owned) TorvexDeallocate(Builder);
}

// The plan of the curve: the torvex_curve2 when WithCurveHead, then the
// format's data and arrays. The addresses go to *Head and *Data.
void PlanCurve(aggr_allocation *Plan, curve_builder const *Builder, bool WithCurveHead, torvex_curve2 **Head,
               void **Data) {
  // Every plan starts the same way: 4-byte alignment and zero fill. When included, the head comes
  // first, so it sits at the start of the block.
  BeginAggrAlloc(Plan);
  SetAggrAllocAlignment(Plan, 4);
  SetAggrAllocZeroFill(Plan, true);
  if (WithCurveHead) AggrAllocPtr(Plan, *Head);
  CurveFormatTable[Builder->FormatIndex].AggrCurveData(Plan, Builder, Data);
}

// Returns 0 for a null builder, an invalid format, a refused plan or an oversized total, so 0
// doubles as the failure value that EndCurve tests.
torvex_int32 GetPlannedSize(curve_builder const *Builder, bool WithCurveHead) {
  if (!Builder) return 0;
  if (Builder->FormatIndex < 0) {
    CURVE_ERROR("Invalid format specified for a torvex_curve2 - returning size of 0");
    return 0;
  }
  aggr_allocation Plan;
  torvex_curve2 *Head = nullptr;
  void *Data = nullptr;
  PlanCurve(&Plan, Builder, WithCurveHead, &Head, &Data);
  // Rounded up to 4, the total must stay within 2^31 - 1.
  if (Plan.Refused || Plan.TotalSize > 0x7FFFFFFC) {
    LogParameterCheck(CurveLogOrigin);
    return 0;
  }
  // Rounds up to a multiple of 4, e.g. a total of 10 reports 12.
  return (torvex_int32)((Plan.TotalSize + 3) & ~(torvex_uint64)3);
}

// The checks of the builder's arrays before anything is laid out.
bool CheckCurveArrays(curve_builder const *Builder) {
  // A source curve supplies all the data, so the array checks below do not apply.
  if (Builder->SourceCurve) return true;
  // Controls without knots pass only with a knot count of 1 or for a degree-0 DaKeyframes32f
  // builder.
  if (Builder->Controls && !Builder->Knots) {
    bool Keyframes = Builder->FormatIndex == DaKeyframes32fFormat && Builder->Degree == 0;
    if (Builder->KnotCount != 1 && !Keyframes) {
      CURVE_ERROR("Unknown curve type - returning NULL");
      return false;
    }
  }
  // A knot count with no controls leaves nothing to fill the curve from.
  if (!Builder->Controls && Builder->KnotCount != 0) {
    CURVE_ERROR("Need either a source curve to copy, or both knot and control arrays - returning NULL");
    return false;
  }
  return true;
}

// Header, samples, then the values: copied from the source or encoded.
void FillCurve(curve_builder *Builder, torvex_curve2 *Curve, void *Data) {
  Curve->CurveData.Type = Builder->FormatType;
  Curve->CurveData.Object = Data;
  torvex_curve_data_header *Header = (torvex_curve_data_header *)Data;
  Header->Degree = (torvex_uint8)Builder->Degree;
  Header->Format = (torvex_uint8)Builder->FormatIndex;
  // Samples are recorded only when a sample count was set (it starts at -1) and input samples were
  // given.
  if (Builder->SampleCount != -1 && Builder->InputSamples)
    NoteSourceSamples(Curve, Builder->SampleCount, Builder->SampleDimension, Builder->InputSamples);
  if (Builder->SourceCurve) {
    CopyCurveData(Curve, Builder->SourceCurve);
    return;
  }
  // Writes into the builder: a knot-less builder that passed the checks gets the single zero knot,
  // except in the keyframes format, which keeps null knots.
  if (!Builder->Knots && Builder->FormatIndex != DaKeyframes32fFormat) Builder->Knots = SingleKnotZero;
  SetAllKnotValues(Curve, Builder->KnotCount, Builder->Dimension, Builder->Knots, Builder->Controls);
}

torvex_curve2 *LayOutCurve(curve_builder *Builder, torvex_curve2 *Curve, void *Memory, bool WithCurveHead) {
  if (Builder->FormatIndex < 0) {
    CURVE_ERROR("Invalid format specified for a torvex_curve2 - returning NULL");
    return nullptr;
  }
  // Without a head in the block the caller must supply Curve; with one, Curve is replaced by the
  // planned head.
  if (!Memory || (!WithCurveHead && !Curve)) {
    CURVE_ERROR("Out of memory or invalid address for curve - returning NULL");
    return nullptr;
  }
  if (!CheckCurveArrays(Builder)) return nullptr;
  aggr_allocation Plan;
  torvex_curve2 *Head = nullptr;
  void *Data = nullptr;
  PlanCurve(&Plan, Builder, WithCurveHead, &Head, &Data);
  // Refused when the plan does not fit; zero fill leaves every field not set below at zero.
  if (!EndAggrAllocInPlace(&Plan, Memory)) {  // refused for size
    CURVE_ERROR("Out of memory or invalid address for curve - returning NULL");
    return nullptr;
  }
  if (WithCurveHead) Curve = Head;
  FillCurve(Builder, Curve, Data);
  return Curve;
}

}  // namespace

// Tries pointer identity first, then a structural CompareDataTypes match; a null definition
// matches only by pointer. Returns -1 when nothing matches.
torvex_int32 GetCurveFormatIndex(torvex_data_type_definition const *TypeDefinition) {
  for (torvex_int32 i = 0; i < CurveFormatCount; ++i)
    if (CurveFormatTable[i].TypeDefinition == TypeDefinition) return i;
  if (!TypeDefinition) return -1;
  for (torvex_int32 i = 0; i < CurveFormatCount; ++i)
    if (CompareDataTypes(CurveFormatTable[i].TypeDefinition, TypeDefinition)) return i;
  return -1;
}

void InitializeCurveBuilder(curve_builder *Builder, torvex_data_type_definition const *FormatType,
                            torvex_int32 Degree, torvex_int32 Dimension, torvex_int32 KnotCount) {
  if (!Builder) return;
  // Not owned by default, so builders in caller memory survive EndCurveDataInPlace; BeginCurve
  // sets Owned afterwards.
  Builder->Owned = 0;
  Builder->FormatType = FormatType;
  Builder->FormatIndex = GetCurveFormatIndex(FormatType);
  if (Builder->FormatIndex < 0)
    CURVE_ERROR("Invalid format specified for a torvex_curve2 - creating this curve will fail");
  Builder->Degree = Degree;
  Builder->Dimension = Dimension;
  Builder->KnotCount = KnotCount;
  Builder->Knots = nullptr;
  Builder->Controls = nullptr;
  Builder->SourceCurve = nullptr;
  // -1 marks "no samples", the value FillCurve checks.
  Builder->SampleCount = -1;
  Builder->SampleDimension = -1;
  Builder->TransformedSamples = nullptr;
  Builder->InputSamples = nullptr;
}

// The builder gets its own zero-filled block; null only when that allocation fails. An invalid
// format still gives a builder, whose curve creation then fails.
curve_builder *BeginCurve(torvex_data_type_definition const *FormatType, torvex_int32 Degree,
                          torvex_int32 Dimension, torvex_int32 KnotCount) {
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  SetAggrAllocAlignment(&Plan, 4);
  SetAggrAllocZeroFill(&Plan, true);
  curve_builder *Builder = nullptr;
  AggrAllocPtr(&Plan, Builder);
  if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) return nullptr;
  InitializeCurveBuilder(Builder, FormatType, Degree, Dimension, KnotCount);
  Builder->Owned = 1;
  return Builder;
}

torvex_int32 GetResultingCurveSize(curve_builder const *Builder) { return GetPlannedSize(Builder, true); }

torvex_int32 GetResultingCurveDataSize(curve_builder const *Builder) {
  return GetPlannedSize(Builder, false);
}

// Clears Curve's type and object first, so a failed layout leaves them null. Past the null check
// the owned builder is freed whether or not the layout succeeds.
torvex_curve2 *EndCurveDataInPlace(curve_builder *Builder, torvex_curve2 *Curve, void *Memory,
                                   bool WithCurveHead) {
  if (Curve) {
    Curve->CurveData.Type = nullptr;
    Curve->CurveData.Object = nullptr;
  }
  if (!Builder) {
    CURVE_ERROR("Invalid curve_builder address - returning NULL");
    return nullptr;
  }
  torvex_curve2 *Result = LayOutCurve(Builder, Curve, Memory, WithCurveHead);
  FreeOwnedBuilder(Builder);
  return Result;
}

// Consumes the builder on every path, including the early failures.
torvex_curve2 *EndCurve(curve_builder *Builder) {
  if (!Builder) return nullptr;
  if (Builder->FormatIndex < 0) {
    CURVE_ERROR("Invalid format specified for a torvex_curve2 - returning NULL");
    FreeOwnedBuilder(Builder);
    return nullptr;
  }
  // A size query that failed gave 0: no block could hold the curve.
  torvex_int32 Size = GetResultingCurveSize(Builder);
  if (Size == 0) {
    FreeOwnedBuilder(Builder);
    return nullptr;
  }
  void *Block = AllocateCheckedMemory(__FILE__, __LINE__, 4, (torvex_uint64)Size);
  torvex_curve2 *Curve = EndCurveDataInPlace(Builder, nullptr, Block, true);
  // On success the head is the block's first item, so the returned curve is the block; on failure
  // the block is freed here.
  if (!Curve && Block) TorvexDeallocate(Block);
  return Curve;
}

void CurveSetAllKnotValues(torvex_curve2 *Curve, torvex_int32 KnotCount, torvex_int32 Dimension,
                           torvex_real32 const *Knots, torvex_real32 const *Controls) {
  torvex_int32 CurveKnotCount = GetKnotCount(Curve);
  // A curve with no knots is compared with dimension 0, without its dimension being read.
  torvex_int32 CurveDimension = CurveKnotCount != 0 ? GetDimension(Curve) : 0;
  if (CurveDimension != Dimension) {
    CURVE_ERROR("Curve and argument dimensions do not match");
  } else if (CurveKnotCount != KnotCount) {
    CURVE_ERROR("Curve and argument knot counts do not match");
  } else {
    SetAllKnotValues(Curve, KnotCount, Dimension, Knots, Controls);
  }
}

// Rebuilds a builder from the curve's header and counts with SourceCurve set, so the size is
// planned as for a copy of this curve. 0 when the curve has no format descriptor.
torvex_int32 GetCurveSize(torvex_curve2 const *Curve) {
  if (!GetCurveFormatDescriptor(Curve)) return 0;
  torvex_int32 KnotCount = GetKnotCount(Curve);
  torvex_int32 Dimension = KnotCount != 0 ? GetDimension(Curve) : 0;
  torvex_curve_data_header const *Header = (torvex_curve_data_header const *)Curve->CurveData.Object;
  curve_builder Builder;
  InitializeCurveBuilder(&Builder, CurveFormatTable[Header->Format].TypeDefinition, Header->Degree, Dimension,
                         KnotCount);
  Builder.SourceCurve = Curve;
  return GetResultingCurveSize(&Builder);
}

namespace {

torvex_curve_data_header const *GetCurveHeader(torvex_curve2 const *Curve) {
  if (!GetCurveFormatDescriptor(Curve)) return nullptr;
  return (torvex_curve_data_header const *)Curve->CurveData.Object;
}

torvex_curve_data_DaK32fC32f const *GetKnotsData(torvex_curve2 const *Curve) {
  return (torvex_curve_data_DaK32fC32f const *)Curve->CurveData.Object;
}

}  // namespace

// Identity means the identity format, or DaK32fC32f with no knots and no controls.
bool CurveIsIdentity(torvex_curve2 const *Curve) {
  torvex_curve_data_header const *Header = GetCurveHeader(Curve);
  if (!Header) return false;
  if (Header->Format == DaIdentityFormat) return true;
  return Header->Format == DaK32fC32fFormat && GetKnotsData(Curve)->KnotCount == 0 &&
         GetKnotsData(Curve)->ControlCount == 0;
}

// Constant means one of the three constant formats, or DaK32fC32f with exactly one knot.
bool CurveIsConstant(torvex_curve2 const *Curve) {
  torvex_curve_data_header const *Header = GetCurveHeader(Curve);
  if (!Header) return false;
  if (Header->Format == DaConstant32fFormat || Header->Format == D3Constant32fFormat ||
      Header->Format == D4Constant32fFormat)
    return true;
  return Header->Format == DaK32fC32fFormat && GetKnotsData(Curve)->KnotCount == 1;
}

// Requires degree 0, then the keyframes format or DaK32fC32f with no knots but at least one
// control.
bool CurveIsKeyframed(torvex_curve2 const *Curve) {
  torvex_curve_data_header const *Header = GetCurveHeader(Curve);
  if (!Header || Header->Degree != 0) return false;
  if (Header->Format == DaKeyframes32fFormat) return true;
  return Header->Format == DaK32fC32fFormat && GetKnotsData(Curve)->KnotCount == 0 &&
         GetKnotsData(Curve)->ControlCount > 0;
}
