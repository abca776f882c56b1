#pragma once

// Helpers shared by the data item and object tests: byte vectors, fixture
// files and a stand-in for Context.

#include "framework/ApplicationKit/ContextLink.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/UtilityKit/PBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_support
{

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadObjectFixture(char const* name)
{
    const std::string path = std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/object/" + name;
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.good()) << path;
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The written bytes [0, position).
inline Bytes Written(PBuffer const& buffer)
{
    if (buffer.Data() == nullptr)
        return {};
    return Bytes(buffer.Data(), buffer.Data() + buffer.Position());
}

// An owned buffer ready to be read: exactly the bytes, position 0.
inline PBuffer Readable(Bytes const& bytes)
{
    PBuffer buffer;
    if (!bytes.empty()) {
        EXPECT_EQ(buffer.MakeAvailable(static_cast<int>(bytes.size())), 0);
        std::copy(bytes.begin(), bytes.end(), buffer.Data());
    }
    buffer.SetPosition(0);
    return buffer;
}

inline void Append32(Bytes& out, std::uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// Stands in for Context: records the notifications it is handed and keeps
// a settings message.
class FakeContext : public ContextLink
{
public:
    virtual ~FakeContext() = default;

    int DeliverMessage(PMessage* message) override
    {
        codes.push_back(message->what);
        items.push_back(message->FindPointer("dataitem"));
        return 0;
    }
    PMessage* SettingsMessage() override { return &settings; }

    std::vector<std::uint32_t> codes;
    std::vector<void*> items;
    PMessage settings;
};

} // namespace test_support
