// korimel-standin-service: the Korimel service's stand-in on loopback.
//
//   korimel-standin-service [--port N] [--host 127.0.0.1] [--state FILE]
//                           [--account EMAIL:PASSWORD]... [--access-ttl SECS] [--refresh-ttl SECS]
//                           [--code-ttl SECS] [--tls-cert PEM --tls-key PEM]
//
// Prints "listening on http://HOST:PORT" (https with a certificate) once it accepts connections. Ends on
// SIGINT/SIGTERM. A port another service already listens on ends it at once, with status 1: the
// port is this service's alone.
#include <csignal>
#include <iostream>
#include <string>
#include <thread>

#include "assistant.hpp"
#include "standin.hpp"

namespace {
standin::Standin* running = nullptr;

void on_signal(int) {
    if (running) running->stop();
}

int usage(const std::string& why) {
    std::cerr << "korimel-standin-service: " << why << "\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    standin::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        auto v = value();
        if (!v) return usage("missing value after " + arg);
        try {
            if (arg == "--port")
                options.port = std::stoi(*v);
            else if (arg == "--host")
                options.host = *v;
            else if (arg == "--state")
                options.state_file = *v;
            else if (arg == "--access-ttl")
                options.access_ttl_secs = std::stoll(*v);
            else if (arg == "--refresh-ttl")
                options.refresh_ttl_secs = std::stoll(*v);
            else if (arg == "--code-ttl")
                options.code_ttl_secs = std::stoll(*v);
            else if (arg == "--tls-cert")
                options.tls_cert = *v;
            else if (arg == "--tls-key")
                options.tls_key = *v;
            else if (arg == "--account") {
                auto colon = v->find(':');
                if (colon == std::string::npos) return usage("--account takes EMAIL:PASSWORD");
                options.accounts.emplace_back(v->substr(0, colon), v->substr(colon + 1));
            } else {
                return usage("unknown option " + arg);
            }
        } catch (const std::exception&) {
            return usage("bad value for " + arg);
        }
    }
    // Loopback only: this service has no real accounts and no protection.
    if (options.host != "127.0.0.1" && options.host != "::1" && options.host != "localhost")
        return usage("--host must be a loopback address");

    std::signal(SIGPIPE, SIG_IGN);
    standin::Standin service(options);
    standin::add_auth_routes(service);
    auto work = std::make_shared<standin::DeviceWork>();
    standin::add_device_routes(service, work);
    standin::add_control_routes(service);
    standin::add_asset_routes(service);
    standin::add_executor_routes(service, work);
    auto assistant = std::make_shared<standin::Assistant>(service, work);
    standin::add_run_routes(service, assistant);
    standin::add_session_routes(service, assistant);
    standin::add_run_stream_routes(service, assistant);
    standin::add_billing_routes(service, assistant);
    standin::add_assistant_hooks(service, assistant);
    standin::add_update_routes(service);

    auto port = service.bind();
    if (!port) {
        std::cerr << "korimel-standin-service: " << port.error() << "\n";
        return 1;
    }
    running = &service;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::cout << "listening on " << (options.tls_cert ? "https" : "http") << "://" << options.host << ":" << *port
              << std::endl;
    service.serve();
    assistant->join_players();
    return 0;
}
