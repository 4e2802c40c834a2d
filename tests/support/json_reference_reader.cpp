/*
 * Parses one JSON value from text by recursive descent over a string stream, with one character of
 * look-ahead. The dispatcher picks a reader from the next character, and arrays and objects call
 * back into it for their parts. The stream and the depth counter are shared by all levels, so a
 * failed stream at a deep level is seen by every level above it. A syntax error travels up as an
 * invalid Json, and the containers around it turn invalid too. Text after the first complete value
 * is not looked at, so "1 x" reads as 1.
 */
#include "support/json_reference_reader.h"

#include <cstring>
#include <locale>
#include <sstream>

namespace sdk {

namespace {

// Bounds the recursion, and so the stack use. The 256th nested bracket is entered with depth_ at
// 255 and accepted; the 257th finds 256 and is refused.
constexpr int kMaxDepth = 256;

class StreamReader {
  public:
    explicit StreamReader(const std::string& text) : in_(text) {
        // The classic locale keeps '.' as the decimal point and turns off digit grouping, whatever
        // the global locale is.
        in_.imbue(std::locale::classic());
    }

    Json readValue() {
        skipBlanks();
        // Reaching the end in skipBlanks sets only eofbit; a further peek or get then sets
        // failbit. For "[" it is the peek for ']' in readArray that fails the stream, and this
        // test ends the recursion.
        if (in_.fail())
            return Json::invalid();
        int c = in_.peek();
        if (c == '-' || (c >= '0' && c <= '9'))
            return readNumber();
        if (c == 'n')
            return readLiteral("null") ? Json() : Json::invalid();
        if (c == 'f')
            return readLiteral("false") ? Json(false) : Json::invalid();
        if (c == 't')
            return readLiteral("true") ? Json(true) : Json::invalid();
        // Numbers and literals need their first character left in the stream. Strings and
        // containers do not, so their readers start just after the opening character.
        in_.get();
        if (c == '"')
            return readString();
        if (c == '[' || c == '{') {
            if (depth_ >= kMaxDepth)
                return Json::invalid();
            ++depth_;
            Json result = c == '[' ? readArray() : readObject();
            --depth_;
            return result;
        }
        return Json::invalid();
    }

  private:
    // Skips every byte outside 0x21..0x7E, so control bytes and bytes from 0x80 up count as blanks
    // between tokens, not only JSON whitespace. The test for the end is essential, since the loop
    // would otherwise never finish.
    void skipBlanks() {
        if (in_.fail())
            return;
        for (;;) {
            int c = in_.peek();
            if (c == std::char_traits<char>::eof() || (c >= 0x21 && c <= 0x7E))
                return;
            in_.get();
        }
    }

    bool readLiteral(const char* word) {
        std::size_t length = std::strlen(word);
        char buffer[8] = {};
        // Extracts at most `length` characters and stops early at a newline or the end, so "nul"
        // gives a count of 3 and fails. The buffer must hold the longest word plus a zero byte: 6
        // for "false".
        in_.get(buffer, static_cast<std::streamsize>(length + 1));
        return static_cast<std::size_t>(in_.gcount()) == length &&
               std::memcmp(buffer, word, length) == 0;
    }

    Json readNumber() {
        double value = 0;
        // Formatted extraction decides what a number is, so "01" reads as 1, while a lone "-" or
        // an overflowing "1e999" fails the stream.
        in_ >> value;
        if (in_.fail())
            return Json::invalid();
        return Json(value);
    }

    static int control(int letter) {
        static const char table[][2] = {
            {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}};
        for (const auto& pair : table)
            if (letter == pair[0])
                return pair[1];
        return -1;
    }

    // Expects the opening quote to be consumed already. Text that ends before the closing quote
    // still yields what was collected, but the failed stream then makes an enclosing array or
    // object invalid.
    Json readString() {
        std::string text;
        const int eof = std::char_traits<char>::eof();
        int c = in_.get();
        if (c == eof)
            return Json(text);
        while (c != '"') {
            if (c == '\\') {
                int d = in_.peek();
                if (control(d) >= 0) {
                    in_.get();
                    c = control(d);
                } else if (d == '"') {
                    in_.get();
                    c = '"';
                }
            }
            text.push_back(static_cast<char>(c));
            c = in_.get();
            if (c == eof)
                return Json(text);
        }
        return Json(text);
    }

    Json readArray() {
        // Empty brackets return this untouched default value, the same one readValue gives for
        // null.
        Json result;
        skipBlanks();
        if (in_.fail())
            return Json::invalid();
        if (in_.peek() == ']') {
            in_.get();
            return result;
        }
        Json element = readValue();
        if (!element.isValid())
            return Json::invalid();
        result.append(std::move(element));
        skipBlanks();
        while (!in_.fail() && in_.peek() == ',') {
            in_.get();
            // After a comma a value is required: in "[1,]" readValue meets ']' and returns
            // invalid.
            element = readValue();
            if (!element.isValid())
                return Json::invalid();
            result.append(std::move(element));
            skipBlanks();
        }
        if (in_.fail())
            return Json::invalid();
        // Without std::move the conditional expression would copy the whole tree.
        return in_.get() == ']' ? std::move(result) : Json::invalid();
    }

    Json readObject() {
        Json result;
        skipBlanks();
        if (in_.fail())
            return Json::invalid();
        int c = in_.get();
        if (c == '}')
            return result;
        if (c != '"')
            return Json::invalid();
        std::string name = readString().asString();
        skipBlanks();
        if (in_.get() != ':')
            return Json::invalid();
        Json value = readValue();
        if (!value.isValid())
            return Json::invalid();
        result.set(name, std::move(value));
        skipBlanks();
        while (!in_.fail() && in_.peek() == ',') {
            in_.get();
            skipBlanks();
            // A comma must be followed by another quoted name, so "{"a":1,}" is invalid.
            if (in_.get() != '"')
                return Json::invalid();
            name = readString().asString();
            skipBlanks();
            if (in_.fail() || in_.get() != ':')
                return Json::invalid();
            value = readValue();
            if (!value.isValid())
                return Json::invalid();
            result.set(name, std::move(value));
            skipBlanks();
        }
        if (in_.fail())
            return Json::invalid();
        return in_.get() == '}' ? std::move(result) : Json::invalid();
    }

    std::istringstream in_;
    int depth_ = 0;
};

}  // namespace

Json readJsonByStream(const std::string& text) {
    StreamReader reader(text);
    return reader.readValue();
}

}  // namespace sdk
