#pragma once

// The file-system requests of the game modules (major 6): the package state, with the open
// package files passed along so that a module reads them on its own, and the module's own
// files below "game" in the home path.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Handle.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/Serialize.h"

namespace FS {

// Serves one request; displayName ("SGame", "CGame") names the module in the error of an
// unknown minor.
void HandleFileSystemSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel, const std::string& displayName);

// The package state as a module receives it.
struct PakRecordMsg {
    std::string name;
    std::string version;
    std::optional<uint32_t> checksum;
    uint32_t type = 0;
    std::string path;
};
struct LoadedPakRecordMsg {
    PakRecordMsg pak;
    std::optional<uint32_t> realChecksum;
    int64_t timestamp = 0; // seconds
    // An open zip package: borrowed by the writer, owned by the reader.
    std::optional<IPC::HandleRecord> descriptor;
    std::string pathPrefix;
};
struct FileIndexRecordMsg {
    std::string path;
    uint32_t pakIndex = 0;
    uint64_t offset = 0;
};
struct PackageStateMsg {
    std::string homePath;
    std::string libPath;
    std::vector<PakRecordMsg> availablePaks;
    std::vector<LoadedPakRecordMsg> loadedPaks;
    std::vector<FileIndexRecordMsg> fileIndex;
};

using FSInitializeMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(6, 0)>, IPC::Reply<PackageStateMsg>>;
using FSHomePathFileExistsMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(6, 1), std::string>, IPC::Reply<bool>>;
using FSHomePathTimestampMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(6, 2), std::string>, IPC::Reply<std::optional<int64_t>>>;
using FSHomePathMoveFileMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(6, 3), std::string, std::string>, IPC::Reply<bool>>;
using FSHomePathDeleteFileMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(6, 4), std::string>, IPC::Reply<bool>>;
using FSHomePathListFilesMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(6, 5), std::string>,
    IPC::Reply<std::optional<std::vector<std::string>>>>;
using FSHomePathListFilesRecursiveMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(6, 6), std::string>,
    IPC::Reply<std::optional<std::vector<std::string>>>>;
using FSPakPathTimestampMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(6, 7), uint32_t, std::string>,
    IPC::Reply<std::optional<int64_t>>>;
using FSPakPathLoadPakMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(6, 8), uint32_t, std::optional<uint32_t>, std::string, bool>>;

} // namespace FS

namespace IPC {

// Header-only, so that a module built apart from the engine reads the same wire form.
template <>
struct SerializeTraits<FS::PakRecordMsg> {
    static constexpr size_t kMinSize = 4 + 4 + 1 + 4 + 4;
    static void Write(Writer& writer, const FS::PakRecordMsg& pak)
    {
        writer.Write(pak.name);
        writer.Write(pak.version);
        writer.Write(pak.checksum);
        writer.Write(pak.type);
        writer.Write(pak.path);
    }
    static FS::PakRecordMsg Read(Reader& reader)
    {
        FS::PakRecordMsg pak;
        pak.name = reader.Read<std::string>();
        pak.version = reader.Read<std::string>();
        pak.checksum = reader.Read<std::optional<uint32_t>>();
        pak.type = reader.Read<uint32_t>();
        pak.path = reader.Read<std::string>();
        return pak;
    }
};

// The descriptor travels as an attached file handle (mode 0) announced by a bool.
template <>
struct SerializeTraits<FS::LoadedPakRecordMsg> {
    static constexpr size_t kMinSize = SerializeTraits<FS::PakRecordMsg>::kMinSize + 1 + 8 + 1 + 4;
    static void Write(Writer& writer, const FS::LoadedPakRecordMsg& pak)
    {
        writer.Write(pak.pak);
        writer.Write(pak.realChecksum);
        writer.Write(pak.timestamp);
        writer.Write(pak.descriptor.has_value());
        if (pak.descriptor)
            writer.WriteHandle(*pak.descriptor);
        writer.Write(pak.pathPrefix);
    }
    static FS::LoadedPakRecordMsg Read(Reader& reader)
    {
        FS::LoadedPakRecordMsg pak;
        pak.pak = reader.Read<FS::PakRecordMsg>();
        pak.realChecksum = reader.Read<std::optional<uint32_t>>();
        pak.timestamp = reader.Read<int64_t>();
        if (reader.Read<bool>())
            pak.descriptor.emplace(reader.TakeHandle());
        pak.pathPrefix = reader.Read<std::string>();
        return pak;
    }
};

template <>
struct SerializeTraits<FS::FileIndexRecordMsg> {
    static constexpr size_t kMinSize = 4 + 4 + 8;
    static void Write(Writer& writer, const FS::FileIndexRecordMsg& entry)
    {
        writer.Write(entry.path);
        writer.Write(entry.pakIndex);
        writer.Write(entry.offset);
    }
    static FS::FileIndexRecordMsg Read(Reader& reader)
    {
        FS::FileIndexRecordMsg entry;
        entry.path = reader.Read<std::string>();
        entry.pakIndex = reader.Read<uint32_t>();
        entry.offset = reader.Read<uint64_t>();
        return entry;
    }
};

template <>
struct SerializeTraits<FS::PackageStateMsg> {
    static constexpr size_t kMinSize = 4 * 5;
    static void Write(Writer& writer, const FS::PackageStateMsg& state)
    {
        writer.Write(state.homePath);
        writer.Write(state.libPath);
        writer.Write(state.availablePaks);
        writer.Write(state.loadedPaks);
        writer.Write(state.fileIndex);
    }
    static FS::PackageStateMsg Read(Reader& reader)
    {
        FS::PackageStateMsg state;
        state.homePath = reader.Read<std::string>();
        state.libPath = reader.Read<std::string>();
        state.availablePaks = reader.Read<std::vector<FS::PakRecordMsg>>();
        state.loadedPaks = reader.Read<std::vector<FS::LoadedPakRecordMsg>>();
        state.fileIndex = reader.Read<std::vector<FS::FileIndexRecordMsg>>();
        return state;
    }
};

} // namespace IPC
