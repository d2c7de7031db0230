#ifndef TORVEX_PELKO1_INTERNAL_H
#define TORVEX_PELKO1_INTERNAL_H
// What the Pelko1 encoder and decoder share beyond the public header: the
// token alphabet and the uniform alphabets of symbols new to their models.
#include "torvex_pelko1.h"

enum : torvex_uint32 {
  Pelko1LengthSymbols = 65,   // S 0 (literal) to 64; also the length contexts
  Pelko1LowValues = 4,        // o & 3
  Pelko1HighValues = 256,     // o >> 10 for o up to the window
  Pelko1MiddleValues = 256,   // (o >> 2) & 255
  Pelko1MaxMatch = 512,
};

// The match length of length symbol S (1 to 64).
inline torvex_uint32 Pelko1MatchLength(torvex_uint32 S) {
  static torvex_uint32 const Long[4] = {128, 192, 256, 512};
  return S <= 60 ? S + 1 : Long[S - 61];
}

// The record byte of word 2 that covers length context Context: contexts
// 0-15 in bits 24-31, ..., 48-63 and 64 in bits 0-7.
inline torvex_uint32 Pelko1LengthGroupShift(torvex_uint32 Context) {
  torvex_uint32 Group = Context < 64 ? Context / 16 : 3;
  return 24 - 8 * Group;
}

// Uniform alphabets of offset pieces new to their models, with P bytes of
// the part already coded and window W.
inline torvex_uint32 Pelko1Reach(torvex_uint32 P, torvex_uint32 W) { return P < W ? P : W; }
inline torvex_uint32 Pelko1LowAlphabet(torvex_uint32 W) { return W + 1 < 4 ? W + 1 : 4; }
inline torvex_uint32 Pelko1HighAlphabet(torvex_uint32 P, torvex_uint32 W) { return (Pelko1Reach(P, W) >> 10) + 1; }
inline torvex_uint32 Pelko1MiddleAlphabet(torvex_uint32 P, torvex_uint32 W) {
  torvex_uint32 Reach = Pelko1Reach(P, W);
  return Reach < 1024 ? (Reach >> 2) + 1 : 256;
}

#endif
