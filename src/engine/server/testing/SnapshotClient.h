#pragma once

// What the Python client makes of the server's sequenced messages, in the shapes the tests
// compare: the items of one message and the states it rebuilt.

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/string/Format.h"
#include "engine/network/NetFields.h"
#include "engine/server/testing/PythonPeer.h"
#include "engine/server/testing/TestPlayerTable.h"

namespace ServerTest {

// The table as the client's "pstable" command gives it.
inline std::string PlayerTableCommand()
{
    std::string command = "pstable " + std::to_string(kTestPlayerStateSize);
    for (const netField_t& field : TestPlayerTable())
        command += Str::Format(" %d:%d", field.bits, field.offset);
    return command;
}

struct ReceivedMessage {
    int sequence = -1;
    int fragments = 0;
    std::vector<std::string> items;

    // The items joined by blanks.
    [[nodiscard]] std::string Text() const
    {
        std::string text;
        for (const std::string& item : items)
            text += (text.empty() ? "" : " ") + item;
        return text;
    }
    // The first item that starts with prefix, or empty.
    [[nodiscard]] std::string Item(const std::string& prefix) const
    {
        for (const std::string& item : items) {
            if (item.starts_with(prefix))
                return item;
        }
        return "";
    }
};

// The client's "message" answer; sequence -1 when nothing had arrived (within waitMs
// milliseconds for each datagram, for a server in another process).
inline ReceivedMessage ReceiveMessage(PythonPeer& peer, int waitMs = 0)
{
    ReceivedMessage message;
    const std::string line = peer.Command(waitMs > 0 ? "message " + std::to_string(waitMs) : std::string("message"));
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word != "message") {
        EXPECT_EQ(line, "none");
        return message;
    }
    words >> message.sequence >> word;
    message.fragments = std::stoi(word.substr(word.find('=') + 1));
    while (words >> word)
        message.items.push_back(word);
    return message;
}

inline std::string Hex(const void* bytes, size_t length)
{
    std::string hex;
    for (size_t i = 0; i < length; ++i)
        hex += Str::Format("%02x", static_cast<const uint8_t*>(bytes)[i]);
    return hex;
}

inline std::string Hex(const std::string& text)
{
    return Hex(text.data(), text.size());
}

// The client's "entities" answer for these states, ascending by number.
inline std::string EntitiesLine(const std::vector<entityState_t>& states)
{
    std::string line = "entities";
    for (const entityState_t& state : states)
        line += Str::Format(" %d:%s", state.number, Hex(&state, sizeof(state)));
    return line;
}

} // namespace ServerTest
