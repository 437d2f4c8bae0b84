#pragma once

// What a gamestate decides about the packages it names and the client lacks: the downloads
// are reset, packages fetched through a redirect that still have a wrong checksum are deleted
// and remembered, and the download list is built. True when the list holds files to fetch
// (the state is then Downloading); with downloads disabled, false.
[[nodiscard]] bool CL_PrepareDownloads();
