/*
 * Extracts records of four integers with any non-space character between them, and stops at the
 * first incomplete record, which is dropped.
 */
#include "checks/color_reference.h"

#include <locale>
#include <sstream>

namespace sdk::fuzz {

std::vector<HexlumeLedColor> decodeColorsByStream(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::vector<HexlumeLedColor> colors;
    for (;;) {
        HexlumeLedColor color{};
        char separator = 0;
        if (!(in >> color.ledId >> separator >> color.r >> separator >> color.g >> separator >>
              color.b)) {
            return colors;
        }
        colors.push_back(color);
        // Input that ends after the fourth number keeps the record just added.
        if (!(in >> separator)) {
            return colors;
        }
    }
}

}  // namespace sdk::fuzz
