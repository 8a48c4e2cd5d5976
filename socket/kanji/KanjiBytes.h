// The bytes the received-text conversion looks for, the ranges it sorts them
// into, and the arithmetic that turns a JIS X 0208 pair into Shift_JIS: one
// set of names for the byte-wise rules and for the 16- and 32-lane loops.
#pragma once

#include <cstddef>

namespace RezUrav::Kanji {

using Byte = unsigned char;

constexpr Byte kNul = 0x00;
constexpr Byte kLf = 0x0A;
constexpr Byte kCr = 0x0D;
constexpr Byte kSo = 0x0E;
constexpr Byte kSi = 0x0F;
constexpr Byte kCtrlZ = 0x1A;
constexpr Byte kEsc = 0x1B;
constexpr Byte kSs2 = 0x8E;
constexpr Byte kHighBit = 0x80;
constexpr Byte kLow7 = 0x7F;

// Bytes low..high, both included.
struct ByteRange {
  Byte low;
  Byte high;
};

// Bytes that mark a first line as Shift_JIS, SS2 apart.
constexpr ByteRange kControl8 = {0x80, 0x9F};
// Either byte of a JIS X 0208 pair in JIS, and the half-width katakana that
// gain bit 7 while katakana is shifted in.
constexpr ByteRange kJisPairByte = {0x21, 0x7E};
constexpr ByteRange kJisKana = {0x21, 0x5F};
// Either byte of a pair in EUC-JP, and the katakana byte behind SS2 (already
// Shift_JIS as it stands).
constexpr ByteRange kEucPairByte = {0xA1, 0xFE};
constexpr ByteRange kEucKana = {0xA1, 0xDF};

constexpr bool InRange(Byte b, ByteRange range) { return b >= range.low && b <= range.high; }

// Bytes that a walk leaves as they are while no shift is in force: 7-bit, and
// not SO, SI or ESC.
constexpr bool IsPlain(Byte b) { return b < kHighBit && b != kSo && b != kSi && b != kEsc; }

constexpr bool EndsFirstLine(Byte b) { return b == kNul || b == kCtrlZ || b == kCr || b == kLf; }

// --- JIS X 0208 row and cell to Shift_JIS, without a table ------------------
// Rows and cells count from 0 at 0x21. Two rows share a lead byte, from 0x81
// on, skipping 0xA0-0xDF (the half-width katakana); the 188 cells of a lead
// take the trail bytes from 0x40 on, skipping 0x7F. The 16- and 32-lane loops
// compute the same in their own terms (half the row; 94 more cells in odd
// rows), from these names.
constexpr int kJisFirst = 0x21;
constexpr int kCellsPerRow = 94;
constexpr int kCellsPerLead = 2 * kCellsPerRow;
constexpr int kFirstLead = 0x81;
constexpr int kLastLowLead = 0x9F;
constexpr int kLeadGap = 0x40;  // 0xA0-0xDF
constexpr int kFirstTrail = 0x40;
constexpr int kTrailGap = 0x7F;  // the one trail byte skipped

// Bytes outside 0x21-0x7E go through the same signed arithmetic: division
// truncates toward zero and each result keeps its low 8 bits.
inline void PutSjisPair(int j1, int j2, Byte* out) {
  const int t = (j1 - kJisFirst) * kCellsPerRow + (j2 - kJisFirst);
  int lead = t / kCellsPerLead + kFirstLead;
  if (lead > kLastLowLead) lead += kLeadGap;
  int trail = t % kCellsPerLead + kFirstTrail;
  if (trail >= kTrailGap) trail += 1;
  out[0] = static_cast<Byte>(lead);
  out[1] = static_cast<Byte>(trail);
}

// PutSjisPair's arithmetic on EUC-JP bytes, 0xA1 + row or cell (0-93): the
// first byte becomes 0x81 + row / 2, 0x40 more from row 62 on (byte 0xDF);
// the second 0x40 + cell in even rows, one more from cell 63 on (byte 0xE0),
// and 0x9F + cell in odd rows, which are the even bytes.
constexpr Byte kEucFirst = kEucPairByte.low;
// (byte + kLeadBias + 1) / 2 = 0x81 + row / 2, rounded down: one average.
constexpr Byte kLeadBias = 2 * kFirstLead - kEucFirst - 1;
// The last byte whose row takes a lead below the gap; bytes from 0xA1 on
// are negative to the signed comparison, and so is this one.
constexpr Byte kLastLowLeadByte = kEucFirst + 2 * (kLastLowLead - kFirstLead) + 1;
constexpr Byte kEvenRowTrailBias = kEucFirst - kFirstTrail;
constexpr Byte kLastTrailBeforeGap = kEucFirst + (kTrailGap - kFirstTrail) - 1;
// In odd rows every trail lies past the gap: one more.
constexpr Byte kOddRowTrailBias = kEucFirst - (kFirstTrail + kCellsPerRow + 1);
static_assert(kLeadBias == 0x60 && kLastLowLeadByte == 0xDE && kEvenRowTrailBias == 0x61 &&
              kLastTrailBeforeGap == 0xDF && kOddRowTrailBias == 2);

}  // namespace RezUrav::Kanji
