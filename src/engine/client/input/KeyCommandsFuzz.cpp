// Runs the key commands that a cgame or a server-sent binding can produce, over arbitrary
// argument vectors, between key presses and releases: after each input the down count must
// equal the keys marked down, and no button may hold a key that is neither valid nor none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/client/input/Buttons.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/KeyBindings.h"
#include "engine/client/input/KeyStates.h"
#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"

namespace {

// Only these run, also as the commands that "modcase" picks.
constexpr const char* kCommands[] = {
    "setkeydata", "keyup", "modcase", "+forward", "-forward", "+moveup", "-moveup", "+mlook", "-mlook",
    "+left", "-left", "+fuzzslot", "-fuzzslot", "centerview",
};
constexpr size_t kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);

void SetUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Cvar::SetValue("logs.level.default", "warning");
    Cvar_Get("cl_altTab", "1", 0);
    Client::CL_AddButtonCommands();
    CL_AddKeyUpCommand();
    CL_AddSetKeyDataCommand();
    Cmd_AddCommand("+fuzzslot", &Client::CL_ButtonCmd);
    Cmd_AddCommand("-fuzzslot", &Client::CL_ButtonCmd);
}

void Check()
{
    int marked = 0;
    for (const auto& [key, entry] : Keyboard::GetKeyTable())
        marked += entry.down ? 1 : 0;
    if (marked != Keyboard::KeysDownCount())
        std::abort();
    for (const Client::ButtonState& button : Client::Buttons()) {
        for (Keyboard::Key key : button.keys) {
            if (!key.IsValid() && key != Keyboard::Key {})
                std::abort();
        }
    }
}

std::vector<std::string> Split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            parts.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpOnce();
    Keyboard::ResetKeyStatesForTests();
    Client::CGameButtonNames()[3] = "+fuzzslot";
    Client::CGameButtonNames()[9] = "+FUZZSLOT";
    Client::Static().state = Client::ConnState::Active;
    Client::Static().inputOwners = 0;
    Keyboard::SetBinding({Keyboard::Key::CHARACTER, 'f'}, 0, "+forward");
    Keyboard::SetBinding({Keyboard::Key::KEYNUM, 13}, 0, "+moveup");
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const std::string& line : Split(input, '\n')) {
        if (line.empty())
            continue;
        const uint8_t selector = static_cast<uint8_t>(line[0]);
        std::vector<std::string> words = Split(std::string_view(line).substr(1), ' ');
        if (selector >= 0xF0) {
            // A key event: kind and id from the first word's bytes.
            const std::string& word = words[0];
            const int kind = word.empty() ? 0 : static_cast<uint8_t>(word[0]) % 6;
            const int id = word.size() < 2 ? 0 : static_cast<uint8_t>(word[1]);
            CL_KeyEvent(Sys::KeyEvent({kind, id}, {}, (selector & 1) != 0, (selector & 2) != 0, selector));
        } else {
            const bool modcase = selector % kCommandCount == 2;
            std::string text = kCommands[selector % kCommandCount];
            for (size_t i = 0; i < words.size(); ++i) {
                // modcase's commands come from the table, every second word and the last.
                const bool command = modcase && (i % 2 == 1 || i + 1 == words.size());
                text += ' ';
                text += command ? kCommands[static_cast<uint8_t>(words[i].empty() ? 0 : words[i][0]) % kCommandCount]
                                : Cmd::Escape(words[i]);
            }
            Cmd::ExecuteCommand(text);
        }
        Cmd::ExecuteCommandBuffer();
        Check();
    }
    Keyboard::ClearKeyStates();
    Cmd::ExecuteCommandBuffer();
    Check();
    Keyboard::ClearBindings();
    (void)Keyboard::TakeBindingsChanged();
    return 0;
}
