// SHA-256 fed in pieces, answered as 64 lower-case hexadecimal characters.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace korimel::attachments {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const unsigned char> bytes);
    void update(std::string_view bytes);
    // The digest of everything fed; call once.
    std::string hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::string sha256_hex(std::string_view bytes);

}  // namespace korimel::attachments
