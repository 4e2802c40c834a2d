// A small writer of compact JSON text for the tool's --json output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sdk::cli {

class JsonOut {
  public:
    JsonOut& beginObject();
    JsonOut& endObject();
    JsonOut& beginArray();
    JsonOut& endArray();
    // The member name of the next value inside an object.
    JsonOut& key(std::string_view name);
    JsonOut& value(std::string_view text);
    JsonOut& value(const char* text);
    JsonOut& value(int64_t number);
    JsonOut& value(int32_t number) { return value(static_cast<int64_t>(number)); }
    JsonOut& value(double number);
    JsonOut& value(bool flag);
    JsonOut& null();

    const std::string& text() const { return out_; }

  private:
    void separate();

    std::string out_;
    // One entry per open object or array: true until its first element.
    std::vector<bool> first_;
    bool afterKey_ = false;
};

// `text` as a JSON string, quotes included.
std::string jsonQuoted(std::string_view text);

}  // namespace sdk::cli
