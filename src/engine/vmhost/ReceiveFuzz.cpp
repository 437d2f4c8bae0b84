// Datagram bytes from a module, through the receive side and the reader.
//
// Input: a sequence of datagrams, each [u8 descriptor count][u16 length][bytes]. Each is
// sent raw with that many descriptors attached (at most 10), then the engine receives
// whole messages until the socket is empty and reads every kind of value from them. Any
// descriptor left open afterwards is a leak.

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/testing/TestSupport.h"

namespace {

struct Connection {
    IPC::Channel engine;
    IPC::Socket module;
    int devNull;
};

Connection& GetConnection()
{
    static Connection connection = [] {
        auto [engine, module] = IPC::Socket::CreatePair();
        fcntl(engine.Fd(), F_SETFL, O_NONBLOCK);
        fcntl(module.Fd(), F_SETFL, O_NONBLOCK);
        return Connection {IPC::Channel(std::move(engine)), std::move(module), open("/dev/null", O_RDONLY | O_CLOEXEC)};
    }();
    return connection;
}

void SendDatagram(Connection& connection, const uint8_t* bytes, size_t length, size_t fdCount)
{
    // A full socket buffer refuses the rest; that is an input like any other.
    (void)IPCTest::SendBytes(connection.module.Fd(), bytes, length, std::vector<int>(fdCount, connection.devNull));
}

template <typename Body>
void IgnoringDrops(Body&& body)
{
    try {
        body();
    } catch (const Sys::DropErr&) {
    }
}

void ReadEverything(IPC::Reader& reader)
{
    IgnoringDrops([&] { (void)reader.Read<std::string>(); });
    IgnoringDrops([&] { (void)reader.Read<std::vector<std::pair<std::string, std::string>>>(); });
    IgnoringDrops([&] { (void)reader.Read<std::map<std::string, int32_t>>(); });
    IgnoringDrops([&] { (void)reader.Read<std::optional<std::vector<int32_t>>>(); });
    IgnoringDrops([&] { (void)reader.Read<std::vector<bool>>(); });
    IgnoringDrops([&] { (void)reader.Read<IPC::FileHandle>(); });
    IgnoringDrops([&] { (void)reader.Read<IPC::SharedMemory>().Map(); });
    IgnoringDrops([&] { (void)reader.Read<std::vector<IPC::FileHandle>>(); });
    IgnoringDrops([&] { reader.CheckEndRead(); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Connection& connection = GetConnection();
    int fdsBefore = IPCTest::OpenFdCount();

    for (size_t offset = 0, datagrams = 0; offset + 3 <= size && datagrams < 16; ++datagrams) {
        size_t fdCount = data[offset] % 11;
        size_t length = data[offset + 1] | (data[offset + 2] << 8);
        offset += 3;
        length = std::min(length, size - offset);
        SendDatagram(connection, data + offset, length, fdCount);
        offset += length;
    }

    for (int messages = 0; messages < 64; ++messages) {
        bool empty = false;
        try {
            auto [id, reader] = connection.engine.RecvMsg();
            (void)id;
            ReadEverything(reader);
        } catch (const Sys::DropErr& drop) {
            empty = drop.message() == "IPC: Timed out while waiting for VM message";
        }
        if (empty)
            break;
    }

    if (IPCTest::OpenFdCount() != fdsBefore)
        __builtin_trap();
    return 0;
}
