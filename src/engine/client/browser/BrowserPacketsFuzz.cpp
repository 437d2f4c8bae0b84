// Feeds one answer of a master or a server to the browser, from a fixed sender that was
// asked for its list, that has a ping and a status request out. The input's first byte
// picks the packet's word (and whether a pair list is present and which list the ping update
// serves); the rest follows the word, in a message exactly as large as the datagram so that
// AddressSanitizer sees any read past its end.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/client/session/ConnectionlessPackets.h"
#include "engine/client/browser/ServerBrowser.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/network/Message.h"
#include "engine/network/NetByteOrder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const bool ready = [] {
        Cvar::SetValue("logs.suppression.enabled", "on");
        return true;
    }();
    (void)ready;
    constexpr std::string_view kWords[] = {
        "getserversExtResponse", "getserversResponse", "getserversExtResponseLinks", "infoResponse\n", "statusResponse\n"};
    const std::string_view word = kWords[(data[0] & 7) % 5];

    netAddress_t sender;
    sender.type = Net::AddressType::Ip;
    sender.ip = {127, 0, 0, 1};
    sender.port = Net::HostToNetwork16(27950);
    Client::ServerBrowser& browser = Client::Browser();
    browser.askedMasters = {sender};
    browser.pingUpdateSource = (data[0] & 8) ? Client::ServerSource::Global : Client::ServerSource::Local;
    browser.pings[0].address = sender;
    browser.pings[0].time = -1;
    browser.pings[0].challenge = "abc";
    browser.statuses[0].address = sender;
    browser.statuses[0].pending = true;
    browser.statuses[0].print = (data[0] & 16) != 0;
    browser.serverLinks.clear();
    if (data[0] & 32) {
        netAddress_t link {};
        link.type = Net::AddressType::Dual;
        link.ip = {10, 0, 0, 1};
        link.port4 = Net::HostToNetwork16(27960);
        link.ip6[15] = 1;
        link.port6 = Net::HostToNetwork16(27960);
        browser.serverLinks.push_back(link);
    }
    if (data[0] & 64)
        Client::RestartGlobalList(-1);

    std::vector<uint8_t> buffer(4 + word.size() + size - 1);
    std::memset(buffer.data(), 0xFF, 4);
    std::memcpy(buffer.data() + 4, word.data(), word.size());
    std::memcpy(buffer.data() + 4 + word.size(), data + 1, size - 1);
    msg_t msg;
    MSG_Init(&msg, buffer.data(), static_cast<int32_t>(buffer.size()));
    msg.usedBytes = static_cast<int32_t>(buffer.size());
    CL_ProcessPacket(sender, msg);

    if (browser.globalCount > Client::kMaxGlobalServers || browser.localCount > Client::kMaxLocalServers
        || browser.serverLinks.size() > Client::kMaxServerLinks
        || browser.statuses[0].text.size() > Client::kMaxStatusChars)
        std::abort();
    for (int i = 0; i < browser.globalCount; ++i) {
        if (browser.globalServers[static_cast<size_t>(i)].label.size() > Client::kMaxServerLabel)
            std::abort();
    }
    return 0;
}
