#include "room_config.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "enet_link.h"

namespace {
// The public brokers and STUN servers the page uses too (docs/signalling.md).
const char *const DEFAULT_BROKERS[] = {
    "wss://test.mosquitto.org:8081/mqtt",
    "wss://broker.emqx.io:8084/mqtt",
    "wss://public:public@public.cloud.shiftr.io",
    "wss://broker-cn.emqx.io:8084/mqtt",
};
const char *const DEFAULT_ICE =
    R"({"iceServers":[{"urls":["stun:stun.l.google.com:19302",)"
    R"("stun:stun1.l.google.com:19302","stun:stun2.l.google.com:19302",)"
    R"("stun:stun.cloudflare.com:3478"]}]})";

// `text` as a value of a URL's query: all but the unreserved characters escaped.
std::string queryValue(const std::string &text) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string escaped;
    for (const unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += HEX[c >> 4];
            escaped += HEX[c & 0xf];
        }
    }
    return escaped;
}
} // namespace

std::string roomConfigPath() {
    const char *config = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    std::string folder =
        config != nullptr && *config != '\0' ? config : std::string(home ? home : ".") + "/.config";
    return folder + "/korrin-tavrel/online.json";
}

Result<RoomConfig> readRoomConfig(const std::string &path) {
    RoomConfig config;
    config.page = KORRIN_PAGE_ADDRESS;
    std::ifstream file(path);
    if (file) {
        std::stringstream text;
        text << file.rdbuf();
        auto json = nlohmann::json::parse(text.str(), nullptr, false);
        if (!json.is_object())
            return {config, path + " is not a JSON object"};
        if (json.contains("signal")) {
            const auto &signal = json["signal"];
            for (const auto &url : signal.is_array() ? signal : nlohmann::json::array({signal})) {
                if (!url.is_string())
                    return {config, path + ": \"signal\" is not a list of addresses"};
                config.brokers.push_back(url.get<std::string>());
            }
        }
        if (json.contains("ice")) {
            if (!json["ice"].is_object())
                return {config, path + ": \"ice\" is not a JSON object"};
            config.ice = json["ice"].dump();
        }
        if (json.contains("page")) {
            if (!json["page"].is_string())
                return {config, path + ": \"page\" is not an address"};
            config.page = json["page"].get<std::string>();
        }
    }
    if (config.brokers.empty())
        config.brokers.assign(std::begin(DEFAULT_BROKERS), std::end(DEFAULT_BROKERS));
    if (config.ice.empty())
        config.ice = DEFAULT_ICE;
    return {config, ""};
}

Result<std::unique_ptr<Link>> openLink(bool hosting, const LinkPlace &place,
                                       const std::function<bool()> &giveUp) {
    if (place.room.empty())
        return openNetLink(hosting, place.host, place.port, place.watching);
    Result<RoomConfig> config = readRoomConfig(roomConfigPath());
    if (!config.ok())
        return {nullptr, config.error};
    return openRoomLink(hosting, roomSettings(place, config.value), giveUp);
}

RoomSettings roomSettings(const LinkPlace &place, const RoomConfig &config) {
    RoomSettings settings{place.room, place.brokers, place.ice, place.watching};
    if (settings.brokers.empty())
        settings.brokers = config.brokers;
    if (settings.ice.empty())
        settings.ice = config.ice;
    return settings;
}

std::string roomInvitationLine(const RoomSettings &settings, const RoomConfig &config) {
    if (config.page.empty())
        return "The other player joins with: korrin-tavrel --join " + settings.room;
    std::string link = config.page + "?join=" + settings.room;
    if (!std::equal(settings.brokers.begin(), settings.brokers.end(), std::begin(DEFAULT_BROKERS),
                    std::end(DEFAULT_BROKERS))) {
        for (const std::string &broker : settings.brokers)
            link += "&signal=" + queryValue(broker);
    }
    if (settings.ice != DEFAULT_ICE)
        link += "&ice=" + queryValue(settings.ice);
    return "Send this link to the other player: " + link;
}

std::string roomInvitation(const LinkPlace &place) {
    const Result<RoomConfig> config = readRoomConfig(roomConfigPath());
    return roomInvitationLine(roomSettings(place, config.value), config.value);
}
