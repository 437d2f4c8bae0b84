// The miscellaneous and legacy file calls of the common module services (major 1).

#include "engine/vmhost/CommonVMServices.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/filesystem/AvailablePaks.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/Path.h"
#include "engine/vmhost/CommonMessages.h"
#include "engine/vmhost/MiscServices.h"
#include "engine/vmhost/SyncCall.h"

namespace VM {

namespace {

// The size test comes first so that the subtraction can't wrap around. An empty end matches every
// text, so an empty extension lets all plain files through.
bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Fills a buffer of the wanted size with zero-terminated names until the next one no longer fits.
class FileListBuffer {
public:
    // The buffer has its full size and is all zeros from the start, so the terminators are already
    // in place. The extension is only viewed and must outlive this object.
    FileListBuffer(std::string_view extension, size_t size)
        : m_extension(extension)
        , m_buffer(size, '\0')
    {
    }

    // False once the buffer is full.
    bool Offer(std::string_view name)
    {
        // Directory names are recognised by their trailing slash. The extension "/" asks for
        // directories alone; with any other, directories are passed over. A name that is filtered
        // out returns true, as the listing should go on.
        bool isDirectory = !name.empty() && name.back() == '/';
        if (m_extension == "/") {
            if (!isDirectory)
                return true;
        } else if (isDirectory || !EndsWith(name, m_extension)) {
            return true;
        }
        // The slash served only to mark the directory and is not handed to the module.
        if (isDirectory)
            name.remove_suffix(1);
        // m_used never exceeds the buffer size, so the subtraction can't wrap. With size 10, "abc"
        // takes 4 bytes and "defgh" exactly the remaining 6; after that even an empty name is
        // refused.
        if (name.size() + 1 > m_buffer.size() - m_used)
            return false;
        std::copy(name.begin(), name.end(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_used));
        // The extra byte steps over the terminating zero.
        m_used += name.size() + 1;
        m_count++;
        return true;
    }

    [[nodiscard]] int32_t Count() const { return m_count; }
    [[nodiscard]] std::string& Buffer() { return m_buffer; }

private:
    std::string_view m_extension;
    std::string m_buffer;
    size_t m_used = 0;
    int32_t m_count = 0;
};

// Packages are listed first, then the home path, both into the same buffer. A refused size leaves
// count 0 and an empty buffer.
void ListModuleFiles(const std::string& directory, const std::string& extension, int32_t size, bool recursive,
    int32_t& count, std::string& buffer)
{
    count = 0;
    buffer.clear();
    // The size is the module's word: beyond the cap it would only size an allocation.
    if (size < 0 || size > kMaxFileListSize)
        return;
    FileListBuffer list(extension, static_cast<size_t>(size));
    // "$modlist" is answered with no names: count 0 and a buffer of zeros in the requested size.
    if (directory != "$modlist") {
        // Remembers that a package name no longer fitted, so that a shorter name from the home
        // path can't slip in after it.
        bool full = false;
        for (const std::string& name : recursive ? FS::PakPath::ListFilesRecursive(directory) : FS::PakPath::ListFiles(directory)) {
            if (!list.Offer(name)) {
                full = true;
                break;
            }
        }
        // A missing or unreadable home-path folder ends that part of the listing only.
        std::error_code err;
        FS::RawPath::DirectoryRange range = FS::HomePath::ListFiles(FS::Path::Build("game", directory), err);
        // The error is tested before the range is touched, both after opening it and after each
        // step.
        while (!full && !err && !range.AtEnd()) {
            if (!list.Offer(range.Current()))
                break;
            range.Advance(err);
        }
    }
    count = list.Count();
    // The buffer keeps the full requested size; what follows the last name is zeros.
    buffer = std::move(list.Buffer());
}

} // namespace

// Picks the handler by the minor number. In each handler the message's arguments come first and
// the results follow as references to be filled in. The reader is moved into the one handler that
// runs and is spent after that.
void CommonVMServices::HandleMiscSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel)
{
    // The labels hold only the low 16 bits of each id, so the major number must have been matched
    // before this call: ids with majors 1 and 2 and the same minor would look alike here.
    switch (minor) {
    case IPC::MessageMinor(ErrorMsg::kId):
        IPC::HandleMsg<ErrorMsg>(channel, std::move(reader), [this](const std::string& text) {
            // The module's text is passed as an argument, not as the format, so a percent sign in
            // it is printed as it is.
            Sys::Drop("%s VM: %s", m_displayName, text);
        });
        return;
    case IPC::MessageMinor(SendConsoleCommandMsg::kId):
        IPC::HandleMsg<SendConsoleCommandMsg>(channel, std::move(reader),
            [](const std::string& text) { Cmd::BufferCommandText(text, false); });
        return;
    case IPC::MessageMinor(FSFOpenFileMsg::kId):
        IPC::HandleMsg<FSFOpenFileMsg>(channel, std::move(reader),
            [this](const std::string& path, bool wantHandle, int32_t mode, int32_t& result, int32_t& handle) {
                // The owner is given at the opening because the read, write, seek, tell, length
                // and close handlers check the handle against this same m_fileOwner.
                FS_GameOpenResult opened = FS_Game_FOpenFileByMode(path, wantHandle, static_cast<uint32_t>(mode), m_fileOwner);
                result = opened.result;
                handle = opened.handle;
            });
        return;
    case IPC::MessageMinor(FSOpenPakFileMsg::kId):
        IPC::HandleMsg<FSOpenPakFileMsg>(channel, std::move(reader), [this](const std::string& path, int32_t& length, int32_t& handle) {
            // Set before the lookup, so a file that no package holds is answered with length -1
            // and handle 0.
            length = -1;
            handle = 0;
            // Only the packages: the home path holds the engine's own files.
            if (!FS::PakPath::FileExists(path))
                return;
            int opened = 0;
            length = FS_FOpenFileRead(path, &opened);
            handle = opened;
            if (opened > 0)
                FS_SetHandleOwner(opened, m_fileOwner);
        });
        return;
    case IPC::MessageMinor(FSReadMsg::kId):
        IPC::HandleMsg<FSReadMsg>(channel, std::move(reader), [this](int32_t handle, int32_t length, std::string& data, int32_t& result) {
            // The check comes before the handle is used for anything, as in the other handlers
            // that take one.
            FS_CheckHandleOwner(handle, m_fileOwner);
            if (length < 0)
                Sys::Drop("FS_Read: invalid length");
            // The module names the length; the buffer is never larger than what is left to read.
            std::error_code err;
            int64_t left = FS_FileLength(handle, err) - FS_FTell(handle);
            // With 100 bytes in the file, the position at 90 and a wanted length of 50, 10 bytes
            // are allocated. The inner max keeps a negative remainder from turning into a huge
            // unsigned size.
            size_t size = std::min<int64_t>(length, std::max<int64_t>(left, 0));
            data.assign(size, '\0');
            result = FS_Read(data.data(), static_cast<int>(size), handle);
            // Cuts the data to what was really read. A negative result leaves it empty, while the
            // result itself still goes back to the module.
            data.resize(static_cast<size_t>(std::max(result, 0)));
        });
        return;
    case IPC::MessageMinor(FSWriteMsg::kId):
        IPC::HandleMsg<FSWriteMsg>(channel, std::move(reader), [this](int32_t handle, const std::string& data, int32_t& result) {
            FS_CheckHandleOwner(handle, m_fileOwner);
            // The length is that of the received data, not a number the module names separately.
            result = FS_Write(data.data(), static_cast<int>(data.size()), handle);
        });
        return;
    case IPC::MessageMinor(FSSeekMsg::kId):
        IPC::HandleMsg<FSSeekMsg>(channel, std::move(reader), [this](int32_t handle, int32_t offset, int32_t origin, int32_t& result) {
            FS_CheckHandleOwner(handle, m_fileOwner);
            result = FS_Seek(handle, offset, origin);
        });
        return;
    case IPC::MessageMinor(FSTellMsg::kId):
        IPC::HandleMsg<FSTellMsg>(channel, std::move(reader), [this](int32_t handle, int32_t& position) {
            FS_CheckHandleOwner(handle, m_fileOwner);
            position = FS_FTell(handle);
        });
        return;
    case IPC::MessageMinor(FSFileLengthMsg::kId):
        IPC::HandleMsg<FSFileLengthMsg>(channel, std::move(reader), [this](int32_t handle, int32_t& length) {
            FS_CheckHandleOwner(handle, m_fileOwner);
            std::error_code err;
            int64_t size = FS_FileLength(handle, err);
            // A failure is logged and answered with 0, the same answer an empty file gets.
            if (err) {
                Log::DefaultLogger().Notice("Failed to get file length: %s", err.message());
                length = 0;
                return;
            }
            length = static_cast<int32_t>(size);
        });
        return;
    case IPC::MessageMinor(FSCloseMsg::kId):
        IPC::HandleMsg<FSCloseMsg>(channel, std::move(reader), [this](int32_t handle) {
            FS_CheckHandleOwner(handle, m_fileOwner);
            FS_FCloseFile(handle);
        });
        return;
    case IPC::MessageMinor(FSGetFileListMsg::kId):
        IPC::HandleMsg<FSGetFileListMsg>(channel, std::move(reader),
            [](const std::string& directory, const std::string& extension, int32_t size, int32_t& count, std::string& buffer) {
                // Shares its code with the recursive call below; only the flag differs.
                ListModuleFiles(directory, extension, size, false, count, buffer);
            });
        return;
    case IPC::MessageMinor(FSGetFileListRecursiveMsg::kId):
        IPC::HandleMsg<FSGetFileListRecursiveMsg>(channel, std::move(reader),
            [](const std::string& directory, const std::string& extension, int32_t size, int32_t& count, std::string& buffer) {
                ListModuleFiles(directory, extension, size, true, count, buffer);
            });
        return;
    case IPC::MessageMinor(FSFindPakMsg::kId):
        IPC::HandleMsg<FSFindPakMsg>(channel, std::move(reader),
            [](const std::string& name, bool& found) { found = FS::FindPak(name) != nullptr; });
        return;
    case IPC::MessageMinor(FSLoadPakMsg::kId):
        IPC::HandleMsg<FSLoadPakMsg>(channel, std::move(reader), [](const std::string& name, const std::string& prefix, bool& loaded) {
            // Stands as the answer when no such package is found.
            loaded = false;
            const FS::PakInfo* pak = FS::FindPak(name);
            if (!pak)
                return;
            std::error_code err;
            FS::PakPath::LoadPak(*pak, std::nullopt, prefix, FS::PakPath::Dependencies::Load, err);
            // A failed load is reported to the module as false and does not drop it.
            loaded = !err;
        });
        return;
    // An unknown number drops the module instead of leaving its call unanswered.
    default:
        Sys::Drop("Bad misc syscall number '%d' for VM '%s'", minor, m_displayName);
    }
}

} // namespace VM
