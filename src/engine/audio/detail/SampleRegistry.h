#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/detail/Sample.h"

namespace Audio {

// Samples by name, while audio runs. Inside a registration phase new names wait unloaded
// until its end; outside one they load at once.
class SampleRegistry {
public:
    // Null when the default sample "sound/null" cannot be loaded.
    [[nodiscard]] static std::unique_ptr<SampleRegistry> Create();

    // The sample of that name, or the default sample when it cannot be loaded.
    [[nodiscard]] std::shared_ptr<Sample> Register(std::string_view name);
    void BeginRegistration();
    void EndRegistration();

    [[nodiscard]] const std::shared_ptr<Sample>& DefaultSample() const { return m_defaultSample; }
    // In ascending byte order.
    [[nodiscard]] std::vector<std::string> Names() const;

private:
    SampleRegistry() = default;

    bool m_inRegistration = false;
    std::shared_ptr<Sample> m_defaultSample;
    std::map<std::string, std::shared_ptr<Sample>, std::less<>> m_samples;
};

// The registry's sample, given a handle if it has none; the default sample in place of one
// whose load failed (that one still takes a handle, which resolves to the default sample).
[[nodiscard]] std::shared_ptr<Sample> RegisterSample(SampleRegistry& registry, std::string_view name);

} // namespace Audio
