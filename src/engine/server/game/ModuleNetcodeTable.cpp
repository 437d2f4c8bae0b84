/*
 * Converts the module's answer to the netcode-table request into the delta code's rows, keeping
 * the order in which the module listed its fields.
 */
#include "engine/server/game/ModuleNetcodeTable.h"

#include <string>

#include "engine/server/game/GameMessages.h"
#include "engine/vmhost/VMBase.h"

std::pair<std::vector<netField_t>, int32_t> RequestNetcodeTable(VM::VMBase& vm)
{
    std::vector<GameMessages::NetcodeFieldRecord> records;
    int32_t playerStateSize = 0;
    vm.SendMsg<GameMessages::GetNetcodeTablesMsg>(records, playerStateSize);
    std::vector<netField_t> rows;
    rows.reserve(records.size());
    // Bound by reference so that the names are moved, not copied.
    for (auto& [bits, offset, name] : records)
        rows.push_back({std::move(name), offset, bits, 0});
    return {std::move(rows), playerStateSize};
}
