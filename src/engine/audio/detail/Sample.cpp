#include "engine/audio/detail/Sample.h"

#include <vector>

#include "engine/audio/detail/AudioCvars.h"
#include "engine/audio/detail/SoundCodec.h"

namespace Audio {

namespace {

struct HandleEntry {
    bool valid = false;
    std::shared_ptr<Sample> sample;
};

class HandleTable {
public:

    [[nodiscard]] bool IsUsable(int handle) const
    {
        return handle >= 0 && static_cast<size_t>(handle) < m_entries.size()
            && m_entries[static_cast<size_t>(handle)].valid;
    }

    [[nodiscard]] std::shared_ptr<Sample> Get(int handle) const
    {
        if (!IsUsable(handle))
            return nullptr;
        return m_entries[static_cast<size_t>(handle)].sample;
    }

    int Take(std::shared_ptr<Sample> value)
    {
        int handle;
        if (!m_free.empty()) {
            handle = m_free.back();
            m_free.pop_back();
        } else {
            handle = static_cast<int>(m_entries.size());
            m_entries.emplace_back();
        }
        m_entries[static_cast<size_t>(handle)] = { true, std::move(value) };
        return handle;
    }

    // The entry's reference is moved out first, so a sample it kept alive is destroyed only
    // after the table is consistent again.
    void Free(int handle)
    {
        if (!IsUsable(handle))
            return;
        HandleEntry& entry = m_entries[static_cast<size_t>(handle)];
        entry.valid = false;
        std::shared_ptr<Sample> dropped = std::move(entry.sample);
        m_free.push_back(handle);
    }

private:
    std::vector<HandleEntry> m_entries;
    std::vector<int> m_free;
};

// Never destroyed: its entries hold samples whose destructors free their own entries, and
// samples may still go away during exit after any static table would be gone.
HandleTable& Handles()
{
    static HandleTable* table = new HandleTable;
    return *table;
}

} // namespace

std::shared_ptr<Sample> SampleFromHandle(int handle) { return Handles().Get(handle); }

int AssignHandle(Sample& sample, std::shared_ptr<Sample> value)
{
    int handle = Handles().Take(std::move(value));
    sample.SetHandle(handle);
    return handle;
}

Sample::Sample(std::string name)
    : Resource(std::move(name))
    , m_buffer(ALBuffer::Generate())
{
}

Sample::~Sample()
{
    audioLogger.Debug("Deleting Sample '%s'", Name());
    m_buffer.Release();
    Handles().Free(GetHandle());
}

bool Sample::Load()
{
    audioLogger.Debug("Loading Sample '%s'", Name());
    AudioData data = LoadSoundCodec(Name());
    if (data.size == 0) {
        audioLogger.Debug("Couldn't load sound %s, it's empty!", Name());
        return false;
    }
    // A refused upload leaves a buffer that plays nothing; the sample counts as failed so
    // that callers get the default sample instead.
    return m_buffer.Feed(data) == AL_NO_ERROR;
}

void Sample::Cleanup()
{
    ALBuffer buffer = std::move(m_buffer);
    buffer.Release();
}

} // namespace Audio
