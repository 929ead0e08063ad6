#include "room_config.h"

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
    RoomSettings settings{place.room, place.brokers, place.ice, place.watching};
    if (settings.brokers.empty())
        settings.brokers = config.value.brokers;
    if (settings.ice.empty())
        settings.ice = config.value.ice;
    return openRoomLink(hosting, settings, giveUp);
}

std::string roomInvitation(const std::string &room) {
    Result<RoomConfig> config = readRoomConfig(roomConfigPath());
    if (!config.value.page.empty())
        return "Send this link to the other player: " + config.value.page + "?join=" + room;
    return "The other player joins with: korrin-tavrel --join " + room;
}
