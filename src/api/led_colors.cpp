#include "api/led_colors.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "api/color_records_wide.h"
#include "api/envelope.h"

namespace sdk {
namespace {

// Every value a checked write can hold (LED ids up to kMaxLedId, and
// components) has its digits ready; anything else goes through to_chars.

struct DigitTable {
    char digits[kMaxLedId + 1][4] = {};
    uint8_t lengths[kMaxLedId + 1] = {};

    constexpr DigitTable() {
        for (int32_t value = 0; value <= static_cast<int32_t>(kMaxLedId); ++value) {
            char reversed[4] = {};
            int length = 0;
            int32_t rest = value;
            do {
                reversed[length++] = static_cast<char>('0' + rest % 10);
                rest /= 10;
            } while (rest != 0);
            for (int i = 0; i < length; ++i) {
                digits[value][i] = reversed[length - 1 - i];
            }
            lengths[value] = static_cast<uint8_t>(length);
        }
    }
};

constexpr DigitTable kDigits;

// Values with their separator after them, each in one 8-byte word with its
// length in the top byte, for the checked records: the four parts of a
// record are then four loads and four stores at offsets that wait on
// nothing but the lengths, and only the end of the record waits on the one
// before. The stored top byte lies past the part's text and is overwritten
// by the next part (or lies in the list's slack). One table, so that one
// register reaches all of it.
struct RecordCells {
    uint64_t ids[kMaxLedId + 1] = {};
    uint64_t components[256] = {};
    uint64_t lastComponents[256] = {};  // the blue component, before '#'

    constexpr RecordCells() {
        for (std::size_t value = 0; value <= kMaxLedId; ++value) {
            ids[value] = cell(value, ',');
            if (value < 256) {
                components[value] = cell(value, ',');
                lastComponents[value] = cell(value, '#');
            }
        }
    }

    static constexpr std::size_t lengthOf(uint64_t cell) { return cell >> 56; }

  private:
    // Little-endian: the first character in the lowest byte.
    static constexpr uint64_t cell(std::size_t value, char separator) {
        const uint8_t length = kDigits.lengths[value];
        uint64_t word = static_cast<unsigned char>(separator);
        for (int i = length - 1; i >= 0; --i) {
            word = word << 8 | static_cast<unsigned char>(kDigits.digits[value][i]);
        }
        return word | uint64_t{length + 1u} << 56;
    }
};

constexpr RecordCells kCells;
#if defined(__BYTE_ORDER__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the cells are stored as little-endian words");
#endif

constexpr std::size_t kRecordTextEstimate = 16;  // "1707,255,255,255#"

char* putNumber(char* out, int32_t value) {
    if (static_cast<uint32_t>(value) <= kMaxLedId) {
        std::memcpy(out, kDigits.digits[value], 4);  // whole cells: one move
        return out + kDigits.lengths[value];
    }
    return std::to_chars(out, out + 11, value).ptr;
}

// Writes "ledId,r,g,b#" into room for kMaxRecordText bytes.
char* putRecord(char* out, const HexlumeLedColor& color) {
    out = putNumber(out, color.ledId);
    *out++ = ',';
    out = putNumber(out, color.r);
    *out++ = ',';
    out = putNumber(out, color.g);
    *out++ = ',';
    out = putNumber(out, color.b);
    *out++ = '#';
    return out;
}

// Records joined by "#": each is written with a trailing '#' into room made
// ahead, and the last one's is cut off at the end.
class ColorListWriter {
  public:
    explicit ColorListWriter(std::size_t records) {
        text_.resize(records * (kRecordTextEstimate + 1) + kMaxRecordText);
    }

    void add(const HexlumeLedColor& color) {
        if (text_.size() - used_ < kMaxRecordText) {
            text_.resize(text_.size() * 2 + kMaxRecordText);
        }
        used_ = static_cast<std::size_t>(putRecord(&text_[used_], color) - text_.data());
    }

    std::string finish() {
        text_.resize(used_ > 0 ? used_ - 1 : 0);
        return std::move(text_);
    }

  private:
    std::string text_;
    std::size_t used_ = 0;
};

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Token reader with the manners of formatted stream extraction: blanks
// before each token are skipped, and a failed read ends everything.
class ColorListReader {
  public:
    explicit ColorListReader(const std::string& text)
        : pos_(text.data()), end_(text.data() + text.size()) {}

    bool readInt(int32_t& value) {
        skipSpace();
        const char* start = pos_;
        if (pos_ != end_ && (*pos_ == '+' || *pos_ == '-')) {
            ++pos_;
        }
        const bool negative = start != pos_ && *start == '-';
        int64_t magnitude = 0;
        const char* digits = pos_;
        while (pos_ != end_ && *pos_ >= '0' && *pos_ <= '9') {
            magnitude = magnitude * 10 + (*pos_ - '0');
            if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1) {
                return false;  // out of range: the stream would fail here
            }
            ++pos_;
        }
        if (pos_ == digits) {
            return false;
        }
        const int64_t signedValue = negative ? -magnitude : magnitude;
        if (signedValue > std::numeric_limits<int32_t>::max()) {
            return false;
        }
        value = static_cast<int32_t>(signedValue);
        return true;
    }

    // One separator: any non-blank character. False at the end of the text.
    bool readSeparator() {
        skipSpace();
        if (pos_ == end_) {
            return false;
        }
        ++pos_;
        return true;
    }

  private:
    void skipSpace() {
        while (pos_ != end_ && isSpace(*pos_)) {
            ++pos_;
        }
    }

    const char* pos_;
    const char* end_;
};

}  // namespace

bool checkLedColors(int32_t count, const HexlumeLedColor* colors, uint32_t flags) {
    if (count <= 0 || colors == nullptr) {
        return false;
    }
    // A component is in range when no bit above its lowest eight is set, so
    // negative ones fail too.
    const uint32_t componentMask = flags == kCheckRangeAndIds ? ~uint32_t{255} : 0;
    // Ids are known to be small: a flag per possible id finds repeats, in
    // the same pass as the other checks.
    bool seen[kMaxLedId + 1] = {};
    for (int32_t i = 0; i < count; ++i) {
        const HexlumeLedColor& c = colors[i];
        const auto id = static_cast<uint32_t>(c.ledId);
        const auto components =
            static_cast<uint32_t>(c.r) | static_cast<uint32_t>(c.g) | static_cast<uint32_t>(c.b);
        if ((components & componentMask) != 0 || id > kMaxLedId || seen[id]) {
            return false;
        }
        seen[id] = true;
    }
    return true;
}

namespace {

// A record's values as the checks and the cells take them: a negative one
// wraps to a large one and fails the range check.
struct CheckedValues {
    explicit CheckedValues(const HexlumeLedColor& c)
        : id(static_cast<uint32_t>(c.ledId)),
          r(static_cast<uint32_t>(c.r)),
          g(static_cast<uint32_t>(c.g)),
          b(static_cast<uint32_t>(c.b)) {}

    bool outOfRange() const { return (r | g | b) > 255 || id > kMaxLedId; }

    uint32_t id, r, g, b;
};

// One checked record, "ledId,r,g,b#", its values known to be in range.
char* putCheckedRecord(char* end, const CheckedValues& v) {
    const uint64_t idCell = kCells.ids[v.id];
    const uint64_t rCell = kCells.components[v.r];
    const uint64_t gCell = kCells.components[v.g];
    const uint64_t bCell = kCells.lastComponents[v.b];
    const std::size_t atR = RecordCells::lengthOf(idCell);
    const std::size_t atG = atR + RecordCells::lengthOf(rCell);
    const std::size_t atB = atG + RecordCells::lengthOf(gCell);
    std::memcpy(end, &idCell, 8);
    std::memcpy(end + atR, &rCell, 8);
    std::memcpy(end + atG, &gCell, 8);
    std::memcpy(end + atB, &bCell, 8);
    return end + atB + RecordCells::lengthOf(bCell);
}

}  // namespace

bool putCheckedLedColors(FrameBuffer& out, int32_t count, const HexlumeLedColor* colors,
                         RecordWriter writer) {
    if (count <= 0 || colors == nullptr) {
        return false;
    }
    const bool wide = writer == RecordWriter::kFastest && count > 8 && wideRecordsAvailable();
    char* const begin =
        out.grow(static_cast<std::size_t>(count) * kMaxCheckedRecordText + kCheckedListSlack);
    char* end = begin;
    // Ids that keep rising cannot repeat, and most lists come in id order:
    // the table of ids seen is made only once they stop rising.
    int32_t i = 0;
    int64_t previous = -1;
    for (; i < count; ++i) {
        const CheckedValues values(colors[i]);
        if (values.outOfRange()) {
            return false;
        }
        if (static_cast<int64_t>(values.id) <= previous) {
            break;
        }
        previous = values.id;
        end = putCheckedRecord(end, values);
        if (wide && i == 0) {
            // The wide writer compares each id with the one before: it
            // starts after the first record and stops where they do not rise.
            const WideRecords rest = putRisingRecordsWide(end, 1, count, colors);
            if (rest.refused) {
                return false;
            }
            end = rest.end;
            i = rest.next - 1;
            previous = colors[i].ledId;
        }
    }
    if (i < count) {
        bool seen[kMaxLedId + 1] = {};
        for (int32_t j = 0; j < i; ++j) {
            // Read again: an array that another thread changes meanwhile must
            // not reach past the table.
            const auto id = static_cast<uint32_t>(colors[j].ledId);
            if (id > kMaxLedId) {
                return false;
            }
            seen[id] = true;
        }
        for (; i < count; ++i) {
            const CheckedValues values(colors[i]);
            if (values.outOfRange() || seen[values.id]) {
                return false;
            }
            seen[values.id] = true;
            end = putCheckedRecord(end, values);
        }
    }
    out.commit(static_cast<std::size_t>(end - begin) - 1);  // no '#' after the last
    return true;
}

void putLedColors(FrameBuffer& out, const LedColorMap& colors) {
    if (colors.empty()) {
        return;
    }
    char* const begin = out.grow(colors.size() * kMaxRecordText);
    char* end = begin;
    for (const auto& entry : colors) {
        end = putRecord(end, entry.second);
    }
    out.commit(static_cast<std::size_t>(end - begin) - 1);
}

std::string encodeLedColors(int32_t count, const HexlumeLedColor* colors) {
    if (count <= 0) {
        return std::string();
    }
    ColorListWriter writer(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        writer.add(colors[i]);
    }
    return writer.finish();
}

std::string encodeLedColors(const LedColorMap& colors) {
    ColorListWriter writer(colors.size());
    for (const auto& entry : colors) {
        writer.add(entry.second);
    }
    return writer.finish();
}

std::vector<HexlumeLedColor> decodeLedColors(const std::string& text) {
    std::vector<HexlumeLedColor> records;
    ColorListReader reader(text);
    for (;;) {
        HexlumeLedColor color{};
        if (!reader.readInt(color.ledId) || !reader.readSeparator() || !reader.readInt(color.r) ||
            !reader.readSeparator() || !reader.readInt(color.g) || !reader.readSeparator() ||
            !reader.readInt(color.b)) {
            return records;
        }
        records.push_back(color);
        if (!reader.readSeparator()) {
            return records;  // the text may end right after a record
        }
    }
}

Json buildColorsRequest(const char* methodName, int32_t count, const HexlumeLedColor* colors) {
    Json params;
    params["ledsColors"] = Json(encodeLedColors(count, colors));
    return buildRequest(methodName, std::move(params));
}

Json buildFlushRequest(const DeviceColorMap& devices) {
    Json list;
    for (const auto& device : devices) {
        Json entry;
        entry["deviceIndex"] = Json(device.first);
        entry["ledColors"] = Json(encodeLedColors(device.second));
        list.append(std::move(entry));
    }
    Json params;
    params["ledsColorsByDeviceIndex"] = std::move(list);
    return buildRequest(method::kSetLedsColorsFlushBuffer, std::move(params));
}

}  // namespace sdk
