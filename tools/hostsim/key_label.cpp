/*
 * Shortens a key name in steps: the whole name, the short forms in table order, the digit of a
 * four-character "Num" name, and last a plain cut. A later step runs only when the earlier ones
 * gave nothing that fits, and the result is never longer than the width.
 */
#include "hostsim/key_label.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <vector>

namespace sdk::hostsim {
namespace {

// Short forms as printed on real keycaps, longest first; the number pad's
// keys are what they show.
const std::map<std::string, std::vector<std::string>>& shortForms() {
    // The lookup takes the first form that fits, so within an entry a longer form must stand
    // before a shorter one or it would never be chosen.
    static const std::map<std::string, std::vector<std::string>> forms = {
        {"Backspace", {"Bksp", "BS"}},
        {"Backslash", {"\\"}},
        {"CapsLock", {"Caps"}},
        {"PrintScreen", {"PrtSc", "PrSc", "PSc"}},
        {"ScrollLock", {"ScrLk", "ScLk", "SLk"}},
        {"Pause", {"Paus", "Pau"}},
        {"NumLock", {"NumLk", "NmLk", "NLk"}},
        {"Insert", {"Ins"}},
        {"Delete", {"Del"}},
        {"PageUp", {"PgUp", "PgU"}},
        {"PageDown", {"PgDn", "PgD"}},
        {"Escape", {"Esc"}},
        {"Enter", {"Ent"}},
        {"NumEnter", {"Enter", "Ent"}},
        {"NumSlash", {"/"}},
        {"NumStar", {"*"}},
        {"NumMinus", {"-"}},
        {"NumPlus", {"+"}},
        {"NumDecimal", {"."}},
        {"LeftShift", {"Shift", "Shft"}},
        {"RightShift", {"Shift", "Shft"}},
        {"LeftCtrl", {"Ctrl"}},
        {"RightCtrl", {"Ctrl"}},
        {"LeftAlt", {"Alt"}},
        {"RightAlt", {"AltGr", "Alt"}},
        {"LeftMeta", {"Meta", "Win"}},
        {"RightMeta", {"Meta", "Win"}},
        {"Menu", {"Mnu"}},
        {"Space", {""}},
        {"Left", {"Lt"}},
        {"Right", {"Rt"}},
        {"Down", {"Dn"}},
    };
    return forms;
}

bool fits(const std::string& text, int width) {
    return static_cast<int>(text.size()) <= width;
}

}  // namespace

std::string keyLabel(const std::string& name, int width) {
    // Also keeps a negative width from turning into a huge length in the cut at the end.
    if (width <= 0)
        return {};
    if (fits(name, width))
        return name;
    const auto known = shortForms().find(name);
    if (known != shortForms().end()) {
        // "PrintScreen" at width 4 skips "PrtSc" and gives "PrSc"; at width 2 no form fits and the
        // cut gives "Pr".
        for (const std::string& form : known->second) {
            if (fits(form, width))
                return form;
        }
    }
    // Names outside the table: the number pad's digits, then a cut.
    if (name.size() == 4 && name.compare(0, 3, "Num") == 0)
        return name.substr(3);
    return name.substr(0, static_cast<size_t>(width));
}

}  // namespace sdk::hostsim
