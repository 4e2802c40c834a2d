// Exact request texts, independent of the order in which object members
// come out (the order of a hash map).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sdk {
namespace test {

// One member: its name and its value as compact JSON text.
using Member = std::pair<std::string, std::string>;

// Every text the writer may produce for {"method": method, "params": {params}};
// no "params" member when `params` is empty.
std::vector<std::string> requestTexts(const std::string& method, const std::vector<Member>& params);

// True when `text` is one of them.
bool isRequest(const std::string& text, const std::string& method,
               const std::vector<Member>& params);

}  // namespace test
}  // namespace sdk
