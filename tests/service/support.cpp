/*
 * Builds the shared pieces of the service tests. Standin puts the ready-made account ahead of any
 * caller arguments, and connect turns a base URL into a ServiceConnection with a fixed two-second
 * connect wait. SessionFixture wires a SessionStore to that connection and counts expiry callbacks
 * in a shared counter. ensure_private_keyring starts a private dbus-daemon and
 * gnome-keyring-daemon once per process and points this process at that bus. A file-scope Keyring
 * owns both children until exit, when it stops the keyring daemon, then the bus, then deletes the
 * temporary home.
 */
#include "support.hpp"

#include <spdlog/sinks/base_sink.h>

#include <cstdlib>

#include "runtime/log.hpp"

namespace service_test {

Standin::Standin(std::vector<std::string> extra_args)
    : StandinService([&] {
          // The lambda runs at once because the base class must get its finished argument list in
          // the initialiser list; the account comes first and extra_args follow it.
          std::vector<std::string> args = {"--account", std::string(kEmail) + ":" + kPassword};
          args.insert(args.end(), extra_args.begin(), extra_args.end());
          return args;
      }()) {}

std::string Standin::verification_code(const std::string& registration_id) {
    // The registration id is appended to the query without escaping, and the reply's "code" member
    // is converted to a string.
    return get("/_standin/verification-code?registrationId=" + registration_id)["code"];
}

korimel::ServiceConnection connect(const std::string& base, std::chrono::milliseconds idle) {
    auto url = korimel::validate_base_url(base, korimel::kApiUrlVariable, korimel::kApiLabel);
    // A bad base fails the test at setup with the validator's own message, not at the first
    // request.
    if (!url) throw std::runtime_error(url.error());
    auto settings = korimel::http_client_settings("1.2.3", *url);
    settings->exchange_idle_timeout = idle;
    settings->connect_timeout = std::chrono::milliseconds(2000);
    auto client = korimel::HttpClient::create(*settings);
    return korimel::ServiceConnection{*url, *client};
}

SessionFixture::SessionFixture(const std::string& base, korimel::SessionTiming timing,
                               korimel::SessionStore::Clock clock, std::chrono::milliseconds idle) {
    // The lambda holds its own copy of the counter, so a callback from a SessionStore that
    // outlives the fixture still writes to live memory.
    auto count = expired;
    session = std::make_shared<korimel::SessionStore>(
        connect(base, idle), store, [count] { ++*count; }, timing, std::move(clock));
}

namespace {
struct Keyring {
    std::unique_ptr<Child> bus;
    std::unique_ptr<Child> daemon;
    std::filesystem::path home;
    // The keyring daemon is stopped before the bus it is registered on, and the throw-away home is
    // removed only after both are gone.
    ~Keyring() {
        if (daemon) daemon->stop();
        if (bus) bus->stop();
        if (!home.empty()) std::filesystem::remove_all(home);
    }
};
std::unique_ptr<Keyring> keyring;
std::once_flag keyring_once;

bool name_owned(const std::string& address) {
    Child probe({"dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
    probe.wait();
    // The dbus-send reply is read as text, and the Secret Service name counts as owned only when
    // the reply contains "boolean true".
    return probe.output_to_end().find("boolean true") != std::string::npos;
}
}  // namespace

void ensure_private_keyring() {
    std::call_once(keyring_once, [] {
        auto k = std::make_unique<Keyring>();
        char tmpl[] = "/tmp/korimel-keyring-XXXXXX";
        k->home = mkdtemp(tmpl);
        // NOTE: a bus of our own, so that neither the desktop's keyring nor another test
        // binary's is touched, and the daemon's files live in a throw-away home.
        k->bus = std::make_unique<Child>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        // An empty line means the bus never printed a unix: address.
        auto address = k->bus->wait_for_line("unix:");
        if (address.empty()) throw std::runtime_error("dbus-daemon did not start: " + k->bus->output());
        // Overwriting the variable makes this process's own Secret Service clients reach the
        // private bus rather than the desktop's.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + address, "HOME=" + k->home.string(),
                                        "XDG_DATA_HOME=" + (k->home / "data").string(),
                                        "XDG_RUNTIME_DIR=" + k->home.string()};
        k->daemon = std::make_unique<Child>(
            std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env,
            "test-password");
        (void)korimel::testing::eventually([&] { return name_owned(address); });
        // Keyring is published only after everything has started. If anything throws first, k is
        // destroyed, which stops whatever started, and call_once lets a later call try again.
        keyring = std::move(k);
    });
}

}  // namespace service_test
