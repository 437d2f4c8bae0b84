/*
 * Measures parsing, comparing, printing and LAN classification, each in its own benchmark loop.
 * The hosts are numeric literals, so no name server takes part in the timing. The two parser
 * benchmarks repeat the parsing; the others parse once before the loop.
 */
#include <benchmark/benchmark.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/network/NetAddress.h"
#include "engine/network/NetByteOrder.h"

// The server looks up each client packet's sender by address; the parser runs for every
// server-list entry and connect command.
namespace {

void BM_StringToAdrIp(benchmark::State& state)
{
    Cvar::SetValue("net_enabled", "3");
    netAddress_t address;
    for (auto _ : state)
        benchmark::DoNotOptimize(NET_StringToAdr("192.0.2.17:27961", address, Net::AddressFamily::Any));
}
BENCHMARK(BM_StringToAdrIp);

void BM_StringToAdrIp6(benchmark::State& state)
{
    Cvar::SetValue("net_enabled", "3");
    netAddress_t address;
    for (auto _ : state)
        benchmark::DoNotOptimize(NET_StringToAdr("[2001:db8::17]:27961", address, Net::AddressFamily::Any));
}
BENCHMARK(BM_StringToAdrIp6);

void BM_CompareAdr(benchmark::State& state)
{
    Cvar::SetValue("net_enabled", "3");
    netAddress_t a;
    netAddress_t b;
    (void)NET_StringToAdr("192.0.2.17:27961", a, Net::AddressFamily::Any);
    (void)NET_StringToAdr("192.0.2.17:27961", b, Net::AddressFamily::Any);
    // Both records match, so a pass goes through the host comparison and on to the ports.
    for (auto _ : state)
        benchmark::DoNotOptimize(NET_CompareAdr(a, b));
}
BENCHMARK(BM_CompareAdr);

void BM_AddressToStringWithPort(benchmark::State& state)
{
    netAddress_t address;
    (void)NET_StringToAdr("[2001:db8::17]:27961", address, Net::AddressFamily::Any);
    for (auto _ : state)
        benchmark::DoNotOptimize(NET_AddressToString(address, true));
}
BENCHMARK(BM_AddressToStringWithPort);

void BM_IsLanAddress(benchmark::State& state)
{
    netAddress_t address;
    (void)NET_StringToAdr("198.51.100.7", address, Net::AddressFamily::Any);
    for (auto _ : state)
        benchmark::DoNotOptimize(NET_IsLANAddress(address));
}
BENCHMARK(BM_IsLanAddress);

} // namespace
