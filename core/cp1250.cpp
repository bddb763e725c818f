/*
 * Converts text between CP1250 bytes and Unicode, with one table of the upper 128 bytes as the
 * source for both directions. Decoding indexes that table directly or through UTF-8 sequences
 * prepared from it, while encoding searches a reverse map built from it on first use. Bytes below
 * 0x80 are the same on both sides and skip the tables. Decoding loses nothing, but encoding puts a
 * question mark for a character without a byte.
 */
#include "cp1250.h"

#include <QList>

#include <array>
#include <unordered_map>

namespace core {

namespace {

// Bytes 0x80..0xFF of code page 1250. The five bytes the code page leaves
// undefined map to the C1 control of the same value, so every byte survives a
// round trip through UTF-8.
constexpr std::array<char16_t, 128> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

const std::unordered_map<char16_t, unsigned char>& reverseTable() {
  static const std::unordered_map<char16_t, unsigned char> table = [] {
    std::unordered_map<char16_t, unsigned char> t;
    // Entry 0x2A holds 0x015E, for example, so that character maps back to byte 0xAA.
    for (int i = 0; i < 128; ++i) t[kHigh[i]] = static_cast<unsigned char>(0x80 + i);
    // Romanian letters with the comma below are kept with the cedilla, as the
    // office's existing data holds them.
    t[0x0218] = 0xAA;  // Ș -> Ş
    // These four entries work one way only: byte 0xAA decodes to the cedilla letter, so a
    // comma-below letter does not come back as it was typed.
    t[0x0219] = 0xBA;  // ș -> ş
    t[0x021A] = 0xDE;  // Ț -> Ţ
    t[0x021B] = 0xFE;  // ț -> ţ
    return t;
  }();
  return table;
}

// Returns the byte as 0 to 255, or -1 when the character has none.
int encodeChar(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  // Without this check the cast below would cut 0x120AC to 0x20AC and wrongly find byte 0x80.
  if (c > 0xFFFF) return -1;
  const auto& t = reverseTable();
  auto it = t.find(static_cast<char16_t>(c));
  return it == t.end() ? -1 : it->second;
}

}  // namespace

std::string toCp1250(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  // Whole code points, not UTF-16 units, so a character stored as a surrogate pair becomes one
  // question mark instead of two.
  const QList<uint> codes = text.toUcs4();
  for (uint c : codes) {
    int b = encodeChar(c);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

std::string toCp1250(std::string_view utf8) {
  bool ascii = true;
  for (char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return std::string(utf8);
  return toCp1250(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

QString fromCp1250ToQString(std::string_view bytes) {
  QString out;
  out.resize(static_cast<qsizetype>(bytes.size()));
  QChar* p = out.data();
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    *p++ = QChar(b < 0x80 ? char16_t(b) : kHigh[b - 0x80]);
  }
  return out;
}

// The input must not be a view into `out`, which is cleared before the bytes are read.
void Cp1250ToUtf8(std::string_view bytes, std::string& out) {
  struct Seq {
    unsigned char len;
    char b[3];
  };
  static const std::array<Seq, 128> table = [] {
    std::array<Seq, 128> t{};
    for (int i = 0; i < 128; ++i) {
      const char16_t c = kHigh[static_cast<size_t>(i)];
      // Table entries start at 0x81, so the one-byte form is not needed. 0x015E becomes C5 9E
      // here; 0x20AC takes the other branch and becomes E2 82 AC.
      if (c < 0x800) {
        t[static_cast<size_t>(i)] = {2, {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}};
      } else {
        t[static_cast<size_t>(i)] = {3,
                                     {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                                      static_cast<char>(0x80 | (c & 0x3F))}};
      }
    }
    return t;
  }();
  out.clear();
  // Only an estimate: text with many three-byte characters makes the string grow further.
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      const Seq& q = table[b - 0x80];
      out.append(q.b, q.len);
    }
  }
}

std::string fromCp1250(std::string_view bytes) {
  bool ascii = true;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return std::string(bytes);
  return fromCp1250ToQString(bytes).toStdString();
}

// Uses the same lookup as toCp1250, so true means that no character would be replaced there. An
// empty text fits.
bool fitsCp1250(const QString& text) {
  const QList<uint> codes = text.toUcs4();
  for (uint c : codes)
    if (encodeChar(c) < 0) return false;
  return true;
}

}  // namespace core
