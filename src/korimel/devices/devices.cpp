/*
 * Registers this computer with the service and keeps the registration as a JSON secret in the
 * credential store, keyed by service origin and user. ensure_registered_device holds a per-account
 * lock, reads and parses the stored secret, and asks the service's device list whether that id
 * still exists; if it does, the registration is reused. Otherwise it registers under a cleaned
 * name by POST and saves the returned id and credential. clean_device_name strips control
 * characters before trimming and cutting the name.
 */
#include "korimel/devices/devices.hpp"

#include "runtime/json.hpp"
#include "runtime/log.hpp"
#include "runtime/trim.hpp"
#include "runtime/utf8.hpp"

namespace korimel {

namespace {
constexpr std::string_view kDevicesTarget = "korimel_lib::korimel::devices";
constexpr std::size_t kMaxNameLength = 80;

// C0 controls, DEL and the C1 range.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }
}  // namespace

std::string device_account(const BaseUrl& api_base, std::string_view user_id) {
    return "device@" + credential_origin(api_base) + "#" + std::string(user_id);
}

std::string encode_stored_device(const StoredDevice& device) {
    nlohmann::ordered_json j;
    j["device_id"] = device.device_id;
    j["credential"] = device.credential;
    j["name"] = device.name;
    return j.dump();
}

std::optional<StoredDevice> parse_stored_device(std::string_view secret) {
    auto j = nlohmann::json::parse(secret, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto* id = json::string_member(j, "device_id");
    auto* credential = json::string_member(j, "credential");
    auto* name = json::string_member(j, "name");
    // All three must be found; any other members are ignored.
    if (!id || !credential || !name) return std::nullopt;
    return StoredDevice{*id, *credential, *name};
}

std::string clean_device_name(std::string_view requested) {
    // Drop control characters code point by code point (U+0080..U+009F are two bytes).
    std::string kept;
    for (std::size_t i = 0; i < requested.size();) {
        auto c = static_cast<unsigned char>(requested[i]);
        // The length comes from the lead byte: "C2 85" gives n = 2 and cp = (2 << 6) | 5 = 0x85, a
        // C1 control, so both bytes are dropped.
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        n = std::min(n, requested.size() - i);
        char32_t cp = c;
        if (n == 2) cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(requested[i + 1]) & 0x3F);
        // Only one- and two-byte code points can be controls, so longer sequences are kept.
        if (!(n <= 2 && is_control(cp))) kept.append(requested.substr(i, n));
        i += n;
    }
    std::string out = utf8::cut(trim(kept), kMaxNameLength);
    if (out.empty()) return std::string(kDefaultDeviceName);
    return out;
}

asio::awaitable<Result<EnsuredDevice>> ensure_registered_device(std::shared_ptr<SessionStore> session,
                                                                std::string user_id, std::string requested_name) {
    const std::string account = device_account(session->api_base(), user_id);
    // NOTE: first-run setup and the executor's start both come here; without this lock two
    // overlapping calls would both register and leave an orphan device behind.
    auto lock = session->keyed_lock(account);
    // The guard lasts until the coroutine returns, covering the list, the POST and the save.
    auto guard = co_await lock->lock();

    auto stored_secret = KO_CO_TRY(session->credentials().read_credential(account));
    std::optional<StoredDevice> stored;
    // A secret that does not parse counts as none, so a new device is registered.
    if (stored_secret) stored = parse_stored_device(*stored_secret);

    if (stored) {
        // Only the first 100 listed devices are searched for the stored id.
        auto list = co_await session->send_authorized_request(std::string("GET"), std::string("/v1/devices?limit=100"));
        KO_CO_CHECK(list);
        // A list that is not a list says nothing about our device: registering again on it
        // would pile up devices.
        if (!list->is_array()) co_return fail(ErrorKind::internal, kUnexpectedDeviceList);
        for (const auto& entry : *list) {
            if (!entry.is_object()) continue;
            const std::string* id = json::string_member(entry, "id");
            if (id && *id == stored->device_id) co_return EnsuredDevice{*stored, false};
        }
        log::target(kDevicesTarget)->info("Stored device is no longer registered; registering this computer again");
    }

    // The cleaned name is the one stored.
    std::string name = clean_device_name(requested_name);
    nlohmann::json request = {{"name", name}};
    auto created =
        co_await session->send_authorized_request(std::string("POST"), std::string("/v1/devices"), std::move(request));
    KO_CO_CHECK(created);
    auto* id = json::string_member(*created, "id");
    auto* credential = json::string_member(*created, "credential");
    // An empty credential is refused to keep StoredDevice's never-empty rule.
    if (!id || !credential || credential->empty()) co_return fail(ErrorKind::internal, kUnexpectedDeviceRegistration);
    StoredDevice device{*id, *credential, name};
    if (auto saved = session->credentials().save_credential(account, encode_stored_device(device)); !saved)
        co_return std::unexpected(saved.error());
    co_return EnsuredDevice{device, true};
}

}  // namespace korimel
