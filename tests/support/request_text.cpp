/*
 * Builds the exact JSON texts a request can have when object members may come out in any order,
 * and tests whether a given text is among them. requestTexts permutes the params first, then the
 * outer members around each result.
 */
#include "support/request_text.h"

#include <algorithm>

namespace sdk {
namespace test {
namespace {

std::string objectText(std::vector<Member> members) {
    std::string text = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        text += (i ? ",\"" : "\"") + members[i].first + "\":" + members[i].second;
    }
    return text + "}";
}

std::vector<std::string> permutedObjects(std::vector<Member> members) {
    std::vector<std::string> texts;
    // next_permutation returns false after the last sorted order, so only a sorted start yields
    // every order.
    std::sort(members.begin(), members.end());
    do {
        texts.push_back(objectText(members));
    } while (std::next_permutation(members.begin(), members.end()));
    return texts;
}

}  // namespace

std::vector<std::string> requestTexts(const std::string& method,
                                      const std::vector<Member>& params) {
    const std::string methodText = "\"" + method + "\"";
    if (params.empty()) {
        return {objectText({{"method", methodText}})};
    }
    std::vector<std::string> texts;
    // Two params give 2 texts of the params object, each in 2 outer orders: 4 in all.
    for (const std::string& paramsText : permutedObjects(params)) {
        for (const std::string& text :
             permutedObjects({{"method", methodText}, {"params", paramsText}})) {
            texts.push_back(text);
        }
    }
    return texts;
}

bool isRequest(const std::string& text, const std::string& method,
               const std::vector<Member>& params) {
    const auto texts = requestTexts(method, params);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace test
}  // namespace sdk
