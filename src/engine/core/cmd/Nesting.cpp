#include "engine/core/cmd/Nesting.h"

#include <map>
#include <memory>
#include <utility>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdBuffer.h"

namespace Cmd {

namespace {

// Nested text is queued, not run, so no call stack shows a text that runs itself through
// the buffer. Every command that comes out of a nested text therefore runs in an
// environment that knows how deeply it is nested; its output goes to the environment of
// the command that started the chain, and what it queues stays one level deep.
class NestedEnvironment : public Environment {
public:
    NestedEnvironment(Environment& outer, int depth)
        : m_outer(outer)
        , m_depth(depth)
    {
    }

    void Print(std::string_view text) override { m_outer.Print(text); }
    void ExecuteAfter(std::string_view text, bool parseCvars) override;

    [[nodiscard]] Environment& Outer() const { return m_outer; }
    [[nodiscard]] int Depth() const { return m_depth; }

private:
    Environment& m_outer;
    int m_depth;
};

// Set when a chain went past kMaxNestingDepth: what is left of it queues nothing more. The
// entries of a chain sit at the front of the buffer, so the chain is over by the time a
// command nests outside any chain again, which clears the mark.
bool chainCancelled = false;

void NestedEnvironment::ExecuteAfter(std::string_view text, bool parseCvars)
{
    if (chainCancelled)
        return;
    BufferCommandTextInternal(text, parseCvars, this, InsertAt::Front);
}

// One object per outer environment and depth, kept for the life of the process: buffer
// entries point at them.
NestedEnvironment& GetNestedEnvironment(Environment& outer, int depth)
{
    static std::map<std::pair<Environment*, int>, std::unique_ptr<NestedEnvironment>> environments;
    auto& slot = environments[{&outer, depth}];
    if (!slot)
        slot = std::make_unique<NestedEnvironment>(outer, depth);
    return *slot;
}

NestedEnvironment* CurrentChain()
{
    return dynamic_cast<NestedEnvironment*>(&GetEnv());
}

} // namespace

bool MayNest(std::string_view command, std::string_view noun, std::string_view name)
{
    NestedEnvironment* chain = CurrentChain();
    if (!chain)
        chainCancelled = false;
    else if (chainCancelled)
        return false;
    if (chain && chain->Depth() + 1 > kMaxNestingDepth) {
        CmdBase::Print("recursive %s call at %s %s", command, noun, name);
        chainCancelled = true;
        return false;
    }
    return true;
}

void ExecuteNested(std::string_view text, bool parseCvars)
{
    NestedEnvironment* chain = CurrentChain();
    Environment& outer = chain ? chain->Outer() : GetEnv();
    GetNestedEnvironment(outer, chain ? chain->Depth() + 1 : 1).ExecuteAfter(text, parseCvars);
}

} // namespace Cmd
