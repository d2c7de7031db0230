#ifndef TORVEX_CURVE_BUILDER_H
#define TORVEX_CURVE_BUILDER_H
// The curve builder: the one way a torvex_curve2 comes into being. Name a
// format by its data type, a degree, a dimension and a knot count; hand over
// float knots and controls (or a curve of the same format to copy); ask the
// size; end into a block of its own or into memory the caller provides. The
// format's AggrCurveData lays the curve out and its SetAllKnotValues or
// CopyCurveData fills (and quantises) it (torvex_curve_formats.h).
//
//   curve_builder *Builder = BeginCurve(torvex_curve_data_D3K16uC16u_type, 3, 3, Count);
//   Builder->Knots = Knots;          // Count real32, or null for the single knot 0.0
//   Builder->Controls = Controls;    // Count x 3 real32
//   torvex_curve2 *Curve = EndCurve(Builder);   // frees Builder; DeallocateMemory(Curve)
//
// or, into the caller's memory, with a builder in local storage:
//
//   curve_builder Builder;
//   InitializeCurveBuilder(&Builder, Type, Degree, Dimension, KnotCount);
//   Builder.SourceCurve = Source;
//   torvex_int32 Size = GetResultingCurveDataSize(&Builder);
//   EndCurveDataInPlace(&Builder, &TrackCurve, ArenaBlock, false);
//
// Every message is an ErrorLog with CurveLogOrigin.
#include "torvex_data_model.h"
#include "torvex_types.h"

#pragma pack(push, 4)
struct curve_builder {
  torvex_int32 Owned;  // 1 when BeginCurve allocated it; the End calls then free it
  torvex_data_type_definition const *FormatType;
  torvex_int32 FormatIndex;  // in CurveFormatTable; -1 when FormatType is no curve format
  torvex_int32 Degree;       // stored in the header as one byte
  torvex_int32 Dimension;    // reals per control
  torvex_int32 KnotCount;    // knots, and controls
  torvex_real32 const *Knots;     // KnotCount knots, or null
  torvex_real32 const *Controls;  // KnotCount x Dimension values, or null
  torvex_curve2 const *SourceCurve;  // a curve of the same format to copy instead, or null
  torvex_int32 SampleCount;          // -1, or the samples the curve was fitted to
  torvex_int32 SampleDimension;      // -1, or their dimension
  torvex_real32 const *TransformedSamples;  // the samples as fitted; recorded, read by nothing
  torvex_real32 const *InputSamples;        // handed to the format's NoteSourceSamples
};
#pragma pack(pop)

// The index (0..18) of the first format whose data type is structurally
// equal to TypeDefinition (CompareDataTypes), or -1.
torvex_int32 GetCurveFormatIndex(torvex_data_type_definition const *TypeDefinition);

// Fills a builder in the caller's storage (Owned 0; arrays, source and
// samples null; sample counts -1). A type that is no curve format logs
// "Invalid format specified for a torvex_curve2 - creating this curve will
// fail" and gives FormatIndex -1. A null Builder is ignored.
void InitializeCurveBuilder(curve_builder *Builder, torvex_data_type_definition const *FormatType,
                            torvex_int32 Degree, torvex_int32 Dimension, torvex_int32 KnotCount);
// A heap builder (Owned 1) set up as InitializeCurveBuilder does; null when
// the allocation fails (the allocator logs). The End call that consumes it
// frees it on every path.
curve_builder *BeginCurve(torvex_data_type_definition const *FormatType, torvex_int32 Degree,
                          torvex_int32 Dimension, torvex_int32 KnotCount);

// Bytes of a block holding the torvex_curve2 followed by its data and arrays
// (alignment 4, rounded up to 4). 0 for a null builder (silently); 0 with
// "Invalid format specified for a torvex_curve2 - returning size of 0" for
// an unknown format; 0 with the parameter-check message when a count is
// negative or the size (summed in 64 bits) exceeds 2^31 - 1. Does not change
// the builder.
torvex_int32 GetResultingCurveSize(curve_builder const *Builder);
// As GetResultingCurveSize for the data and arrays alone (no torvex_curve2).
torvex_int32 GetResultingCurveDataSize(curve_builder const *Builder);

// Lays the curve out in Memory (4-byte aligned, cleared first) and fills it.
// With WithCurveHead, Memory holds GetResultingCurveSize bytes and receives
// the torvex_curve2 and its data; the result is Memory and Curve is ignored.
// Without, Memory holds GetResultingCurveDataSize bytes for the data only,
// and the caller's Curve is filled and returned. A given Curve is cleared
// first. Null results, each with its message:
//   null Builder: "Invalid curve_builder address - returning NULL";
//   unknown format: "Invalid format specified for a torvex_curve2 - returning NULL";
//   null Memory, or no Curve without WithCurveHead, or a layout refused for
//   size: "Out of memory or invalid address for curve - returning NULL";
//   Controls without Knots unless KnotCount is 1 or the builder is
//   DaKeyframes32f of degree 0: "Unknown curve type - returning NULL";
//   no Controls with KnotCount not 0 (and no SourceCurve): "Need either a
//   source curve to copy, or both knot and control arrays - returning NULL".
// With SourceCurve the curve copies it (CopyCurveData); otherwise it encodes
// Knots and Controls (SetAllKnotValues), a null Knots standing for the single
// knot 0.0 in every format but DaKeyframes32f (the builder's Knots then
// points at that constant). When SampleCount is not -1 and InputSamples is
// given, the format's NoteSourceSamples sees them. An owned builder is freed
// on every path.
torvex_curve2 *EndCurveDataInPlace(curve_builder *Builder, torvex_curve2 *Curve, void *Memory,
                                   bool WithCurveHead);
// Allocates one block (alignment 4) of GetResultingCurveSize bytes and ends
// into it; the caller frees the curve with DeallocateMemory. Null for a null
// builder (silently), for an unknown format ("Invalid format specified for
// a torvex_curve2 - returning NULL"), when the size query gave 0 (nothing is
// allocated; the query logged why) and for every failure of
// EndCurveDataInPlace (the block is freed). An owned builder is freed on
// every path.
torvex_curve2 *EndCurve(curve_builder *Builder);

// Re-encodes all knots and controls of Curve in its own format and layout.
// The curve's dimension (GetDimension, 0 when it has no knots) must equal
// Dimension, else "Curve and argument dimensions do not match"; its knot
// count must equal KnotCount, else "Curve and argument knot counts do not
// match"; either way the curve is unchanged. An identity curve passes only
// with 0 and 0 and then stores Dimension 0.
void CurveSetAllKnotValues(torvex_curve2 *Curve, torvex_int32 KnotCount, torvex_int32 Dimension,
                           torvex_real32 const *Knots, torvex_real32 const *Controls);
// The bytes EndCurve would allocate for a copy of Curve (0 when it has no
// known format).
torvex_int32 GetCurveSize(torvex_curve2 const *Curve);

// Curve kinds, read from the header (null curves or data are none of them):
// identity: DaIdentity, or DaK32fC32f with no knots and no controls;
// constant: the three constant formats, or DaK32fC32f with exactly one knot;
// keyframed: DaKeyframes32f of degree 0, or DaK32fC32f of degree 0 with no
// knots and at least one control.
bool CurveIsIdentity(torvex_curve2 const *Curve);
bool CurveIsConstant(torvex_curve2 const *Curve);
bool CurveIsKeyframed(torvex_curve2 const *Curve);

#endif
