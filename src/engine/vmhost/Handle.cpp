/*
 * Closes a held descriptor at most once, since the stored number becomes -1 before the close.
 */
#include "engine/vmhost/Handle.h"

#include "engine/vmhost/detail/Posix.h"

namespace IPC {

void FileHandle::Close()
{
    if (m_record.fd != -1)
        detail::Close(std::exchange(m_record.fd, -1));
}

} // namespace IPC
