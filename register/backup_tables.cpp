/*
 * Turns a dBase or FoxPro table from elsewhere into one the program's own dbf code can open. The
 * header is checked and its field descriptors are turned into a list of source positions and
 * target types. A table that already fits is moved or copied byte for byte; any other is rewritten
 * record by record, its text decoded from the code page named in the header. Decode and Encode
 * share one CP852 table, used forwards for reading and as a reverse map for writing.
 */
#include "backup_tables.h"

#include <QByteArray>
#include <QHash>
#include <QVariant>

#include <cstring>
#include <fstream>
#include <vector>

#include "cp1250.h"
#include "dbf.h"

namespace reg::ra {

namespace {

// CP852 (DOS Central European), bytes 0x80 to 0xFF.
constexpr char16_t kCp852[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7, 0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE,
    0x0179, 0x00C4, 0x0106, 0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A, 0x015B, 0x00D6,
    0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D,
    0x017E, 0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x011A, 0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE, 0x011B, 0x2518, 0x250C,
    0x2588, 0x2584, 0x0162, 0x016E, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4, 0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0};

// Reverse of kCp852, built once on the first call: index 0 holds U+00C7, so that letter maps back
// to byte 0x80.
const QHash<char16_t, char>& Cp852Bytes() {
  static const QHash<char16_t, char> map = [] {
    QHash<char16_t, char> m;
    for (int i = 0; i < 128; ++i) m.insert(kCp852[i], static_cast<char>(0x80 + i));
    return m;
  }();
  return map;
}

// The levels whose header and field descriptors the engine reads as they are.
bool EngineReadsLevel(uint8_t v) {
  // A level missing here but accepted by KnownLevel, such as 0x30, is still imported, but through
  // the rewriting path.
  switch (v) {
    case 0x03: case 0x83: case 0x8B: case 0x8E: case 0xF5: case 0x43: case 0x63: case 0xCB: case 0xE5:
      return true;
    default:
      return false;
  }
}

// Levels with the 32-byte header and 32-byte descriptors: dBase III and IV
// (with or without memo), FoxBASE+, FoxPro 2 and Visual FoxPro.
bool KnownLevel(uint8_t v) {
  return EngineReadsLevel(v) || v == 0x30 || v == 0x31 || v == 0x32 || v == 0xFB;
}

uint32_t Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
// The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24 would
// not fit a signed int.
uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

struct ForeignField {
  dbf::Field field;   // as written into the copy (type C, N, D or L)
  char sourceType = 'C';
  // Counted from the start of the record, whose byte 0 is the deletion mark, so the first field
  // sits at 1.
  uint32_t offset = 0;
  uint32_t length = 0;
  // Kept apart from field.decimals, which may be lowered for the copy while the source text must
  // still be parsed with its own count.
  int sourceDecimals = 0;
  // A field that is not kept still takes up its bytes in the source record, so it stays in the
  // list and counts towards the offsets.
  bool kept = true;
};

std::string ReadWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw dbf::Error(file, "nu pot deschide tabela");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes;
}

// Reads one field at p by its source type, not by the type it gets in the copy. A blank character
// field gives an invalid QVariant, which the caller passes on as an empty value.
QVariant ForeignValue(const ForeignField& f, const char* p, CodePage page) {
  switch (f.sourceType) {
    case 'C': {
      std::string_view text(p, f.length);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
      if (text.empty()) return {};
      return Decode(text, page);
    }
    case 'I': {
      const auto* u = reinterpret_cast<const unsigned char*>(p);
      // The signed cast restores negatives: bytes FF FF FF FF give -1, not 4294967295.
      return qlonglong(static_cast<int32_t>(Le32(u)));
    }
    case 'B': {
      double d;
      // Copied out because a field may start at any offset, so p need not be aligned for a double.
      std::memcpy(&d, p, sizeof d);
      return d;
    }
    case 'Y': {
      int64_t v;
      std::memcpy(&v, p, sizeof v);
      // The stored integer counts ten-thousandths: 123456 becomes 12.3456.
      return static_cast<double>(v) / 10000.0;
    }
    default: {
      dbf::Field read;
      read.name = f.field.name;
      read.type = f.sourceType == 'F' ? 'N' : f.sourceType;
      read.length = static_cast<int>(f.length);
      read.decimals = f.sourceDecimals;
      return dbf::parseField(read, p);
    }
  }
}

}  // namespace

// Any driver byte not listed, zero included, is read as CP1250.
CodePage CodePageOfDriver(uint8_t driver) {
  switch (driver) {
    case 0x64:  // DOS Eastern European
    case 0x87:  // DOS Slovenian
      return CodePage::Cp852;
    default:
      return CodePage::Cp1250;
  }
}

// Not a full inverse of CodePageOfDriver: 0x87 reads as CP852 but comes back as 0x64.
uint8_t DriverOfCodePage(CodePage page) { return page == CodePage::Cp852 ? 0x64 : dbf::kLanguageDriverCp1250; }

QString Decode(std::string_view bytes, CodePage page) {
  if (page == CodePage::Cp1250) return core::fromCp1250ToQString(bytes);
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.append(b < 0x80 ? QChar(b) : QChar(kCp852[b - 0x80]));
  }
  return out;
}

std::string Encode(const QString& text, CodePage page) {
  if (page == CodePage::Cp1250) return core::toCp1250(text);
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (QChar ch : text) {
    char16_t u = ch.unicode();
    // CP852 has only the cedilla forms, so without this folding the comma-below letters would be
    // written as '?'.
    if (u == 0x0219) u = 0x015F;  // ș -> ş
    if (u == 0x0218) u = 0x015E;
    if (u == 0x021B) u = 0x0163;  // ț -> ţ
    if (u == 0x021A) u = 0x0162;
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    const auto it = Cp852Bytes().constFind(u);
    out.push_back(it == Cp852Bytes().constEnd() ? '?' : it.value());
  }
  return out;
}

// On the untouched path the source may be moved away; on the rewriting path it stays in place. The
// header checks come before either, so a damaged table throws without touching the target.
void PrepareForeignTable(const fs::path& source, const fs::path& target) {
  const std::string bytes = ReadWholeFile(source);
  // 32 header bytes plus at least the descriptor terminator.
  if (bytes.size() < 33) throw dbf::Error(source, "antet trunchiat (fisierul nu este o tabela dBase)");
  const auto* hdr = reinterpret_cast<const unsigned char*>(bytes.data());
  const uint8_t level = hdr[0];
  if (!KnownLevel(level)) throw dbf::Error(source, "nivel dBase necunoscut");
  const uint32_t count = Le32(hdr + 4);
  const uint32_t headerLength = Le16(hdr + 8);
  const uint32_t recordLength = Le16(hdr + 10);
  if (headerLength < 33 || headerLength > bytes.size() || recordLength < 1)
    throw dbf::Error(source, "antet deteriorat");
  const CodePage page = CodePageOfDriver(hdr[29]);

  std::vector<ForeignField> fields;
  uint32_t offset = 1;
  // Stays true only while the file can be used byte for byte; one field that needs converting
  // clears it for the whole table.
  bool plain = EngineReadsLevel(level) && page == CodePage::Cp1250 && hdr[14] == 0 && hdr[15] == 0;
  bool terminated = false;
  for (uint32_t pos = 32; pos + 1 <= headerLength; pos += 32) {
    if (hdr[pos] == 0x0D) {
      terminated = true;
      break;
    }
    // Leaves terminated false, so a descriptor cut off by the header's end is refused after the
    // loop.
    if (pos + 32 > headerLength) break;
    const unsigned char* d = hdr + pos;
    ForeignField f;
    f.field.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
    for (char& c : f.field.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    f.sourceType = static_cast<char>(std::toupper(d[11]));
    f.length = d[16];
    f.field.decimals = d[17];
    f.sourceDecimals = d[17];
    // FoxPro and Clipper keep long character fields' length in two bytes.
    if (f.sourceType == 'C' && level != 0x03 && level != 0x83) {
      // The decimals byte is the high half of the length here: bytes 2C 01 mean 300 characters.
      f.length = Le16(d + 16);
      f.field.decimals = 0;
    }
    f.offset = offset;
    offset += f.length;
    switch (f.sourceType) {
      case 'C':
        f.field.type = 'C';
        // Only the copy is narrowed; f.length keeps the full width for reading and for the next
        // offset.
        f.field.length = static_cast<int>(std::min<uint32_t>(f.length, 254));
        if (f.length > 254) plain = false;
        break;
      case 'N':
      case 'F':
        f.field.type = 'N';
        f.field.length = static_cast<int>(f.length);
        if (f.sourceType == 'F' || f.length > 20 || f.field.decimals >= f.field.length) {
          f.field.length = 20;
          f.field.decimals = std::min(f.field.decimals, 8);
        }
        break;
      case 'D':
      case 'L':
        f.field.type = f.sourceType;
        f.field.length = static_cast<int>(f.length);
        break;
      case 'I':
        f.field.type = 'N';
        // Room for the longest 32-bit value, -2147483648, sign included.
        f.field.length = 11;
        f.field.decimals = 0;
        plain = false;
        break;
      case 'B':
      case 'Y':
        f.field.type = 'N';
        f.field.length = 20;
        f.field.decimals = f.sourceType == 'Y' ? 4 : std::min(f.field.decimals, 8);
        plain = false;
        break;
      default:  // memo, general, picture, time, the null flags
        f.kept = false;
        plain = false;
        break;
    }
    if (f.field.name.empty() || f.length == 0) throw dbf::Error(source, "descriere de camp deteriorata");
    fields.push_back(std::move(f));
  }
  if (!terminated || fields.empty()) throw dbf::Error(source, "antet fara terminator (fisier deteriorat)");
  // Fields of 10 and 5 bytes need a record length of 16 with the deletion mark; a mismatch would
  // shift every later value.
  if (offset != recordLength) throw dbf::Error(source, "lungimea inregistrarii nu corespunde campurilor");
  // Computed in 64 bits, since count times record length can exceed 32. Passing it keeps every
  // record read below inside bytes.
  if (uint64_t(headerLength) + uint64_t(count) * recordLength > bytes.size())
    throw dbf::Error(source, "numarul de inregistrari depaseste sfarsitul fisierului");

  std::error_code ec;
  if (plain) {
    // A rename can fail, for instance across file systems; the copy then does the same job.
    fs::rename(source, target, ec);
    if (!ec) return;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    if (ec) throw dbf::Error(target, ec.message());
    return;
  }

  std::vector<dbf::Field> layout;
  for (const ForeignField& f : fields)
    if (f.kept) layout.push_back(f.field);
  if (layout.empty()) throw dbf::Error(source, "tabela fara campuri");
  fs::remove(target, ec);
  dbf::createFile(target, layout);
  std::vector<std::vector<QVariant>> batch;
  constexpr size_t kBatch = 20000;
  batch.reserve(std::min<size_t>(count, kBatch));
  for (uint32_t i = 0; i < count; ++i) {
    const char* rec = bytes.data() + headerLength + size_t(i) * recordLength;
    // Deleted records are dropped from a rewritten table, while a moved or copied one keeps them
    // with their marks.
    if (rec[0] == '*') continue;
    std::vector<QVariant> row;
    row.reserve(layout.size());
    for (const ForeignField& f : fields) {
      if (!f.kept) continue;
      QVariant v = ForeignValue(f, rec + f.offset, page);
      // Cut after decoding, so the limit counts characters of the text rather than source bytes.
      if (f.field.type == 'C' && v.isValid()) v = v.toString().left(f.field.length);
      row.push_back(std::move(v));
    }
    batch.push_back(std::move(row));
    // Limits the converted rows held at once: 45000 records go out as 20000, 20000 and a last 5000
    // after the loop.
    if (batch.size() == kBatch) {
      dbf::appendRows(target, batch);
      batch.clear();
    }
  }
  if (!batch.empty()) dbf::appendRows(target, batch);
}

}  // namespace reg::ra
