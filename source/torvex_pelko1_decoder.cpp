// The Pelko1 decoder: every record, symbol and match is checked against what
// the encoder can write, so a damaged stream fails instead of reaching
// outside its input, output or work area.
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_pelko1_internal.h"

namespace {

// The decoding state of one part, carved from the work area.
struct part_models {
  adaptive_model Literal[4];
  adaptive_model Length[Pelko1LengthSymbols];
  adaptive_model Low;
  adaptive_model High;
  adaptive_model Middle[Pelko1HighValues];
};

struct part_record {
  torvex_uint32 Alphabet, Window;
  torvex_uint32 LiteralSlots, HighSlots, LengthSlots[4];
};

// The encoder's largest models, which bound what a record may ask for.
constexpr torvex_uint32 LargestModelsBytes() {
  return 4 * AdaptiveModelDecodingSize(256) + Pelko1LengthSymbols * AdaptiveModelDecodingSize(Pelko1LengthSymbols) +
         AdaptiveModelDecodingSize(4) + (Pelko1HighValues + 1) * AdaptiveModelDecodingSize(256);
}
static_assert(sizeof(part_models) + LargestModelsBytes() + 64 <= Pelko1DecompressWorkAreaSize,
              "the decoder's work area holds a part's models at their largest");

torvex_uint32 LoadWord(torvex_uint8 const *At, bool ByteSwap) {
  torvex_uint32 Word = 0;
  // Assembles four bytes as little-endian, or big-endian when ByteSwap is set: bytes 01 02 03 04
  // give 0x04030201, or 0x01020304 swapped.
  for (int i = 0; i < 4; ++i) Word |= (torvex_uint32)At[i] << (ByteSwap ? 24 - 8 * i : 8 * i);
  return Word;
}

// Reads a record and checks it against the encoder's limits.
bool ReadRecord(torvex_uint8 const *At, bool ByteSwap, part_record *Record) {
  torvex_uint32 Word0 = LoadWord(At, ByteSwap), Word1 = LoadWord(At + 4, ByteSwap), Word2 = LoadWord(At + 8, ByteSwap);
  Record->Alphabet = Word0 & 0x1FF;
  Record->Window = Word0 >> 9;
  Record->LiteralSlots = Word1 & 0x1FF;
  Record->HighSlots = (Word1 >> 19) + 1;
  // LengthSlots[g] takes the byte at bit 24 - 8g, so LengthSlots[0] is the top byte; SetUpModels
  // maps a context back to its byte through Pelko1LengthGroupShift.
  for (torvex_uint32 g = 0; g < 4; ++g) Record->LengthSlots[g] = (Word2 >> (24 - 8 * g)) & 0xFF;
  // Alphabet must be at least 1 because SetUpModels passes Alphabet - 1 as the largest literal
  // symbol, which would wrap at zero.
  bool OK = Record->Alphabet >= 1 && Record->Alphabet <= Pelko1LiteralAlphabet && Record->Window <= Pelko1Window &&
            Record->LiteralSlots <= Pelko1LiteralAlphabet && Record->HighSlots <= Pelko1HighValues;
  for (torvex_uint32 Slots : Record->LengthSlots) OK = OK && Slots <= Pelko1LengthSymbols;
  return OK;
}

struct model_carver {
  torvex_uint8 *Next;
  torvex_uint8 *End;
};

bool CarveModel(model_carver *Carver, adaptive_model *Model, torvex_uint32 MaxSymbol, torvex_uint32 MaxSlots) {
  torvex_uint32 Size = AdaptiveModelDecodingSize(MaxSlots);
  // Refuses a model whose arrays would not fit before End, so no record can make the models reach
  // past the work area.
  if ((torvex_uint64)(Carver->End - Carver->Next) < Size) return false;
  InitDecodingModel(Model, MaxSymbol, MaxSlots, Carver->Next);
  Carver->Next += Size;
  return true;
}

bool SetUpModels(part_models *Models, part_record const &Record, torvex_uint8 *Arrays, torvex_uint8 *End) {
  model_carver Carver{Arrays, End};
  torvex_uint32 W = Record.Window;
  bool OK = true;
  // All four literal models get the record's slot count; any carve failure short-circuits the
  // rest.
  for (auto &Model : Models->Literal) OK = OK && CarveModel(&Carver, &Model, Record.Alphabet - 1, Record.LiteralSlots);
  for (torvex_uint32 i = 0; OK && i < Pelko1LengthSymbols; ++i) {
    adaptive_model *Model = &Models->Length[i];
    OK = CarveModel(&Carver, Model, Pelko1LengthSymbols - 1, Record.LengthSlots[(24 - Pelko1LengthGroupShift(i)) / 8]);
    // These two limits equal those InitEncodingModels sets on the encoder's length models; the two
    // sides adapt identically only while they agree.
    Model->RescaleLimit = 2048;
    Model->MaxInterval = 128;
  }
  OK = OK && CarveModel(&Carver, &Models->Low, Pelko1LowValues - 1, Pelko1LowAlphabet(W));
  OK = OK && CarveModel(&Carver, &Models->High, W >> 10, Record.HighSlots);
  // MiddleSlots is min(W / 4 + 1, 256): W = 262143 gives 256, W = 100 gives 26.
  torvex_uint32 MiddleSlots = (W >> 2) + 1 < 256 ? (W >> 2) + 1 : 256;
  // One middle model for each high value 0 to W >> 10, so DecodeMatch can index Middle[High] once
  // High is checked against W >> 10.
  for (torvex_uint32 i = 0; OK && i <= (W >> 10); ++i) {
    OK = CarveModel(&Carver, &Models->Middle[i], Pelko1MiddleValues - 1, MiddleSlots);
  }
  return OK;
}

struct part_decoder {
  part_models *Models;
  range_decoder *Decoder;
  torvex_uint32 Window, Alphabet;
  expansion_output *Output;
  torvex_uint32 Produced;  // bytes written to Output, over all parts
  torvex_uint32 Capacity;  // End2
  torvex_uint32 Start;     // where the part began
  torvex_uint32 PreviousSymbol;
};

// A symbol, or ModelDamaged; a new symbol is read uniformly over Alphabet.
torvex_uint32 DecodeSymbol(adaptive_model *Model, range_decoder *Decoder, torvex_uint32 Alphabet) {
  // AdaptiveModelDecode points Entry at the slot a new symbol takes; the uniformly decoded value
  // is stored there so the model knows it next time.
  torvex_uint16 *Entry = nullptr;
  torvex_uint32 Symbol = AdaptiveModelDecode(Model, Decoder, &Entry);
  if (Symbol != NewSymbol) return Symbol;
  Symbol = DecodeUniform(Decoder, Alphabet);
  *Entry = (torvex_uint16)Symbol;
  return Symbol;
}

bool DecodeMatch(part_decoder *Part, torvex_uint32 Symbol) {
  part_models *Models = Part->Models;
  range_decoder *Decoder = Part->Decoder;
  // P is the position within the part; the high and middle alphabets depend on it, matching the
  // encoder, which prices and codes with its in-part Position.
  torvex_uint32 P = Part->Produced - Part->Start, W = Part->Window;
  torvex_uint32 Low = DecodeSymbol(&Models->Low, Decoder, Pelko1LowAlphabet(W));
  torvex_uint32 High = DecodeSymbol(&Models->High, Decoder, Pelko1HighAlphabet(P, W));
  // High is checked before it indexes Middle, keeping the index inside the models SetUpModels
  // carved.
  if (Low == ModelDamaged || High == ModelDamaged || High > (W >> 10)) return false;
  torvex_uint32 Middle = DecodeSymbol(&Models->Middle[High], Decoder, Pelko1MiddleAlphabet(P, W));
  if (Middle == ModelDamaged) return false;
  // Example: High 2, Middle 5, Low 3 give 2048 + 20 + 3 = 2071, a distance of 2072.
  torvex_uint32 Offset = (High << 10) | (Middle << 2) | Low;
  torvex_uint32 Length = Pelko1MatchLength(Symbol);
  // Offset >= P would reach before the part's start; the length test keeps Produced at or below
  // End2 for every token.
  if (Offset > W || Offset >= P || Length > Part->Capacity - Part->Produced ||
      !HasExpansionRoom(Part->Output, (torvex_uint64)Part->Produced + Length)) {
    return false;
  }
  torvex_uint8 *Out = Part->Output->Bytes + Part->Produced;
  // Copies forward byte by byte so an overlapping match repeats its source: Offset 0 with Length 5
  // writes the previous byte five times. The 64-bit index keeps i - Offset - 1 signed.
  for (torvex_uint32 i = 0; i < Length; ++i) Out[i] = Out[(torvex_int64)i - Offset - 1];
  Part->Produced += Length;
  return true;
}

bool DecodeToken(part_decoder *Part) {
  part_models *Models = Part->Models;
  // The length model is chosen by the previous token's symbol, 0 at a part's start.
  torvex_uint32 Symbol = DecodeSymbol(&Models->Length[Part->PreviousSymbol], Part->Decoder, Pelko1LengthSymbols);
  if (Symbol >= Pelko1LengthSymbols) return false;
  Part->PreviousSymbol = Symbol;
  if (Symbol != 0) return DecodeMatch(Part, Symbol);
  torvex_uint32 P = Part->Produced - Part->Start;
  // The literal model is picked by the in-part position modulo 4.
  torvex_uint32 Byte = DecodeSymbol(&Models->Literal[P & 3], Part->Decoder, Part->Alphabet);
  if (Byte > 0xFF || !HasExpansionRoom(Part->Output, (torvex_uint64)Part->Produced + 1)) return false;
  Part->Output->Bytes[Part->Produced++] = (torvex_uint8)Byte;
  return true;
}

bool DecodeParts(torvex_uint8 const *Records, bool ByteSwap, range_decoder *Decoder, torvex_uint32 const *Ends,
                 expansion_output *Output, torvex_uint8 *WorkArea) {
  part_models *Models = (part_models *)WorkArea;
  // The arrays start at the next 8-byte boundary after the models; a 1234-byte part_models puts
  // them at 1240.
  torvex_uint8 *Arrays = WorkArea + ((sizeof(part_models) + 7) & ~(size_t)7);
  part_decoder Part{Models, Decoder, 0, 0, Output, 0, Ends[2], 0, 0};
  for (torvex_uint32 p = 0; p < 3; ++p) {
    part_record Record;
    if (!ReadRecord(Records + Pelko1RecordSize * p, ByteSwap, &Record) ||
        !SetUpModels(Models, Record, Arrays, WorkArea + Pelko1DecompressWorkAreaSize)) {
      return false;
    }
    Part.Window = Record.Window;
    Part.Alphabet = Record.Alphabet;
    // Resetting Start makes DecodeMatch reject any offset reaching into an earlier part.
    Part.Start = Part.Produced;
    Part.PreviousSymbol = 0;
    while (Part.Produced < Ends[p]) {
      // Overrun is checked after each token, so decoding stops once the coder needs bytes past
      // CompressedSize.
      if (!DecodeToken(&Part) || Decoder->Overrun) return false;
    }
  }
  // Still checked when every part is empty and the loop never ran.
  return !Decoder->Overrun;
}

}  // namespace

bool Pelko1DecompressTo(bool ByteSwap, torvex_uint32 CompressedSize, void const *Compressed, torvex_uint32 End0,
                        torvex_uint32 End1, torvex_uint32 End2, expansion_output *Output) {
  torvex_uint32 const Ends[3] = {End0, End1, End2};
  // At least the three 12-byte records must be present, which also keeps the subtraction on the
  // coded length from wrapping.
  bool OK = CompressedSize >= 3 * Pelko1RecordSize && Compressed && Output && End0 <= End1 && End1 <= End2 &&
            End2 <= Output->Limit;
  if (OK) {
    torvex_uint8 *WorkArea = (torvex_uint8 *)TorvexAllocate(8, Pelko1DecompressWorkAreaSize);
    if (!WorkArea) {
      // This path returns before the damaged-section message below, so only the allocation failure
      // is logged.
      TorvexLog(ErrorLog, CompressorLogOrigin, "Pelko1Decompress unable to alloc %d bytes",
                (torvex_int32)Pelko1DecompressWorkAreaSize);
      return false;
    }
    torvex_uint8 const *Stream = (torvex_uint8 const *)Compressed;
    range_decoder Decoder;
    StartRangeDecoder(&Decoder, Stream + 3 * Pelko1RecordSize, CompressedSize - 3 * Pelko1RecordSize);
    OK = DecodeParts(Stream, ByteSwap, &Decoder, Ends, Output, WorkArea);
    TorvexDeallocate(WorkArea);
  }
  // Also logs when the argument checks above fail.
  if (!OK) TorvexLog(ErrorLog, CompressorLogOrigin, "Unable to decompress a damaged %s section", "Pelko1");
  return OK;
}

bool Pelko1Decompress(bool ByteSwap, torvex_uint32 CompressedSize, void const *Compressed, torvex_uint32 End0,
                      torvex_uint32 End1, torvex_uint32 End2, void *Output) {
  expansion_output Fixed;
  // Wraps the caller's End2-byte buffer as an expansion output that cannot grow.
  BeginFixedExpansion(&Fixed, Output, End2);
  return Pelko1DecompressTo(ByteSwap, CompressedSize, Compressed, End0, End1, End2, &Fixed);
}
