/*
 * Maps names to shared samples and decides when each one is loaded and dropped. Outside a
 * registration phase Register loads a new sample at once; between BeginRegistration and
 * EndRegistration it only notes the name, and the end of the phase drops unwanted samples and
 * loads the waiting ones. RegisterSample adds the integer handle on top.
 */
#include "engine/audio/detail/SampleRegistry.h"

namespace Audio {

namespace {

constexpr const char* kDefaultSampleName = "sound/null";

} // namespace

std::unique_ptr<SampleRegistry> SampleRegistry::Create()
{
    auto sample = std::make_shared<Sample>(kDefaultSampleName);
    sample->loaded = sample->Load();
    if (!sample->loaded)
        return nullptr;
    std::unique_ptr<SampleRegistry> registry(new SampleRegistry);
    registry->m_defaultSample = sample;
    // The map and m_defaultSample both hold it, so its use count stays above 1 and EndRegistration
    // does not drop it.
    registry->m_samples.emplace(kDefaultSampleName, sample);
    return registry;
}

std::shared_ptr<Sample> SampleRegistry::Register(std::string_view name)
{
    if (auto it = m_samples.find(name); it != m_samples.end()) {
        // Marks the sample as wanted again, so that the end of the current phase spares it.
        it->second->keep = true;
        return it->second;
    }
    auto sample = std::make_shared<Sample>(std::string(name));
    if (!sample->TryLoad())
        return m_defaultSample;
    if (!m_inRegistration) {
        sample->loaded = sample->Load();
        if (!sample->loaded) {
            // The failed sample is not put in the map, so a later request for the name tries the
            // load again.
            sample->failed = true;
            return m_defaultSample;
        }
    }
    m_samples.emplace(std::string(name), sample);
    return sample;
}

void SampleRegistry::BeginRegistration()
{
    for (auto& [name, sample] : m_samples)
        sample->keep = false;
    m_inRegistration = true;
}

void SampleRegistry::EndRegistration()
{
    for (auto it = m_samples.begin(); it != m_samples.end();) {
        // A count of 1 means that only the map holds the sample; any other holder, such as a
        // handle entry or a sound, keeps it registered.
        if (!it->second->keep && it->second.use_count() == 1) {
            it->second->Cleanup();
            it = m_samples.erase(it);
        } else {
            ++it;
        }
    }
    // Runs after the purge, so nothing is loaded just to be dropped.
    for (auto it = m_samples.begin(); it != m_samples.end();) {
        Sample& sample = *it->second;
        if (sample.loaded) {
            ++it;
            continue;
        }
        sample.loaded = sample.Load();
        if (sample.loaded) {
            ++it;
            continue;
        }
        // Other holders keep the object, now marked failed and without its buffer, while the name
        // becomes free for a new attempt.
        sample.failed = true;
        sample.Cleanup();
        it = m_samples.erase(it);
    }
    m_inRegistration = false;
}

std::vector<std::string> SampleRegistry::Names() const
{
    std::vector<std::string> names;
    names.reserve(m_samples.size());
    for (const auto& [name, sample] : m_samples)
        names.push_back(name);
    return names;
}

std::shared_ptr<Sample> RegisterSample(SampleRegistry& registry, std::string_view name)
{
    std::shared_ptr<Sample> sample = registry.Register(name);
    std::shared_ptr<Sample> value = sample->failed ? registry.DefaultSample() : sample;
    // A sample keeps its first handle, so registering the same name again does not use up another
    // entry.
    if (sample->GetHandle() < 0)
        AssignHandle(*sample, value);
    return value;
}

} // namespace Audio
