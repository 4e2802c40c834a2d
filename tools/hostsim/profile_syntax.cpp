/*
 * Checks a profile's JSON text by recursive descent, in one pass and without building any values.
 * run() reads the root and hands it to value(), which passes control to object(), array(),
 * string() or number() by the first character; the first two call value() again for what they
 * hold. They share the cursor pos_ and write object paths, member positions and the first error
 * straight into the ProfileSyntax. The void methods report failure through out_.error, so the
 * loops test failed() after each nested value and unwind.
 */
#include "hostsim/profile_syntax.h"

#include <algorithm>
#include <cctype>

namespace sdk::hostsim {
namespace {

// Nesting deeper than any profile needs is refused, so a hostile file
// cannot exhaust the stack.
constexpr int kMaxDepth = 64;

// Holds references to the text and the result, so both must outlive it. One instance serves one
// scan, since pos_ only starts at 0 on construction.
class Scanner {
  public:
    Scanner(const std::string& text, ProfileSyntax& out) : text_(text), out_(out) {
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n')
                lineStarts_.push_back(i + 1);
        }
    }

    void run() {
        skipSpace();
        if (atEnd())
            return fail("the file is empty");
        // Needs a character at pos_, hence the check for empty text above. kindAt() does not
        // validate: whatever matches no other kind is called a number, so rootKind means something
        // only when the scan ends without an error.
        out_.rootKind = kindAt();
        value("", 0);
        if (!failed()) {
            skipSpace();
            if (!atEnd())
                fail("more text after the end of the profile");
        }
    }

  private:
    bool failed() const { return !out_.error.empty(); }
    bool atEnd() const { return pos_ >= text_.size(); }

    // The first error wins, so a caller that fails again while unwinding cannot replace it. The
    // position reported is pos_ at the time of the call; string() and number() rewind pos_ first
    // when the start of the token is the better place to point at.
    void fail(const std::string& what) {
        if (failed())
            return;
        // rfind(..., 0) == 0 tests for a prefix. Text that stops after {"a" gives "the text ends
        // early: expected ':' after the member name", while messages that do not begin with
        // "expected" stay as they are.
        out_.error =
            atEnd() && what.rfind("expected", 0) == 0 ? "the text ends early: " + what : what;
        locate(pos_, out_.line, out_.column);
    }

    char kindAt() const {
        const char c = text_[pos_];
        if (c == '{' || c == '[' || c == '"')
            return c;
        if (c == 't' || c == 'f')
            return 't';
        return c == 'n' ? 'l' : 'n';
    }

    void skipSpace() {
        while (!atEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                            text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    // Skips white space even when it returns false, so an error raised next points at the
    // offending character and not at the gap before it.
    bool take(char c) {
        skipSpace();
        if (!atEnd() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // On success pos_ is left just past the value. `path` names the value for the objects below
    // it, and `depth` is 0 for the root.
    void value(const std::string& path, int depth) {
        skipSpace();
        if (atEnd())
            return fail("expected a value");
        // Depths 0 to 64 pass, so 65 arrays may nest if the innermost is empty; even a plain
        // number inside that one would be at depth 65 and is refused.
        if (depth > kMaxDepth)
            return fail("nested too deeply");
        const char c = text_[pos_];
        if (c == '{')
            return object(path, depth);
        if (c == '[')
            return array(path, depth);
        if (c == '"') {
            std::string ignored;
            string(ignored);
            return;
        }
        // The cast matters where char is signed: a byte above 127 would be negative, which
        // std::isdigit does not accept.
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c)))
            return number();
        for (const char* word : {"true", "false", "null"}) {
            const std::string w(word);
            // compare() stops at the end of the text, so a cut-off "tru" does not match. What
            // follows the word is left to the caller: in [truex] the array finds x where it wants
            // ',' or ']'.
            if (text_.compare(pos_, w.size(), w) == 0) {
                pos_ += w.size();
                return;
            }
        }
        fail("expected a value");
    }

    void object(const std::string& path, int depth) {
        // Recorded before the first member is looked for, so that "{}" leaves a trace too.
        out_.objectPaths.insert(path);
        ++pos_;
        if (take('}'))
            return;
        // Each round reads one member. After a comma the loop insists on another name, so {"a":1,}
        // fails at the closing brace.
        for (;;) {
            skipSpace();
            ProfileMember member;
            member.objectPath = path;
            // string() moves pos_ past the name, so the offset of its opening quote is kept for
            // locate().
            const size_t at = pos_;
            if (atEnd() || text_[pos_] != '"')
                return fail("expected a member name in quotes");
            if (!string(member.name))
                return;
            locate(at, member.line, member.column);
            // Added before the value is scanned, which puts a member ahead of those nested in it.
            // A repeated name gets one entry for each time it occurs.
            out_.members.push_back(member);
            if (!take(':'))
                return fail("expected ':' after the member name");
            // A root member's path has no leading dot: "devices" at the root, "[0]" added by
            // array(), then ".leds" gives "devices[0].leds".
            value(path.empty() ? member.name : path + "." + member.name, depth + 1);
            if (failed())
                return;
            if (take('}'))
                return;
            if (!take(','))
                return fail("expected ',' or '}'");
        }
    }

    void array(const std::string& path, int depth) {
        ++pos_;
        if (take(']'))
            return;
        for (int index = 0;; ++index) {
            value(path + "[" + std::to_string(index) + "]", depth + 1);
            if (failed())
                return;
            if (take(']'))
                return;
            if (!take(','))
                return fail("expected ',' or ']'");
        }
    }

    // Escapes are passed over in pairs; the JSON reader gives them meaning.
    bool string(std::string& raw) {
        const size_t start = pos_;
        ++pos_;
        while (!atEnd()) {
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c == '\n') {
                fail("a line break inside a string (is a '\"' missing?)");
                return false;
            }
            if (c == '\\' && pos_ + 1 < text_.size()) {
                raw += text_.substr(pos_, 2);
                pos_ += 2;
                continue;
            }
            raw += c;
            ++pos_;
        }
        // Back to the opening quote, as the end of the text would say nothing about which string
        // was left open.
        pos_ = start;
        fail("the string that starts here has no closing '\"'");
        return false;
    }

    void number() {
        const size_t start = pos_;
        if (text_[pos_] == '-')
            ++pos_;
        // Returns false when it finds no digit, which is what refuses "-", "1." and "2e+".
        auto digits = [&] {
            const size_t from = pos_;
            while (!atEnd() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
                ++pos_;
            return pos_ > from;
        };
        bool ok = digits();
        if (ok && !atEnd() && text_[pos_] == '.') {
            ++pos_;
            ok = digits();
        }
        if (ok && !atEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (!atEnd() && (text_[pos_] == '+' || text_[pos_] == '-'))
                ++pos_;
            ok = digits();
        }
        if (!ok) {
            pos_ = start;
            fail("a malformed number");
        }
    }

    // Turns a byte offset into a line and column, both from 1. For "a\nbc" lineStarts_ is {0, 2};
    // offset 3 lies past both, so the line is 2 and the column 3 - 2 + 1 = 2. The initial 0 in
    // lineStarts_ guarantees that next - 1 exists. Columns count bytes, so a tab is one and a
    // multibyte character several.
    void locate(size_t at, int& line, int& column) const {
        const auto next = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), at);
        line = static_cast<int>(next - lineStarts_.begin());
        column = static_cast<int>(at - *(next - 1)) + 1;
    }

    const std::string& text_;
    ProfileSyntax& out_;
    size_t pos_ = 0;
    std::vector<size_t> lineStarts_{0};
};

}  // namespace

// A failed scan still returns the members and paths met before the error, so look at `error`
// first.
ProfileSyntax scanProfileSyntax(const std::string& text) {
    ProfileSyntax syntax;
    Scanner(text, syntax).run();
    return syntax;
}

}  // namespace sdk::hostsim
