// The Vesk1 encoder: planes, rate control and plane records.
#include "torvex_vesk.h"

#include <cmath>
#include <cstring>

#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_pixel_layout.h"
#include "torvex_vesk_internal.h"

void *TakeVeskScratch(vesk_scratch *Scratch, torvex_uint64 Bytes);
void ReleaseVeskScratch(vesk_scratch *Scratch, vesk_scratch const &Mark);

namespace {

// Rounds a side up to a multiple of 16, so the four halvings of the wavelet leave whole band
// sizes: 100 becomes 112, and 112 stays 112.
torvex_uint64 RoundUp16(torvex_int64 Side) { return ((torvex_uint64)Side + 15) & ~torvex_uint64(15); }

// Gives the bytes per pixel of the plain form and the number of planes coded: 3 plus the masked
// alpha flag.
torvex_uint32 BytesPerPixelOf(torvex_uint32 Flags) { return 3 + (Flags & VeskAlphaFlag); }

// Writes Value little-endian: 0x01020304 becomes the bytes 04 03 02 01.
void PutU32(torvex_uint8 *At, torvex_uint32 Value) {
  for (int Byte = 0; Byte < 4; ++Byte) At[Byte] = (torvex_uint8)(Value >> (8 * Byte));
}

// Where band Index of a plane lies (offset in values, pitch, size).
void LocateBand(torvex_int32 Index, torvex_uint32 W, torvex_uint32 H, torvex_uint64 *Offset, torvex_uint32 *Pitch,
                torvex_uint32 *Width, torvex_uint32 *Height) {
  // Level 4 holds bands 0-3; levels 3, 2, 1 hold three detail bands each.
  torvex_int32 const Level = Index < 4 ? 4 : 4 - (Index - 1) / 3;
  // Bands 4-6 are level 3, 7-9 level 2 and 10-12 level 1; a band of level L is 2^L times smaller
  // than the plane each way.
  torvex_uint32 const Scale = 1u << Level;
  torvex_int32 const Kind = Index < 4 ? Index : (Index - 4) % 3 + 1;  // 0 LL, 1 LH, 2 HL, 3 HH
  *Width = W / Scale;
  *Height = H / Scale;
  *Pitch = W * Scale;
  // Each wavelet level stores a low row and a high row in one pitch row, low columns left of high
  // ones. So kinds with bit 1 start Width values right, and kinds with bit 2 start half a pitch
  // down. For W=64, Index 12 (level 1, kind 3) gives Width 32, Pitch 128, Offset 32+64 = 96; Index
  // 5 (level 3, kind 2) gives Width 8, Pitch 512, Offset 256.
  torvex_uint64 const HighRows = (torvex_uint64)W * (Scale / 2);
  *Offset = (Kind & 1 ? *Width : 0) + (Kind & 2 ? HighRows : 0);
}

// Rate-control state of one plane: bands pointing into its coefficients, and Weight, which divides
// every band score in ChooseQuantizers, so a heavier plane's bands are coarsened later.
struct vesk_plane_state {
  vesk_band Bands[VeskBandCount];
  torvex_real32 Weight;
};

// Finds band extremes; a band is constant when every value equals the first.
void MeasureBand(vesk_band *Band) {
  torvex_int32 Max = 0;
  bool Constant = true;
  torvex_int16 const First = Band->Coefficients[0];
  for (torvex_uint32 Y = 0; Y < Band->Height; ++Y) {
    torvex_int16 const *Row = Band->Coefficients + (torvex_uint64)Y * Band->Pitch;
    for (torvex_uint32 X = 0; X < Band->Width; ++X) {
      torvex_int32 const Magnitude = Row[X] < 0 ? -(torvex_int32)Row[X] : Row[X];
      if (Magnitude > Max) Max = Magnitude;
      if (Row[X] != First) Constant = false;
    }
  }
  Band->MaxMagnitude = Max;
  Band->IsConstant = Constant;
}

// Counts coefficients by magnitude into MaxMagnitude + 1 bins; it must follow MeasureBand on the
// same coefficients, since a larger magnitude would index past the histogram.
void CountHistogram(vesk_band *Band) {
  std::memset(Band->Histogram, 0, ((torvex_uint64)Band->MaxMagnitude + 1) * sizeof(torvex_uint32));
  for (torvex_uint32 Y = 0; Y < Band->Height; ++Y) {
    torvex_int16 const *Row = Band->Coefficients + (torvex_uint64)Y * Band->Pitch;
    for (torvex_uint32 X = 0; X < Band->Width; ++X) ++Band->Histogram[Row[X] < 0 ? -(torvex_int32)Row[X] : Row[X]];
  }
}

// Chooses the quantisers of one pass; returns whether the estimate at
// quantiser 1 already fits the bit target.
bool ChooseQuantizers(vesk_plane_state *Planes, torvex_int32 PlaneCount, torvex_real64 Target) {
  torvex_real64 Total = 0;
  for (torvex_int32 Plane = 0; Plane < PlaneCount; ++Plane) {
    for (vesk_band &Band : Planes[Plane].Bands) {
      if (Band.IsConstant) continue;
      // Every pass restarts the quantisers at 1, so a pass's outcome depends only on Target. The
      // low band counts toward Total but is never coarsened, as the loop below starts at band 1.
      Band.Quantizer = 1;
      Band.EstimatedBits =
          VeskEstimateBits(Band.Histogram, Band.MaxMagnitude, Band.Width * Band.Height, 1, &Band.Error);
      Total += Band.EstimatedBits;
      VeskFindNextStep(&Band);
    }
  }
  bool const FitsAtOnce = !(Total > Target);
  while (Total > Target) {
    vesk_band *Best = nullptr;
    torvex_real64 BestScore = 0;
    for (torvex_int32 Plane = 0; Plane < PlaneCount; ++Plane) {
      for (torvex_int32 Index = 1; Index < VeskBandCount; ++Index) {
        vesk_band &Band = Planes[Plane].Bands[Index];
        // A band whose quantiser already exceeds every magnitude codes only zeros, since
        // truncating division sends each value to 0, so it is skipped.
        if (Band.IsConstant || (torvex_int64)Band.Quantizer > Band.MaxMagnitude) continue;
        torvex_real64 const ErrorGrowth = (torvex_real64)((torvex_int64)Band.NextError - (torvex_int64)Band.Error);
        torvex_real64 const Score =
            (Band.EstimatedBits - Band.NextBits) / (ErrorGrowth * (torvex_real64)Planes[Plane].Weight);
        if (Score > BestScore) {
          BestScore = Score;
          Best = &Band;
        }
      }
    }
    if (!Best) break;
    Total -= Best->EstimatedBits;
    Best->EstimatedBits = Best->NextBits;
    Best->Error = Best->NextError;
    Best->Quantizer = Best->NextQuantizer;
    Total += Best->EstimatedBits;
    VeskFindNextStep(Best);
  }
  return FitsAtOnce;
}

// Row flags: 1 when a row's right half (bands 10 and 12 before
// quantisation) holds anything but zeros.
void EncodeRowFlags(range_encoder *Encoder, torvex_int16 const *Plane, torvex_uint32 W, torvex_uint32 H,
                    torvex_uint8 *Flags) {
  // Zeros counts rows whose flag is 0; it is coded first, because the flags then use a fixed model
  // built from it.
  torvex_uint32 Zeros = 0;
  for (torvex_uint32 Y = 0; Y < H; ++Y) {
    torvex_int16 const *Row = Plane + (torvex_uint64)Y * W;
    Flags[Y] = 0;
    for (torvex_uint32 X = W / 2; X < W; ++X)
      if (Row[X] != 0) Flags[Y] = 1;
    Zeros += Flags[Y] ? 0 : 1;
  }
  // The count ranges over 0..H, hence H + 1 symbols.
  EncodeUniform(Encoder, Zeros, H + 1);
  for (torvex_uint32 Y = 0; Y < H; ++Y) {
    RangeEncoderNormalize(Encoder);
    // Each flag splits the range by Zeros/H: with H=64 and Zeros=48, a zero flag keeps 48 of 64
    // parts and a one flag takes the rest, including the division's remainder. Normalising first
    // keeps Range large enough to divide.
    torvex_uint32 const r = Encoder->Range / H;
    if (Flags[Y] == 0) {
      // When every row is zero, a zero flag keeps the whole range; with Zeros 0, a one flag
      // likewise changes nothing.
      if (Zeros < H) Encoder->Range = r * Zeros;
    } else {
      Encoder->Low += r * Zeros;
      Encoder->Range -= r * Zeros;
    }
  }
}

// Buffers shared by every plane and pass: RawRoom and Quantized lie in the work area, and RowFlags
// comes from scratch.
struct plane_coding {
  vesk_scratch *Scratch;
  torvex_int16 *Quantized;   // room for the largest band's quantised copy
  torvex_uint8 *RawRoom;
  torvex_uint64 RawRoomBytes;
  torvex_uint8 *RowFlags;
  torvex_uint32 W, H;
  // Passed on to the band encoders, which may raise it; VeskCompress writes the final value into
  // the stream header.
  torvex_uint32 *DecodeWorkBytes;
};

// Writes one plane record at Record within Room bytes; returns its length,
// 0 when it did not fit, or -1 when memory ran out.
torvex_int64 EncodePlaneRecord(plane_coding const &Coding, vesk_plane_state const &Plane, torvex_int16 const *Values,
                               torvex_uint8 *Record, torvex_uint64 Room) {
  // Record layout: two little-endian u32 (range bytes rounded to a multiple of 4, then raw-bit
  // bytes), the zero-padded range bytes, then the raw bits.
  if (Room < 8) return 0;
  range_encoder Encoder;
  torvex_uint64 const RangeRoom = Room - 8;
  // The range encoder writes in place after the 8-byte header; its room is capped because it takes
  // a 32-bit size.
  StartRangeEncoder(&Encoder, Record + 8, RangeRoom > 0xFFFFFFFFu ? 0xFFFFFFFFu : (torvex_uint32)RangeRoom);
  vesk_bit_writer Bits;
  // Raw bits collect in the shared room and are copied behind the range bytes once their padded
  // length is known.
  StartVeskBitWriter(&Bits, Coding.RawRoom, Coding.RawRoomBytes);
  vesk_band const &Low = Plane.Bands[0];
  if (!VeskEncodeLowBand(&Encoder, &Bits, Low.Coefficients, Low.Pitch, Low.Width, Low.Height, Coding.Scratch,
                         Coding.DecodeWorkBytes))
    return -1;
  for (torvex_int32 Index = 1; Index < VeskBandCount; ++Index) {
    vesk_band const &Band = Plane.Bands[Index];
    torvex_uint32 const Quantizer = Band.IsConstant ? 1 : Band.Quantizer;
    torvex_int16 const *Coded = Band.Coefficients;
    torvex_uint32 Pitch = Band.Pitch;
    // Division truncates toward zero, so with quantiser 2, 7 and -7 give 3 and -3, and magnitudes
    // below the quantiser become 0. The copy is packed at pitch Width.
    if (Quantizer >= 2) {
      for (torvex_uint32 Y = 0; Y < Band.Height; ++Y)
        for (torvex_uint32 X = 0; X < Band.Width; ++X)
          Coding.Quantized[(torvex_uint64)Y * Band.Width + X] =
              (torvex_int16)(Band.Coefficients[(torvex_uint64)Y * Band.Pitch + X] / (torvex_int32)Quantizer);
      Coded = Coding.Quantized;
      Pitch = Band.Width;
    }
    if (!VeskEncodeDetailBand(&Encoder, &Bits, Coded, Pitch, Band.Width, Band.Height, Quantizer, Coding.Scratch,
                              Coding.DecodeWorkBytes))
      return -1;
  }
  // Row flags come from the plane's unquantised values and follow all bands in the range stream.
  EncodeRowFlags(&Encoder, Values, Coding.W, Coding.H, Coding.RowFlags);
  FinishRangeStream(&Encoder);
  FlushVeskBits(&Bits);
  if (Encoder.Overflow || Bits.Overflow) return 0;
  // Rounds the range length up to 4 bytes (13 become 16), so the room check below can fail even
  // when the encoder did not overflow.
  torvex_uint64 const RangeBytes = ((torvex_uint64)Encoder.Written + 3) & ~torvex_uint64(3);
  torvex_uint64 const RawBytes = (torvex_uint64)(Bits.Next - Coding.RawRoom);
  if (8 + RangeBytes + RawBytes > Room) return 0;
  std::memset(Record + 8 + Encoder.Written, 0, RangeBytes - Encoder.Written);
  PutU32(Record, (torvex_uint32)RangeBytes);
  PutU32(Record + 4, (torvex_uint32)RawBytes);
  std::memcpy(Record + 8 + RangeBytes, Coding.RawRoom, RawBytes);
  return (torvex_int64)(8 + RangeBytes + RawBytes);
}

// One encoding pass: quantisers for bit target Target, then every plane
// record. Returns the bytes written, 0 when they did not fit, -1 when
// memory ran out.
torvex_int64 RunEncodingPass(plane_coding const &Coding, vesk_plane_state *Planes, torvex_int16 *const *Values,
                             torvex_int32 PlaneCount, torvex_real64 Target, torvex_uint8 *Output,
                             torvex_uint64 OutputRoom, bool *FitsAtOnce) {
  *FitsAtOnce = ChooseQuantizers(Planes, PlaneCount, Target);
  torvex_uint64 Written = 0;
  for (torvex_int32 Plane = 0; Plane < PlaneCount; ++Plane) {
    torvex_int64 const Length =
        EncodePlaneRecord(Coding, Planes[Plane], Values[Plane], Output + Written, OutputRoom - Written);
    // A record that did not fit (0) or a memory failure (-1) ends the pass; records already
    // written are not counted.
    if (Length <= 0) return Length;
    Written += (torvex_uint64)Length;
  }
  return (torvex_int64)Written;
}

} // namespace

torvex_uint64 GetVeskRawBitRoom(torvex_uint32 PaddedWidth, torvex_uint32 PaddedHeight) {
  // A sign bit per value; per band at most q, flag, M and a first value
  // (16 + 1 + 16 + 16 bits); per detail band 64 new literal-count symbols
  // of 6 bits and 256 new run symbols of 8 bits.
  torvex_uint64 const Bits = (torvex_uint64)PaddedWidth * PaddedHeight + VeskBandCount * 49 + 12 * (64 * 6 + 256 * 8);
  // Rounds the bound up to whole 32-bit words, given in bytes: 33 bits become 2 words, or 8 bytes.
  return ((Bits + 31) / 32) * 4;
}

torvex_uint32 GetMaximumVeskSize(torvex_int32 Width, torvex_int32 Height, torvex_uint32 Flags, torvex_int32 Ratio) {
  if (Width <= 0 || Height <= 0) return 0;
  torvex_uint64 const Bpp = BytesPerPixelOf(Flags);
  // Images of at most VeskPlainPixelLimit pixels are stored plainly at Bpp bytes per pixel,
  // matching VeskCompress.
  if ((torvex_int64)Width * Height <= VeskPlainPixelLimit) return (torvex_uint32)(Bpp * Width * Height);
  torvex_uint64 const Values = RoundUp16(Width) * RoundUp16(Height);
  torvex_uint64 const S = Bpp * Values;
  torvex_uint64 const R = Ratio < 1 ? 1 : (torvex_uint64)Ratio;
  // Three times the ratio target plus 72 bytes per plane, capped at four times the padded bytes,
  // raised to the floor below and to 16384. For 100 x 100 RGB at ratio 10 on this path: Values
  // 12544, S 37632, Bound (3763 + 216) * 3 = 11937, Floor 220, so 16384.
  torvex_uint64 Bound = (S / R + 72 * Bpp) * 3;
  if (4 * S < Bound) Bound = 4 * S;
  torvex_uint64 const Floor = ((Values >> 8) * Bpp * 3) >> 1;
  if (Floor > Bound) Bound = Floor;
  if (Bound < 16384) Bound = 16384;
  return Bound > 0xFFFFFFFFu ? 0xFFFFFFFFu : (torvex_uint32)Bound;
}

torvex_uint32 VeskEncodePlanes(void *Output, torvex_uint64 OutputRoom, torvex_int32 TargetBytes,
                               torvex_int16 *const *Planes, torvex_real32 const *Weights, torvex_int32 PlaneCount,
                               torvex_uint32 PaddedWidth, torvex_uint32 PaddedHeight, void *Work,
                               torvex_uint64 WorkSize, torvex_uint32 *DecodeWorkBytes) {
  torvex_uint32 const W = PaddedWidth, H = PaddedHeight;
  // The work area: the raw-bit room, the wavelet's plane-sized piece (now
  // free: quantised copies go there), the rest for records and models.
  torvex_uint64 const RawRoomBytes = GetVeskRawBitRoom(W, H);
  // This piece served as the wavelet's temporary buffer in VeskCompress and holds quantised band
  // copies here. WorkSize must exceed RawRoomBytes + PlaneBytes, since the scratch size is their
  // unsigned difference.
  torvex_uint64 const PlaneBytes = 2 * (torvex_uint64)W * H;
  vesk_scratch Scratch = {};
  Scratch.Base = (torvex_uint8 *)Work + RawRoomBytes + PlaneBytes;
  Scratch.Size = WorkSize - RawRoomBytes - PlaneBytes;
  plane_coding Coding = {&Scratch, (torvex_int16 *)((torvex_uint8 *)Work + RawRoomBytes), (torvex_uint8 *)Work,
                         RawRoomBytes, nullptr, W, H, DecodeWorkBytes};

  // States, row flags, then one histogram per band come from scratch; any null leaves Ready false
  // and skips encoding.
  vesk_plane_state *States = (vesk_plane_state *)TakeVeskScratch(&Scratch, sizeof(vesk_plane_state) * PlaneCount);
  Coding.RowFlags = (torvex_uint8 *)TakeVeskScratch(&Scratch, H);
  bool Ready = States && Coding.RowFlags;
  for (torvex_int32 Plane = 0; Ready && Plane < PlaneCount; ++Plane) {
    States[Plane].Weight = Weights[Plane];
    for (torvex_int32 Index = 0; Ready && Index < VeskBandCount; ++Index) {
      vesk_band &Band = States[Plane].Bands[Index];
      // The reset leaves a constant band's quantiser and estimates at zero, since ChooseQuantizers
      // sets them only for non-constant bands.
      Band = vesk_band{};
      torvex_uint64 Offset;
      LocateBand(Index, W, H, &Offset, &Band.Pitch, &Band.Width, &Band.Height);
      Band.Coefficients = Planes[Plane] + Offset;
      MeasureBand(&Band);
      Band.Histogram = (torvex_uint32 *)TakeVeskScratch(&Scratch, ((torvex_uint64)Band.MaxMagnitude + 1) * 4);
      Ready = Band.Histogram != nullptr;
      if (Ready) CountHistogram(&Band);
    }
  }
  torvex_uint32 Result = 0;
  if (Ready) {
    // The target gains 72 bytes per plane and is held in bits for ChooseQuantizers; TargetAll
    // stays in bytes for comparing pass lengths.
    torvex_uint64 const TargetAll = (torvex_uint64)(torvex_int64)TargetBytes + 72 * (torvex_uint64)PlaneCount;
    torvex_real64 Target = 8.0 * (torvex_real64)TargetAll;
    torvex_real64 BestTarget = Target;
    torvex_uint64 BestDiff = 0xFFFFFFFFu;
    torvex_int32 Tries = 0;
    torvex_uint8 *Out = (torvex_uint8 *)Output;
    bool LastPass = false;
    for (;;) {
      // Rate control repeats whole passes, rescaling the bit target toward TargetAll bytes of
      // output and remembering the target that came closest.
      torvex_uint64 const PreviousBest = BestDiff;
      bool FitsAtOnce;
      torvex_int64 Bytes = RunEncodingPass(Coding, States, Planes, PlaneCount, Target, Out, OutputRoom, &FitsAtOnce);
      if (Bytes < 0) break;  // memory ran out (logged)
      Result = (torvex_uint32)Bytes;
      if (LastPass) break;
      // A pass that did not fit counts as one byte past the room, which
      // pulls the target down like any pass that came out too large.
      if (Bytes == 0) Bytes = (torvex_int64)OutputRoom + 1;
      // When the estimate fits even at quantiser 1, no target changes the outcome, so adjusting is
      // skipped and the loop ends or reruns at BestTarget.
      if (FitsAtOnce) Tries = 100;
      ++Tries;
      // Tries counts passes since the closest result last improved; an improvement resets it to 0.
      // After two passes in a row that fail to come closer, the next pass ends adjusting.
      if (Tries == 1 || Tries == 2) {
        torvex_uint64 const Diff =
            (torvex_uint64)Bytes > TargetAll ? (torvex_uint64)Bytes - TargetAll : TargetAll - (torvex_uint64)Bytes;
        if (Diff < BestDiff) {
          BestDiff = Diff;
          BestTarget = Target;
        }
        if (Diff < PreviousBest) Tries = 0;
        // Integer percent: 199 bytes off a TargetAll of 10000 gives 1, which is close enough to
        // stop.
        if (Diff * 100 / TargetAll >= 2) {
          // Scales the bit target by TargetAll / Bytes: with TargetAll 10000 and a 12000-byte
          // pass, 80000 bits become about 66667.
          Target = (torvex_real64)TargetAll * Target / (torvex_real64)(8 * (torvex_uint64)Bytes) * 8.0;
          // A target above 2.5 TargetAll bytes is set to exactly that (20 bits per target byte).
          if (Target / 8.0 > (torvex_real64)((5 * TargetAll) >> 1)) Target = 20.0 * (torvex_real64)TargetAll;
          continue;
        }
      }
      // The output buffer holds only the latest pass, so unless that pass used BestTarget, one
      // final pass rewrites it at the best target.
      if (Target == BestTarget) break;
      Target = BestTarget;
      LastPass = true;
    }
  }
  if (!Scratch.Failed && Ready && Result == 0)
    TorvexLog(ErrorLog, TextureLogOrigin, "The Vesk1 image does not fit in its %I64d bytes of room",
              (torvex_int64)OutputRoom);
  vesk_scratch const Empty = {};
  ReleaseVeskScratch(&Scratch, Empty);
  return Result;
}

namespace {

void FillPlanes(torvex_int32 Width, torvex_int32 Height, torvex_int32 Stride, torvex_uint8 const *Pixels,
                bool NoYUV, torvex_uint32 W16, torvex_uint32 H16, torvex_int16 *const *Planes) {
  for (torvex_uint32 Y = 0; Y < H16; ++Y) {
    // Rows and columns past the image repeat the last ones: with Width 100 and W16 112, columns
    // 100-111 copy column 99.
    torvex_uint32 const SourceY = Y < (torvex_uint32)Height ? Y : (torvex_uint32)Height - 1;
    torvex_uint8 const *Row = Pixels + (torvex_int64)SourceY * Stride;
    for (torvex_uint32 X = 0; X < W16; ++X) {
      torvex_uint32 const SourceX = X < (torvex_uint32)Width ? X : (torvex_uint32)Width - 1;
      // Source pixels are always four bytes in R, G, B, A order; the alpha plane is filled even
      // when only three planes are coded.
      torvex_int32 const R = Row[4 * SourceX], G = Row[4 * SourceX + 1], B = Row[4 * SourceX + 2],
                         A = Row[4 * SourceX + 3];
      torvex_uint64 const At = (torvex_uint64)Y * W16 + X;
      if (NoYUV) {
        // Without the colour transform, each channel is scaled by 4, to 0..1020.
        Planes[0][At] = (torvex_int16)(4 * R);
        Planes[1][At] = (torvex_int16)(4 * G);
        Planes[2][At] = (torvex_int16)(4 * B);
        Planes[3][At] = (torvex_int16)(4 * A);
      } else {
        // A luma-like plane and two colour differences: R=200, G=100, B=50 give 450 >> 2 = 112,
        // 100 and -50. Alpha stays unscaled.
        Planes[0][At] = (torvex_int16)((R + 2 * G + B) >> 2);
        Planes[1][At] = (torvex_int16)(R - G);
        Planes[2][At] = (torvex_int16)(B - G);
        Planes[3][At] = (torvex_int16)A;
      }
    }
  }
}

} // namespace

torvex_uint32 VeskCompress(torvex_int32 Width, torvex_int32 Height, torvex_int32 Stride, void const *Pixels,
                           torvex_uint32 Flags, torvex_int32 Ratio, void *Output) {
  if (Width <= 0 || Height <= 0) return 0;
  torvex_uint32 const Bpp = BytesPerPixelOf(Flags);
  // Small images skip the codec and are stored as RGBA or RGB bytes.
  if ((torvex_int64)Width * Height <= VeskPlainPixelLimit) {
    ConvertPixelRectangle(Width, Height, &PixelLayoutRGBA8888, Stride, Pixels,
                          Bpp == 4 ? &PixelLayoutRGBA8888 : &PixelLayoutRGB888, (torvex_int32)Bpp * Width, Output);
    return Bpp * (torvex_uint32)Width * (torvex_uint32)Height;
  }
  torvex_uint32 const Room = GetMaximumVeskSize(Width, Height, Flags, Ratio);
  torvex_uint64 const W16 = RoundUp16(Width), H16 = RoundUp16(Height);
  torvex_uint64 const PlaneBytes = 2 * W16 * H16;
  torvex_uint64 const RawRoomBytes = GetVeskRawBitRoom((torvex_uint32)W16, (torvex_uint32)H16);
  // The work area holds the raw-bit room, one plane-sized piece (the wavelet's temporary buffer,
  // later the quantised copies) and 69632 bytes of scratch.
  torvex_uint64 const WorkSize = RawRoomBytes + PlaneBytes + 69632;
  void *Work = AllocateVeskWork(WorkSize);
  torvex_int16 *Planes[4] = {};
  bool Ready = Work != nullptr;
  for (int Plane = 0; Ready && Plane < 4; ++Plane) {
    Planes[Plane] = (torvex_int16 *)AllocateVeskWork(PlaneBytes);
    Ready = Planes[Plane] != nullptr;
  }
  torvex_uint32 Written = 0;
  if (!Ready) {
    TorvexLog(ErrorLog, TextureLogOrigin, "Out of memory in the Vesk1 encoder (%d x %d image)", Width, Height);
  } else if (Room >= 4) {
    bool const NoYUV = (Flags & VeskNoYUVFlag) != 0;
    FillPlanes(Width, Height, Stride, (torvex_uint8 const *)Pixels, NoYUV, (torvex_uint32)W16, (torvex_uint32)H16,
               Planes);
    // With the colour transform, the first plane's error weighs 6 times as much as the others;
    // without it, all weigh alike.
    torvex_real32 const Weights[4] = {NoYUV ? 1.0f : 6.0f, 1.0f, 1.0f, 1.0f};
    // Four in-place wavelet levels per coded plane. Level s works on the previous low band at
    // pitch W16*s and size W16/s by H16/s, the layout LocateBand reads.
    for (torvex_uint32 Plane = 0; Plane < Bpp; ++Plane)
      for (torvex_uint64 Scale = 1; Scale <= 8; Scale *= 2)
        VeskWaveletLevel(Planes[Plane], (torvex_uint32)(W16 * Scale), (torvex_uint32)(W16 / Scale),
                         (torvex_uint32)(H16 / Scale), (torvex_int16 *)((torvex_uint8 *)Work + RawRoomBytes));
    torvex_int32 const R = Ratio < 1 ? 1 : Ratio;
    // The target is the padded image bytes divided by the ratio, which is clamped to at least 1.
    torvex_int32 const TargetBytes = (torvex_int32)((torvex_int64)(Bpp * W16 * H16) / R);
    // Starts at one plane's bytes; the band encoders may raise it.
    torvex_uint32 DecodeWorkBytes = (torvex_uint32)PlaneBytes;
    torvex_uint32 const PlanesLength =
        VeskEncodePlanes((torvex_uint8 *)Output + 4, Room - 4, TargetBytes, Planes, Weights, (torvex_int32)Bpp,
                         (torvex_uint32)W16, (torvex_uint32)H16, Work, WorkSize, &DecodeWorkBytes);
    if (PlanesLength != 0) {
      // The header is written only on success: DecodeWorkBytes plus H16, little-endian, before the
      // plane records.
      PutU32((torvex_uint8 *)Output, DecodeWorkBytes + (torvex_uint32)H16);
      Written = 4 + PlanesLength;
    }
  }
  for (torvex_int16 *Plane : Planes) TorvexDeallocate(Plane);
  TorvexDeallocate(Work);
  return Written;
}
