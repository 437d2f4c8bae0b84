#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/testing/RandomCaseNames.h"

namespace {

constexpr int kLines = 50000;

class NoOpCmd : public Cmd::CmdBase {
public:
    NoOpCmd()
        : CmdBase(Cmd::BASE)
    {
    }
    void Run(const Cmd::Args& args) const override { benchmark::DoNotOptimize(args.Argc()); }
};

const std::string& ConfigText()
{
    static const std::string text = [] {
        std::string lines;
        for (int i = 0; i < kLines; ++i)
            lines += "set v" + std::to_string(i) + " " + std::to_string(i) + "\n";
        return lines;
    }();
    return text;
}

// Puts the no-op command in place of "set" for one benchmark, whatever "set" is.
class SetReplacement {
public:
    SetReplacement()
    {
        auto& map = Cmd::GetCommandMap();
        auto it = map.find("set");
        if (it != map.end()) {
            m_saved = it->second;
            it->second = {"no-op", &m_noOp};
        } else {
            Cmd::AddCommand("set", m_noOp, "no-op");
        }
    }
    ~SetReplacement()
    {
        auto& map = Cmd::GetCommandMap();
        if (m_saved.cmd)
            map.find("set")->second = m_saved;
        else
            Cmd::RemoveCommand("set");
    }
    const Cmd::CmdBase& NoOp() const { return m_noOp; }

private:
    NoOpCmd m_noOp;
    Cmd::CommandRecord m_saved {"", nullptr};
};

// 50 000 config lines buffered, split, tokenised, looked up and run.
void BM_BufferConfigLines(benchmark::State& state)
{
    SetReplacement replacement;
    const std::string& text = ConfigText();
    for (auto _ : state) {
        Cmd::BufferCommandText(text);
        Cmd::ExecuteCommandBuffer();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_BufferConfigLines)->Unit(benchmark::kMillisecond);

// The floor: a plain newline scan building one string per line.
void BM_NewlineScanBaseline(benchmark::State& state)
{
    const std::string& text = ConfigText();
    for (auto _ : state) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line(text, start, end - start);
            benchmark::DoNotOptimize(line.data());
            start = end + 1;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_NewlineScanBaseline)->Unit(benchmark::kMillisecond);

// One command through tokenising, lookup and dispatch.
void BM_ExecuteCommand(benchmark::State& state)
{
    SetReplacement replacement;
    for (auto _ : state)
        Cmd::ExecuteCommand("set v12345 12345");
}
BENCHMARK(BM_ExecuteCommand);

// The lookup alone: every registered command's name in a random letter case.
void BM_FindCommandRandomCase(benchmark::State& state)
{
    const std::vector<std::string> queries = RandomCaseNames(Cmd::GetCommandMap(), 4);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Cmd::CommandExists(queries[i]));
        i = i + 1 == queries.size() ? 0 : i + 1;
    }
    state.counters["commands"] = static_cast<double>(queries.size());
}
BENCHMARK(BM_FindCommandRandomCase);

// The same command tokenised and run directly, without the registry.
void BM_RunDirectly(benchmark::State& state)
{
    SetReplacement replacement;
    for (auto _ : state) {
        Cmd::Args args("set v12345 12345");
        replacement.NoOp().Run(args);
    }
}
BENCHMARK(BM_RunDirectly);

// Where the time of BM_BufferConfigLines goes: the same lines executed one by one without
// the buffer, and the buffering alone without the drain.
void BM_ExecuteConfigLinesUnbuffered(benchmark::State& state)
{
    SetReplacement replacement;
    std::string_view text = ConfigText();
    for (auto _ : state) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            Cmd::ExecuteCommand(text.substr(start, end - start));
            start = end + 1;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ExecuteConfigLinesUnbuffered)->Unit(benchmark::kMillisecond);

void BM_BufferConfigLinesWithoutDrain(benchmark::State& state)
{
    SetReplacement replacement;
    const std::string& text = ConfigText();
    for (auto _ : state) {
        Cmd::BufferCommandText(text);
        state.PauseTiming();
        Cmd::ExecuteCommandBuffer();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_BufferConfigLinesWithoutDrain)->Unit(benchmark::kMillisecond);

} // namespace
