/*
 * Maps small integer handles to open files for the C-style FS_ calls. An opener takes a free
 * record from handleTable, fills it and marks it in use once the file is open; later calls check
 * the handle and then work either on a package file held whole in memory or on a home-path stream.
 * A write through a temporary replaces the real file only when FS_FCloseFile has synced and closed
 * it without error. The table and the buffer map are globals without a lock, so calls must not run
 * at the same time on several threads.
 */
#include "engine/filesystem/LegacyFiles.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/Syscalls.h"
#include "engine/filesystem/File.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/RawPath.h"
#include "engine/filesystem/detail/FsLog.h"
#include "engine/filesystem/detail/Syscalls.h"

namespace {

constexpr int kHandleCount = 64; // record 0 is never handed out

// What this layer writes (configs that hold passwords, partial downloads, module files) is
// for the user alone, like the home folder itself.
constexpr FS::FileAccess kWrittenAccess = FS::FileAccess::OwnerOnly;

// The buffers FS_ReadFile handed out for package files, until FS_FreeFile.
std::unordered_map<void*, std::unique_ptr<std::string>> pakFileBuffers;

// isPakFile decides which members count: fileData and filePos for a package file, file for a
// home-path stream. They mean something only while inUse is true; a free record may keep old
// values until AllocHandle resets them.
struct HandleRecord {
    bool inUse = false;
    bool isPakFile = false;
    // A file written through a temporary file: the OS path of the final file; the stream
    // writes that path with ".tmp" appended.
    std::optional<std::string> renameTo;
    int32_t owner = FS_OWNER_ENGINE;
    bool forceFlush = false;
    FS::File file;
    std::string fileData; // a package file, read whole
    int64_t filePos = 0;
};

std::array<HandleRecord, kHandleCount> handleTable;

// This has to stay below handleTable. Exit handlers and static destructors run in reverse order of
// registration and construction, so the table still exists when FS_DestroyHandleTable walks it.
[[maybe_unused]] const bool destroyAtExitRegistered = std::atexit(FS_DestroyHandleTable) == 0;

const Log::Logger& DefaultLog()
{
    return Log::DefaultLogger();
}

// The first free handle, its record made fresh: nothing of an earlier use (a pending
// rename above all) may carry over into the new one.
int AllocHandle()
{
    // Openers answer 0 for "no file", so the search starts at 1 and at most 63 files are open at
    // once.
    for (int handle = 1; handle < kHandleCount; handle++) {
        HandleRecord& record = handleTable[handle];
        if (record.inUse)
            continue;
        std::error_code ignored;
        record.file.Close(ignored);
        record.isPakFile = false;
        record.renameTo.reset();
        record.owner = FS_OWNER_ENGINE;
        record.forceFlush = false;
        record.fileData.clear();
        record.filePos = 0;
        // inUse is still false here. The caller sets it when its open has worked, so a failed open
        // needs no release; until then another call would return the same handle.
        return handle;
    }
    Sys::Drop("FS_AllocHandle: none free");
}

// Does not close the stream, so a caller with an open one closes it first. clear keeps the
// string's capacity, hence the shrink: a package file can be large.
void FreeRecord(HandleRecord& record)
{
    record.inUse = false;
    record.renameTo.reset();
    record.fileData.clear();
    record.fileData.shrink_to_fit();
}

// Opens a home-path file for reading into a new handle; the length, or -1 with handle 0.
// sizeWarning is the format of the refusal of a file that is too large.
int OpenHomeForReading(std::string_view name, int& handle, const char* sizeWarning)
{
    handle = AllocHandle();
    HandleRecord& record = handleTable[handle];
    std::error_code err;
    record.file = FS::HomePath::OpenMode(name, FS::MODE_READ, err);
    // A stream whose length cannot be read is treated like a failed open.
    uint64_t length = err ? 0 : record.file.Length(err);
    if (err) {
        DefaultLog().Debug("Failed to open '%s' for reading: %s", name, err.message());
        std::error_code ignored;
        record.file.Close(ignored);
        handle = 0;
        return -1;
    }
    // Set before the size check, because FS_FCloseFile drops on a handle that is not in use.
    record.inUse = true;
    // Compared in 64 bits, before the length is narrowed to the int that is returned.
    if (length > static_cast<uint64_t>(kMaxLegacyFileSize)) {
        DefaultLog().Warn(sizeWarning, name, length);
        FS_FCloseFile(handle);
        handle = 0;
        return -1;
    }
    return static_cast<int>(length);
}

} // namespace

void FS_CheckHandle(int handle, bool forWriting)
{
    // The unsigned comparison catches negative handles too: -1 becomes 4294967295. Handle 0 passes
    // it but fails the next check, because record 0 is never put in use.
    if (static_cast<unsigned>(handle) >= static_cast<unsigned>(kHandleCount))
        Sys::Drop("FS_CheckHandle: invalid handle");
    const HandleRecord& record = handleTable[handle];
    if (!record.inUse)
        Sys::Drop("FS_CheckHandle: closed handle");
    if (forWriting && record.isPakFile)
        Sys::Drop("FS_CheckHandle: writing to file in pak");
}

void FS_CheckHandleOwner(int handle, int32_t owner)
{
    // 0 means no file, so it has no owner to compare.
    if (handle == 0)
        return;
    FS_CheckHandle(handle, false);
    if (handleTable[handle].owner != owner)
        Sys::Drop("VM %d tried to access file handle it doesn't own", owner);
}

void FS_SetHandleOwner(int handle, int32_t owner)
{
    FS_CheckHandle(handle, false);
    handleTable[handle].owner = owner;
}

int64_t FS_FileLength(int handle, std::error_code& err)
{
    FS_CheckHandle(handle, false);
    const HandleRecord& record = handleTable[handle];
    // A package file's length comes from memory, and err is left as the caller passed it.
    if (record.isPakFile)
        return static_cast<int64_t>(record.fileData.size());
    return static_cast<int64_t>(record.file.Length(err));
}

// Without a handle pointer this only asks whether the file exists and answers 1 or 0. With one, a
// package file wins over a home file of the same name; the result is the length, or -1 with the
// handle set to 0.
int FS_FOpenFileRead(std::string_view name, int* handle)
{
    if (!handle)
        return FS::PakPath::FileExists(name) || FS::HomePath::FileExists(name) ? 1 : 0;
    if (!FS::PakPath::FileExists(name))
        return OpenHomeForReading(name, *handle, "FS_FOpenFileRead: Failed to open '%s' for reading: size %d is too large");

    *handle = AllocHandle();
    HandleRecord& record = handleTable[*handle];
    std::error_code err;
    // The whole file is loaded now, so later reads and seeks on this handle are plain memory work.
    record.fileData = FS::PakPath::ReadFile(name, err);
    if (err) {
        DefaultLog().Debug("Failed to open '%s' for reading: %s", name, err.message());
        record.fileData.clear();
        *handle = 0;
        return -1;
    }
    record.filePos = 0;
    record.isPakFile = true;
    record.inUse = true;
    if (record.fileData.size() > static_cast<uint64_t>(kMaxLegacyFileSize)) {
        DefaultLog().Warn("FS_FOpenFileRead: Failed to open '%s' for reading: size %d is too large", name, record.fileData.size());
        FS_FCloseFile(*handle);
        *handle = 0;
        return -1;
    }
    return static_cast<int>(record.fileData.size());
}

// Returns 0 on failure. Through a temporary, "a.cfg" is opened as "a.cfg.tmp" and the existing
// a.cfg stays as it is until the close.
int FS_FOpenFileWrite(std::string_view name, bool throughTemporary)
{
    int handle = AllocHandle();
    HandleRecord& record = handleTable[handle];
    std::string fileName(name);
    if (throughTemporary)
        fileName += ".tmp";
    std::error_code err;
    record.file = FS::HomePath::OpenMode(fileName, FS::MODE_WRITE, kWrittenAccess, err);
    if (err) {
        DefaultLog().Notice("Failed to open '%s' for writing: %s", name, err.message());
        return 0;
    }
    record.forceFlush = false;
    record.inUse = true;
    record.isPakFile = false;
    // Set only after the open has worked, since FS_FCloseFile takes it as the sign of a pending
    // replacement. The full path is stored, so a later change of homePath does not redirect the
    // move.
    if (throughTemporary)
        record.renameTo = FS::Path::Build(FS::homePath, name);
    return handle;
}

int FS_Read(void* buffer, int length, int handle)
{
    FS_CheckHandle(handle, false);
    if (length < 0)
        Sys::Drop("FS_Read: invalid length");
    HandleRecord& record = handleTable[handle];
    if (record.isPakFile) {
        // A seek can leave filePos outside the data. Beyond the end there is nothing to read, and
        // a negative position turns into a huge unsigned value and also gives 0.
        if (length == 0 || static_cast<uint64_t>(record.filePos) >= record.fileData.size())
            return 0;
        // Cuts the request to what is left: in a 10-byte file at position 8, asking for 5 gives
        // min(5, 2) = 2.
        size_t count = std::min(static_cast<size_t>(length), record.fileData.size() - static_cast<size_t>(record.filePos));
        std::memcpy(buffer, record.fileData.data() + record.filePos, count);
        record.filePos += static_cast<int64_t>(count);
        return static_cast<int>(count);
    }
    std::error_code err;
    size_t count = record.file.Read(buffer, static_cast<size_t>(length), err);
    // A failed read returns 0 just as the end of the file does; only the log tells them apart.
    if (err) {
        DefaultLog().Notice("FS_Read failed: %s", err.message());
        return 0;
    }
    return static_cast<int>(count);
}

int FS_Write(const void* buffer, int length, int handle)
{
    FS_CheckHandle(handle, true);
    HandleRecord& record = handleTable[handle];
    std::error_code err;
    record.file.Write(buffer, static_cast<size_t>(length), err);
    // Such a handle empties the stdio buffer after each write, so the data does not wait for the
    // close. A failed flush counts as a failed write.
    if (!err && record.forceFlush) {
        if (auto flushed = FS::OS::FFlush(record.file.GetHandle()); flushed.Failed())
            FS::SetErrnoError(err, flushed.Error().value());
    }
    if (err) {
        DefaultLog().Notice("FS_Write failed: %s", err.message());
        return 0;
    }
    return length;
}

int FS_WriteText(int handle, std::string_view text)
{
    // Exactly size() bytes are written, so no terminating NUL ends up in the file.
    return FS_Write(text.data(), static_cast<int>(text.size()), handle);
}

// The origins are this interface's own: 0 is the current position, 1 the end and 2 the start. They
// do not match the values of the SEEK_ constants on Linux and must be translated.
int FS_Seek(int handle, int64_t offset, int origin)
{
    FS_CheckHandle(handle, false);
    HandleRecord& record = handleTable[handle];
    if (record.isPakFile) {
        switch (origin) {
        case 0:
            record.filePos += offset;
            return 0;
        case 1:
            // An offset from the end is normally negative: -4 in a 10-byte file gives position 6.
            // The result is not limited to the data; FS_Read copes with a position outside it.
            record.filePos = static_cast<int64_t>(record.fileData.size()) + offset;
            return 0;
        case 2:
            record.filePos = offset;
            return 0;
        default:
            Sys::Drop("Bad origin in FS_Seek");
        }
    }
    int whence = 0;
    switch (origin) {
    case 0:
        whence = SEEK_CUR;
        break;
    case 1:
        whence = SEEK_END;
        break;
    case 2:
        whence = SEEK_SET;
        break;
    default:
        Sys::Drop("Bad origin in FS_Seek");
    }
    if (auto sought = FS::OS::FSeek(record.file.GetHandle(), offset, whence); sought.Failed()) {
        DefaultLog().Notice("FS_Seek failed: %s", sought.Error().message());
        return -1;
    }
    return 0;
}

int FS_FTell(int handle)
{
    FS_CheckHandle(handle, false);
    const HandleRecord& record = handleTable[handle];
    if (record.isPakFile)
        return static_cast<int>(record.filePos);
    auto position = FS::OS::FTell(record.file.GetHandle());
    // A failed tell becomes -1, which is no valid stream position.
    return position ? static_cast<int>(position.Value()) : -1;
}

namespace {

// The new contents reach the disk before the rename makes them the file: after a crash or a
// power cut the old file or the whole new one is in place, never an empty or partial one.
void SyncToDisk(const FS::File& file, std::error_code& err)
{
    // The order matters: the flush hands the stdio buffer to the kernel, and the sync then forces
    // it to the disk. Syncing first would miss the bytes still in the buffer.
    if (auto flushed = FS::OS::FFlush(file.GetHandle()); flushed.Failed())
        FS::SetErrnoError(err, flushed.Error().value());
    else if (auto synced = Sys::FSync(FS::OS::FileNo(file.GetHandle())); synced.Failed())
        FS::SetErrnoError(err, synced.Error().value());
}

} // namespace

// Returns -1 if the contents could not be completed or put in place. The handle is free again even
// then, so the caller must not use or close it a second time.
int FS_FCloseFile(int handle)
{
    if (handle == 0)
        return 0;
    FS_CheckHandle(handle, false);
    HandleRecord& record = handleTable[handle];
    record.inUse = false;
    if (record.isPakFile) {
        FreeRecord(record);
        return 0;
    }
    // The pending rename leaves the record before anything can fail: a file whose close
    // failed is never put in place, by this close or by a later user of the record.
    std::optional<std::string> renameTo = std::exchange(record.renameTo, std::nullopt);
    std::error_code err;
    // Only a file about to replace another pays for the sync; other handles are just closed.
    if (renameTo)
        SyncToDisk(record.file, err);
    std::error_code closeErr;
    // Runs even after a failed sync, so the descriptor is released. The earlier error is the one
    // reported.
    record.file.Close(closeErr);
    if (!err)
        err = closeErr;
    if (err) {
        DefaultLog().Notice("Failed to close file: %s", err.message());
        // The temporary holds a write that failed: it never goes in place, so it goes.
        if (renameTo) {
            std::error_code ignored;
            FS::RawPath::DeleteFile(*renameTo + ".tmp", ignored);
        }
        return -1;
    }
    if (!renameTo)
        return 0;
    // The destination comes first: "a.cfg.tmp" is moved onto "a.cfg".
    FS::RawPath::MoveFile(*renameTo, *renameTo + ".tmp", err);
    if (err) {
        DefaultLog().Notice("Failed to replace file %s: %s", *renameTo, err.message());
        return -1;
    }
    return 0;
}

// Cleans up what an owner left open. FS_FCloseFile would put a pending replacement in place, but
// its writer never finished it, so here the temporary is closed and deleted and the old file
// stays. Other handles get a normal close.
void FS_CloseAllForOwner(int32_t owner)
{
    int count = 0;
    for (int handle = 1; handle < kHandleCount; handle++) {
        HandleRecord& record = handleTable[handle];
        if (!record.inUse || record.owner != owner)
            continue;
        if (record.renameTo) {
            std::error_code ignored; // the file is thrown away, so a failing close loses nothing
            record.file.Close(ignored);
            std::string temporary = *record.renameTo + ".tmp";
            std::error_code err;
            FS::RawPath::DeleteFile(temporary, err);
            if (err)
                DefaultLog().Notice("Failed to delete file '%s': %s", temporary, err.message());
            FreeRecord(record);
        } else {
            FS_FCloseFile(handle);
        }
        count++;
    }
    FS::detail::fsLogger.Verbose("Closed %d outstanding handles for owner %d", count, owner);
}

// Returns the length, or -1 with *buffer set to null. The buffer belongs to the caller until
// FS_FreeFile. With a null buffer argument only the length is delivered, though a package file is
// still loaded to find it.
int FS_ReadFile(std::string_view name, void** buffer)
{
    int handle = 0;
    int length = FS_FOpenFileRead(name, &handle);
    if (length < 0) {
        if (buffer)
            *buffer = nullptr;
        return -1;
    }
    if (buffer && handleTable[handle].isPakFile) {
        // A package file is whole in memory already: its own buffer (NUL-terminated, as a
        // string's is) is handed out, so a large file costs its size once, not twice.
        auto data = std::make_unique<std::string>(std::move(handleTable[handle].fileData));
        *buffer = data->data();
        // The address was taken after the string had moved into its heap object. A short string
        // keeps its characters inside itself, so a pointer taken from the record would not survive
        // the move. Moving the unique_ptr into the map leaves the string where it is.
        pakFileBuffers.emplace(*buffer, std::move(data));
    } else if (buffer) {
        char* block = new char[static_cast<size_t>(length) + 1];
        *buffer = block;
        int got = FS_Read(block, length, handle);
        // The NUL follows the bytes really read, and the one extra byte allocated leaves room for
        // it when all of them arrive.
        block[got] = '\0';
    }
    FS_FCloseFile(handle);
    return length;
}

void FS_FreeFile(void* buffer)
{
    // Buffers have two origins. One found in the map belongs to a string and goes with it; the
    // rest came from new[] in FS_ReadFile. Null is fine, since delete[] ignores it.
    if (auto it = pakFileBuffers.find(buffer); it != pakFileBuffers.end()) {
        pakFileBuffers.erase(it);
        return;
    }
    delete[] static_cast<char*>(buffer);
}

// Writes straight to the file without a temporary, so the old contents are gone once the open has
// truncated it, even if the write then fails.
bool FS_WriteFile(std::string_view name, const void* buffer, int length)
{
    std::error_code err;
    FS::File file = FS::HomePath::OpenMode(name, FS::MODE_WRITE, kWrittenAccess, err);
    if (!err)
        file.Write(buffer, static_cast<size_t>(length), err);
    // The close is checked too: buffered bytes may reach the file only now, so a full disk can
    // first show here.
    if (!err)
        file.Close(err);
    if (err)
        DefaultLog().Notice("Failed to write file '%s': %s", name, err.message());
    return !err;
}

int FS_Delete(std::string_view name)
{
    std::error_code err;
    FS::HomePath::DeleteFile(name, err);
    if (err)
        DefaultLog().Notice("Failed to delete file '%s': %s", name, err.message());
    // The result is 0 even when the deletion failed; the failure is only logged.
    return 0;
}

char** FS_ListFiles(std::string_view directory, const char* extension, int* count)
{
    bool wantDirectories = extension && std::string_view(extension) == "/";
    std::vector<std::string> names;
    auto consider = [&](const std::string& entry) {
        // The suffix is tested on the raw entry, where a directory ends in a slash. With "/" the
        // entry "maps/" passes and is stored as "maps"; with ".cfg" the entry "a.cfg" passes; with
        // a null extension files pass and directories do not.
        if (extension && !entry.ends_with(extension))
            return;
        bool isDirectory = entry.ends_with('/');
        if (isDirectory != wantDirectories)
            return;
        names.push_back(isDirectory ? entry.substr(0, entry.size() - 1) : entry);
    };
    // Package entries come before home entries, and a name found in both is kept twice.
    for (const std::string& entry : FS::PakPath::ListFiles(directory))
        consider(entry);
    std::error_code err;
    FS::RawPath::DirectoryRange range = FS::HomePath::ListFiles(directory, err);
    // A missing or invalid home directory only ends the listing with the package files.
    for (; !err && !range.AtEnd(); range.Advance(err))
        consider(range.Current());

    // The extra slot holds the null that ends the array; FS_FreeFileList stops there, as it gets
    // no count.
    char** list = new char*[names.size() + 1];
    for (size_t i = 0; i < names.size(); i++) {
        list[i] = new char[names[i].size() + 1];
        std::memcpy(list[i], names[i].c_str(), names[i].size() + 1);
    }
    list[names.size()] = nullptr;
    if (count)
        *count = static_cast<int>(names.size());
    return list;
}

void FS_FreeFileList(char** list)
{
    if (!list)
        return;
    for (char** name = list; *name; name++)
        delete[] *name;
    delete[] list;
}

// Mode 0 reads, 1 writes, 2 appends, 3 appends with a flush after each write, and 4 writes through
// a temporary. The file is looked up under "game" in the home path, not in packages. A read
// answers with the length, the other modes with 0; a failure is -1 with handle 0.
FS_GameOpenResult FS_Game_FOpenFileByMode(std::string_view name, bool wantHandle, uint32_t mode, int32_t owner)
{
    // mode is unsigned, so a negative value converted by a caller is large and is refused here
    // too.
    if (mode > 4)
        Sys::Drop("FS_Game_FOpenFileByMode: bad mode %s", std::to_string(mode));
    std::string joined = FS::Path::Build("game", name);
    if (!wantHandle) {
        // Only a read can be answered without a handle; an open for writing would create or
        // truncate a file that nobody could ever write or close.
        if (mode == 0)
            return {FS::HomePath::FileExists(joined) ? 1 : 0, 0};
        return {-1, 0};
    }

    FS_GameOpenResult answer{0, 0};
    switch (mode) {
    case 0:
        answer.result = OpenHomeForReading(
            joined, answer.handle, "FS_SV_FOpenFileRead: Failed to open '%s' for reading: size %d is too large");
        break;
    case 1:
    case 4:
        answer.handle = FS_FOpenFileWrite(joined, mode == 4);
        answer.result = answer.handle == 0 ? -1 : 0;
        break;
    case 2:
    case 3: {
        answer.handle = AllocHandle();
        HandleRecord& record = handleTable[answer.handle];
        std::error_code err;
        record.file = FS::HomePath::OpenMode(joined, FS::MODE_APPEND, kWrittenAccess, err);
        // The record has not been marked in use yet, so returning here leaves it free.
        if (err) {
            DefaultLog().Notice("Failed to open '%s' for appending: %s", joined, err.message());
            return {-1, 0};
        }
        record.forceFlush = mode == 3;
        record.inUse = true;
        break;
    }
    }
    // AllocHandle assigned the record to the engine. The real owner is entered here, so that
    // FS_CheckHandleOwner accepts it and FS_CloseAllForOwner finds the file.
    if (answer.handle > 0) {
        FS_CheckHandle(answer.handle, false);
        handleTable[answer.handle].owner = owner;
    }
    return answer;
}

// Closes the streams but completes no replacement: a pending rename is dropped with its record,
// and the real file keeps its old contents.
void FS_DestroyHandleTable()
{
    for (HandleRecord& record : handleTable) {
        std::error_code ignored;
        record.file.Close(ignored);
        FreeRecord(record);
    }
}
