#pragma once

#include <string>

// Commands that let the operator look at a running server: "status" (always there; it says
// when no server runs), and "fieldinfo", "heartbeat", "map_restart", "serverinfo" and
// "systeminfo", which exist only while a server runs. Main thread only.

// "Tallowmere 0.54.1 on Vexmor Engine 0.54.1": the version line of the status table.
[[nodiscard]] std::string SV_StatusVersionText();

// The server time as the status table shows it: "mm:ss", with "hh:" in front from one hour.
[[nodiscard]] std::string SV_StatusTimeText(int milliseconds);

// The share of the last measured window of server frames that was spent running them, in
// percent; 0 before anything was measured.
[[nodiscard]] double SV_CpuShare();

void SV_Serverinfo_f();
void SV_Systeminfo_f();

// Registers the commands of a running server; nothing while sv_running is 0.
void SV_AddOperatorCommands();
// Removes them again at shut-down ("status" stays).
void SV_RemoveOperatorCommands();
