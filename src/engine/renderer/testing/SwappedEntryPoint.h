#pragma once

// One of GLEW's entry points (plain pointers) pointed at a replacement while this lives; the
// pointer it replaced comes back when it goes.
template <typename Pointer>
class SwappedEntryPoint {
public:
    SwappedEntryPoint(Pointer& entry, Pointer replacement)
        : m_entry(entry)
        , m_previous(entry)
    {
        entry = replacement;
    }
    ~SwappedEntryPoint() { m_entry = m_previous; }
    SwappedEntryPoint(const SwappedEntryPoint&) = delete;
    SwappedEntryPoint& operator=(const SwappedEntryPoint&) = delete;

private:
    Pointer& m_entry;
    Pointer m_previous;
};
