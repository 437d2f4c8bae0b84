#pragma once

// GL calls counted by swapping GLEW's entry points; each counter puts the real one back when
// it goes.
template <typename Pointer>
class CountedCall {
public:
    CountedCall(Pointer& entry, Pointer counting)
        : m_entry(entry)
        , m_real(entry)
    {
        Real() = entry;
        Count() = 0;
        entry = counting;
    }
    ~CountedCall() { m_entry = m_real; }
    CountedCall(const CountedCall&) = delete;
    CountedCall& operator=(const CountedCall&) = delete;

    static Pointer& Real()
    {
        static Pointer real = nullptr;
        return real;
    }
    static int& Count()
    {
        static int count = 0;
        return count;
    }

private:
    Pointer& m_entry;
    Pointer m_real;
};
