#pragma once

#include <string>

namespace VM {

// The four per-module cvars of one host, vm.<name>.logSyscalls, .type, .debug and
// .debugLoader, read by name with their defaults when unset or unreadable.
class VMParams {
public:
    explicit VMParams(const std::string& name);

    [[nodiscard]] bool LogSyscalls() const;
    // Not limited to 0 to 3: the start refuses other values itself.
    [[nodiscard]] int Type() const;
    [[nodiscard]] bool Debug() const;
    // 0 to 5; values outside are held at the nearer end.
    [[nodiscard]] int DebugLoader() const;

    [[nodiscard]] const std::string& TypeName() const { return m_type; }

private:
    std::string m_logSyscalls;
    std::string m_type;
    std::string m_debug;
    std::string m_debugLoader;
};

// The process-wide NaCl switches vm.nacl.qualification and vm.nacl.bootstrap (both on by
// default).
[[nodiscard]] bool NaclQualification();
[[nodiscard]] bool NaclBootstrap();

} // namespace VM
