// A syntax pass over a profile's text, before the JSON reader sees it: the
// reader says neither where a text breaks off nor which members an object
// had, and it reads "{}" as null, so a profile's empty objects would be
// indistinguishable from a literal null.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace sdk::hostsim {

struct ProfileMember {
    std::string objectPath;  // "", "devices[0]", "devices[0].leds[3]", ...
    std::string name;
    int line = 0;
    int column = 0;
};

struct ProfileSyntax {
    // Empty when the text is well-formed JSON; else what is wrong at
    // line:column (both from 1).
    std::string error;
    int line = 0;
    int column = 0;
    char rootKind = 0;  // '{', '[', '"', 'n' (number), 't' (true/false), 'l' (null)
    std::vector<ProfileMember> members;  // in text order
    std::set<std::string> objectPaths;   // every object, empty ones included
};

ProfileSyntax scanProfileSyntax(const std::string& text);

}  // namespace sdk::hostsim
