#pragma once
// SHA-256, only to compare the bench's update stream with the recorded hash.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vantu::bench {

class Sha256
{
public:
    Sha256() { reset(); }
    void reset();
    void update(const uint8_t *data, size_t n);
    std::string hexDigest(); // finishes the hash

private:
    void block(const uint8_t *p);
    std::array<uint32_t, 8> h_{};
    std::array<uint8_t, 64> buf_{};
    size_t used_ = 0;
    uint64_t total_ = 0;
};

} // namespace vantu::bench
