#include "hostsim/profile.h"

#include <fstream>
#include <sstream>
#include <type_traits>

#include "hostsim/handler_support.h"

namespace sdk::hostsim {
namespace {

using detail::isArray;
using detail::isNumber;
using detail::isObject;
using detail::isString;

// Reads members with their kinds checked; the first problem sticks.
class Reader {
  public:
    bool failed() const { return !error.empty(); }

    void fail(const std::string& where, const std::string& what) {
        if (error.empty())
            error = where + ": " + what;
    }

    // Absent members keep the default; present ones must be of the kind.
    void readInt(const sdk::Json& object, const char* name, const std::string& where, int& out) {
        if (!object.hasMember(name))
            return;
        const std::optional<int> value = detail::intMember(object, name);
        if (!value)
            return fail(where, std::string("\"") + name + "\" must be a whole number");
        out = *value;
    }

    void readDouble(const sdk::Json& object, const char* name, const std::string& where,
                    double& out) {
        if (!object.hasMember(name))
            return;
        const sdk::Json value = object.get(name);
        if (!isNumber(value))
            return fail(where, std::string("\"") + name + "\" must be a number");
        out = value.asDouble();
    }

    void readString(const sdk::Json& object, const char* name, const std::string& where,
                    std::string& out) {
        if (!object.hasMember(name))
            return;
        const std::optional<std::string> value = detail::stringMember(object, name);
        if (!value)
            return fail(where, std::string("\"") + name + "\" must be a string");
        out = *value;
    }

    // Arrays read "[]" as null, so null is an empty list too.
    sdk::Json list(const sdk::Json& object, const char* name, const std::string& where) {
        const sdk::Json value = object.get(name);
        if (value.isNull() || isArray(value))
            return value;
        fail(where, std::string("\"") + name + "\" must be an array");
        return sdk::Json();
    }

    sdk::Json element(const sdk::Json& list, int i, const std::string& where) {
        sdk::Json value = list.get(i);
        if (!isObject(value))
            fail(where, "must be an object");
        return value;
    }

    std::string error;
};

int count(const sdk::Json& list) {
    return list.isNull() ? 0 : list.size();
}

Led readLed(Reader& r, const sdk::Json& json, const std::string& where) {
    Led led;
    if (!json.hasMember("ledId"))
        r.fail(where, "\"ledId\" missing");
    r.readInt(json, "ledId", where, led.ledId);
    r.readDouble(json, "top", where, led.top);
    r.readDouble(json, "left", where, led.left);
    r.readDouble(json, "height", where, led.height);
    r.readDouble(json, "width", where, led.width);
    r.readString(json, "key", where, led.keyName);
    r.readInt(json, "vendorKey", where, led.vendorKey);
    return led;
}

Channel readChannel(Reader& r, const sdk::Json& json, const std::string& where) {
    Channel channel;
    const sdk::Json devices = r.list(json, "devices", where);
    for (int i = 0; i < count(devices); ++i) {
        const std::string at = where + ".devices[" + std::to_string(i) + "]";
        const sdk::Json part = r.element(devices, i, at);
        ChannelDevice attached;
        r.readInt(part, "type", at, attached.type);
        r.readInt(part, "deviceLedCount", at, attached.ledCount);
        channel.devices.push_back(attached);
    }
    return channel;
}

template <typename Value>
void readProperties(Reader& r, const sdk::Json& json, const char* name, const std::string& where,
                    std::map<int, Value>& out) {
    const sdk::Json list = r.list(json, name, where);
    for (int i = 0; i < count(list); ++i) {
        const std::string at = where + "." + name + "[" + std::to_string(i) + "]";
        const sdk::Json entry = r.element(list, i, at);
        int id = 0;
        if (!entry.hasMember("id") || !entry.hasMember("value"))
            r.fail(at, "needs id and value");
        r.readInt(entry, "id", at, id);
        const sdk::Json value = entry.get("value");
        if constexpr (std::is_same_v<Value, bool>) {
            if (value.type() != sdk::JsonTypeBool)
                r.fail(at, "\"value\" must be true or false");
            out[id] = value.asBool();
        } else {
            int number = 0;
            r.readInt(entry, "value", at, number);
            out[id] = number;
        }
    }
}

Device readDevice(Reader& r, const sdk::Json& json, const std::string& where) {
    Device device;
    r.readInt(json, "type", where, device.type);
    r.readString(json, "model", where, device.model);
    r.readString(json, "deviceId", where, device.deviceId);
    r.readInt(json, "physicalLayout", where, device.physicalLayout);
    r.readInt(json, "logicalLayout", where, device.logicalLayout);
    r.readInt(json, "capsMask", where, device.capsMask);
    const sdk::Json leds = r.list(json, "leds", where);
    for (int i = 0; i < count(leds); ++i) {
        const std::string at = where + ".leds[" + std::to_string(i) + "]";
        device.leds.push_back(readLed(r, r.element(leds, i, at), at));
    }
    const sdk::Json channels = r.list(json, "channels", where);
    for (int i = 0; i < count(channels); ++i) {
        const std::string at = where + ".channels[" + std::to_string(i) + "]";
        device.channels.push_back(readChannel(r, r.element(channels, i, at), at));
    }
    readProperties(r, json, "boolProperties", where, device.boolProperties);
    readProperties(r, json, "int32Properties", where, device.int32Properties);
    return device;
}

}  // namespace

ProfileResult parseProfile(const std::string& text) {
    const sdk::Json root = sdk::Json::parse(text);
    if (!isObject(root))
        return {std::nullopt, "profile: not a JSON object"};
    Reader r;
    DeviceModel model;
    const sdk::Json devices = r.list(root, "devices", "profile");
    for (int i = 0; i < count(devices) && !r.failed(); ++i) {
        const std::string at = "devices[" + std::to_string(i) + "]";
        model.devices.push_back(readDevice(r, r.element(devices, i, at), at));
    }
    if (r.failed())
        return {std::nullopt, r.error};
    const std::string problem = validateDeviceModel(model);
    if (!problem.empty())
        return {std::nullopt, problem};
    return {std::move(model), {}};
}

ProfileResult loadProfileFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {std::nullopt, path + ": cannot be read"};
    std::ostringstream text;
    text << in.rdbuf();
    ProfileResult result = parseProfile(text.str());
    if (!result.model)
        result.error = path + ": " + result.error;
    return result;
}

std::string profileText(const DeviceModel& model) {
    sdk::Json root;
    sdk::Json devices;
    for (const Device& device : model.devices) {
        sdk::Json d;
        d["type"] = sdk::Json(device.type);
        d["model"] = sdk::Json(device.model);
        d["deviceId"] = sdk::Json(device.deviceId);
        d["physicalLayout"] = sdk::Json(device.physicalLayout);
        d["logicalLayout"] = sdk::Json(device.logicalLayout);
        d["capsMask"] = sdk::Json(device.capsMask);
        for (const Led& led : device.leds) {
            sdk::Json l;
            l["ledId"] = sdk::Json(led.ledId);
            l["top"] = sdk::Json(led.top);
            l["left"] = sdk::Json(led.left);
            l["height"] = sdk::Json(led.height);
            l["width"] = sdk::Json(led.width);
            if (!led.keyName.empty())
                l["key"] = sdk::Json(led.keyName);
            if (led.vendorKey != 0)
                l["vendorKey"] = sdk::Json(led.vendorKey);
            d["leds"].append(std::move(l));
        }
        for (const Channel& channel : device.channels) {
            sdk::Json c;
            sdk::Json& parts = c["devices"];
            for (const ChannelDevice& attached : channel.devices) {
                sdk::Json part;
                part["type"] = sdk::Json(attached.type);
                part["deviceLedCount"] = sdk::Json(attached.ledCount);
                parts.append(std::move(part));
            }
            d["channels"].append(std::move(c));
        }
        for (const auto& [id, value] : device.boolProperties) {
            sdk::Json p;
            p["id"] = sdk::Json(id);
            p["value"] = sdk::Json(value);
            d["boolProperties"].append(std::move(p));
        }
        for (const auto& [id, value] : device.int32Properties) {
            sdk::Json p;
            p["id"] = sdk::Json(id);
            p["value"] = sdk::Json(static_cast<int>(value));
            d["int32Properties"].append(std::move(p));
        }
        devices.append(std::move(d));
    }
    root["devices"] = std::move(devices);
    return root.toString();
}

}  // namespace sdk::hostsim
