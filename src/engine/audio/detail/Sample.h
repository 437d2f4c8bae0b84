#pragma once

#include <memory>
#include <string>

#include "engine/audio/detail/ALObjects.h"

namespace Audio {

// A named resource loaded on demand by its registry.
class Resource {
public:
    explicit Resource(std::string name)
        : m_name(std::move(name))
    {
    }
    virtual ~Resource() = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    // Consulted before a new resource is loaded: false hands out the default instead.
    [[nodiscard]] virtual bool TryLoad() { return true; }
    [[nodiscard]] virtual bool Load() = 0;
    // Frees what Load made.
    virtual void Cleanup() = 0;
    [[nodiscard]] virtual bool IsStillValid() { return true; }

    [[nodiscard]] const std::string& Name() const { return m_name; }

    bool loaded = false;
    bool failed = false;
    // Wanted by the current registration phase.
    bool keep = true;

private:
    std::string m_name;
};

// The integer handle by which the cgame names a resource; -1 until one is given.
template <typename T>
class HandledResource {
public:
    [[nodiscard]] int GetHandle() const { return m_handle; }
    void SetHandle(int handle) { m_handle = handle; }

private:
    int m_handle = -1;
};

// One sound file decoded and uploaded into one OpenAL buffer.
class Sample : public Resource, public HandledResource<Sample> {
public:
    // Generates the buffer at once, before any load.
    explicit Sample(std::string name);
    ~Sample() override;

    // False for a missing, unreadable or empty file and for an upload OpenAL refused.
    [[nodiscard]] bool Load() override;
    void Cleanup() override;

    [[nodiscard]] const ALBuffer& Buffer() const { return m_buffer; }

private:
    ALBuffer m_buffer;
};

// The handle table: lives for the whole process, across audio restarts. A usable handle
// gives the sample it holds; an unusable one gives null.
[[nodiscard]] std::shared_ptr<Sample> SampleFromHandle(int handle);
// Gives the sample a handle (the last freed one, else a new one) whose entry holds value.
int AssignHandle(Sample& sample, std::shared_ptr<Sample> value);

} // namespace Audio
