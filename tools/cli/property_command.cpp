// property: one property value of a device.
#include <cstdio>
#include <string>

#include "arguments.h"
#include "commands.h"

namespace sdk::cli {

int runProperty(Context& context, const Arguments& arguments) {
    // checkProperty has seen the kind, the index and the id's bit.
    const std::string& kind = arguments.positional[0];
    const std::optional<int32_t> device = parseInt32(arguments.positional[1]);
    const std::optional<int32_t> id = parseNumber(arguments.positional[2]);
    char idText[16];
    std::snprintf(idText, sizeof idText, "0x%x", static_cast<unsigned>(*id));
    const std::string what =
        "property " + std::string(idText) + " of device " + std::to_string(*device);

    bool flag = false;
    int32_t number = 0;
    const bool found = kind == "bool" ? HexlumeGetBoolPropertyValue(*device, *id, &flag)
                                      : HexlumeGetInt32PropertyValue(*device, *id, &number);
    const HexlumeError error = HexlumeGetLastError();
    // The host may send a value together with an error code: that is a
    // refusal too.
    if (!found || error != ErrSuccess) {
        if (error == ErrSuccess || error == ErrInvalidArgument) {
            return reportError(context, what, ErrInvalidArgument,
                               "the host has no such device or property");
        }
        return reportFailure(context, what, error, 6);
    }
    if (context.json) {
        JsonOut json;
        json.beginObject().key("device").value(*device).key("property").value(*id);
        json.key("value");
        if (kind == "bool")
            json.value(flag);
        else
            json.value(number);
        json.endObject();
        printJson(json);
    } else {
        std::printf("%s = %s\n", what.c_str(),
                    kind == "bool" ? (flag ? "true" : "false") : std::to_string(number).c_str());
    }
    return ExitSuccess;
}

}  // namespace sdk::cli
