// One visitor from several lambdas, for std::visit: an alternative that none of them takes does
// not compile, so a new alternative of a variant is handled wherever it is visited.
#pragma once

namespace korimel {

template <class... Fs>
struct overloaded : Fs... {
    using Fs::operator()...;
};

}  // namespace korimel
