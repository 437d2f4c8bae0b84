#pragma once

#include <cstdint>
#include <string>
#include <utility>

// The cgame's system calls on the server browser, one function per call: each takes what
// the message carries and returns the reply. Source 0 is the local list, 1 the global
// list; an index counts from 0 and is compared without sign.

// 83: the number of servers in the list; -1 for the global list while a master request is
// out; 0 for another source.
[[nodiscard]] int32_t CL_ServerListCount(int32_t source);
// 84: the info string of one entry, at most maxLength - 1 characters.
[[nodiscard]] std::string CL_ServerListInfo(int32_t source, int32_t index, int32_t maxLength);
// 85: the ping of one entry; -1 for an invalid source or index.
[[nodiscard]] int32_t CL_ServerListPing(int32_t source, int32_t index);
// 86: the visible flag of one entry, or with index -1 of every record of the list.
void CL_MarkServerVisible(int32_t source, int32_t index, bool visible);
// 87: the visible flag of one entry.
[[nodiscard]] bool CL_ServerListVisible(int32_t source, int32_t index);
// 88: one step of pinging the visible entries; true while pings are pending.
[[nodiscard]] bool CL_UpdateVisiblePings(int32_t source);
// 89: every entry of the list back to not pinged.
void CL_ResetServerPings(int32_t source);
// 90: the status text of one server (at most maxLength - 1 characters) and whether it was
// delivered; asks the server when it has not or the last request is too old.
[[nodiscard]] std::pair<std::string, bool> CL_ServerStatusText(const std::string& address, int32_t maxLength);
// 91: every status slot free for reuse.
void CL_ResetServerStatusRequests();
