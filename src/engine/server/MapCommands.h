#pragma once

#include <string>

#include "engine/core/cmd/CmdBase.h"

// "map" and "devmap": start a map by name, from its package "map-<name>" or, with legacy
// packages enabled, from the legacy package that holds it. devmap allows cheats; map forbids
// them.
class MapCmd : public Cmd::StaticCmd {
public:
    MapCmd(std::string name, std::string description, bool cheats);

    void Run(const Cmd::Args& args) const override;
    // Argument 1: the map names of the available packages; from argument 2 on: the layouts
    // of that map in the home path.
    [[nodiscard]] Cmd::CompletionList Complete(int argNum, const Cmd::Args& args, const std::string& prefix) const override;

private:
    bool m_cheats;
};

// Past this many milliseconds of running the engine's clock would overflow during the map.
inline constexpr int kMaxMapStartMilliseconds = 1879048192;
